// The cloud copy of the game data record, as the start-up synchronisation reads it: the bytes
// the play-services client hands over, their ASCII text, the record in it. A record read from a
// cloud copy must upload as bytes that read back as the same record (in its text form, which
// writes absent texts and lists as empty ones); a copy that is refused leaves the live record as
// it was.
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "platform/application.h"
#include "progress/game_data_handler.h"
#include "services/google_play_games_handler.h"

namespace {

// The handlers the synchronisation works on, with a data folder of their own (an accepted
// copy is saved there, as on a phone).
struct Handlers {
    std::shared_ptr<GameDataHandler> data = std::make_shared<GameDataHandler>();
    std::shared_ptr<GooglePlayGamesHandler> games = std::make_shared<GooglePlayGamesHandler>();
    Handlers() {
        char folder[] = "/tmp/stuntline-fuzz-cloud-XXXXXX";
        if (!mkdtemp(folder)) fuzz::Fail("no temporary data folder");
        engine::Application::SetPersistentDataPath(folder);
        GameDataHandler::Instance = data.get();
        GooglePlayGamesHandler::Instance = games.get();
    }
};

::GameData Known() {
    ::GameData d;
    d.NoadsPurchased = true;
    d.SubscriptionType = 2;
    d.lastBenfitGivenDate = "";
    d.miniMoregames = {"one", "two"};
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Handlers handlers;
    const std::vector<std::uint8_t> bytes(data, data + size);

    const std::optional<std::string> text = GooglePlayGamesHandler::CloudText(bytes);
    FUZZ_CHECK(text.has_value() == (size <= GooglePlayGamesHandler::kMaxCloudRecordBytes));
    if (!text) return 0;
    FUZZ_CHECK(text->size() == size);
    for (std::size_t i = 0; i < size; ++i) FUZZ_CHECK((*text)[i] == (data[i] < 0x80 ? static_cast<char>(data[i]) : '?'));

    const std::optional<::GameData> record = GooglePlayGamesHandler::DecodeCloudRecord(*text);
    if (record) {
        // Uploaded as ASCII, and read back the same by the next synchronisation.
        const std::vector<std::uint8_t> upload = GooglePlayGamesHandler::EncodeCloudRecord(*record);
        for (std::uint8_t b : upload) FUZZ_CHECK(b < 0x80);
        const std::optional<std::string> again = GooglePlayGamesHandler::CloudText(upload);
        FUZZ_CHECK(again.has_value());
        const std::optional<::GameData> back = GooglePlayGamesHandler::DecodeCloudRecord(*again);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(back->ToJson() == record->ToJson());  // the text form writes absent texts and lists as empty ones
    }

    // Without a local copy the cloud copy decides: taken when it is a record, else nothing moves.
    // Over a record this run made, what that record owns and its promoted games stay.
    handlers.data->GameData = Known();
    handlers.data->createdNewRecord = true;
    handlers.games->ChooseCloudOrLocal(*text, "");
    FUZZ_CHECK(handlers.data->GameData.has_value());
    if (record) {
        ::GameData taken = *record;  // saved with an absent benefit date made empty
        if (!taken.lastBenfitGivenDate) taken.lastBenfitGivenDate = "";
        taken.NoadsPurchased = true;
        taken.miniMoregames = Known().miniMoregames;
        taken.miniMoregamesVersion = Known().miniMoregamesVersion;
        FUZZ_CHECK(*handlers.data->GameData == taken);
        FUZZ_CHECK(!handlers.data->createdNewRecord);
    } else if (!text->empty()) {
        FUZZ_CHECK(*handlers.data->GameData == Known());
        FUZZ_CHECK(handlers.data->createdNewRecord);
    }

    // With a local copy the local record wins, and keeps whatever the cloud copy owns.
    ::GameData blank;
    blank.lastBenfitGivenDate = "";
    handlers.data->GameData = blank;
    handlers.data->createdNewRecord = false;
    handlers.games->ChooseCloudOrLocal(*text, blank.ToJson());
    FUZZ_CHECK(handlers.data->GameData.has_value());
    FUZZ_CHECK(handlers.data->GameData->NoadsPurchased == (record && record->NoadsPurchased));
    FUZZ_CHECK(handlers.data->GameData->isPromoCodeApplied == (record && record->isPromoCodeApplied));
    FUZZ_CHECK(handlers.data->GameData->isRated == (record && record->isRated));
    // A subscription the cloud copy holds comes along with its tier; everything else is the local record's.
    const bool subscribed = record && record->IsSubscription50Purchased;
    FUZZ_CHECK(handlers.data->GameData->IsSubscription50Purchased == subscribed);
    FUZZ_CHECK(handlers.data->GameData->SubscriptionType == (subscribed ? record->SubscriptionType : 0));
    return 0;
}
