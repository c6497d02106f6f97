#include "services/google_play_games_handler.h"

#include <utility>

#include "platform/log.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "services/plugin_manager.h"

namespace {

engine::PlayGamesClient* Client() { return engine::PlayGamesClient::Installed(); }

bool Online() { return PluginManager::isInternetAvailable; }

// JSON text with every character beyond ASCII written as its JSON escape (a backslash, 'u' and
// four hex digits; a UTF-16 pair of them beyond the first plane): the same JSON, in bytes that
// an ASCII reading keeps as they are. The text is the JSON writer's, so it is UTF-8 and every
// such character is inside a string.
std::string AsciiJson(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Writes one UTF-16 unit, highest four bits first: 0x00E9 gives the digits 0, 0, e, 9.
    auto escape = [&out](unsigned unit) {
        static const char digits[] = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, and the mask below keeps its payload bits:
        // five, four or three. For the bytes C3 A9 the length is 2 and the lead leaves 3; the loop
        // then makes (3 << 6) | 0x29 = 0xE9.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Leads below C2 are stray continuation bytes or overlong forms, and those above F4 lie
        // past the last Unicode plane. The length test keeps a sequence cut off at the end of the
        // text from being read beyond it.
        bool valid = lead >= 0xC2 && lead <= 0xF4 && i + length <= text.size();
        unsigned point = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid) {  // not UTF-8 after all: read as the ASCII reading would
            out += '?';
            // Moves on by one byte, not by the guessed length, so a good character right after a
            // bad byte is still found.
            ++i;
            continue;
        }
        // Beyond the first plane a surrogate pair is needed. U+1F600 less 0x10000 is 0xF600; its
        // upper bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            escape(0xD800 + (point >> 10));
            escape(0xDC00 + (point & 0x3FF));
        } else {
            escape(point);
        }
        i += length;
    }
    return out;
}

}  // namespace

void GooglePlayGamesHandler::Awake() {
    Instance = this;
    signInType = SignInType::NONE;
    isSignIn = false;
}

void GooglePlayGamesHandler::SignIn(SignInType type) {
    // Returns without ending a synchronisation, which is why SynchroniseForStartup tests the
    // connection before it stores its callback.
    if (!Online()) {
        if (type != SignInType::NONE && PluginManager::Instance) PluginManager::Instance->ShowToast("Internet Not Available");
        return;
    }
    engine::PlayGamesClient* client = Client();
    if (!client) {
        engine::Debug::LogError("Play services are not on this device; the sign-in cannot start");
        if (type == SignInType::CLOUD_DATA) EndSynchronisation();
        return;
    }
    // Must be set before Authenticate, since OnAuthenticated picks its action from it.
    signInType = type;
    client->InitializeInstance();
    client->SetDebugLogEnabled(true);
    client->Activate();
    engine::Ref<GooglePlayGamesHandler> self(this);
    client->Authenticate([self](bool isSuccess, const std::string& message) {
        if (self) self->OnAuthenticated(isSuccess, message);
    });
}

// The hub hears of success and failure alike, before the purpose is acted on. Only the cloud
// purpose has something waiting, so it is the only one that needs ending on failure.
void GooglePlayGamesHandler::OnAuthenticated(bool isSuccess, const std::string& message) {
    isSignIn = isSuccess;
    if (PluginManager::Instance) PluginManager::Instance->OnSignIn(isSuccess);
    engine::Debug::Log("Authentication::::" + std::string(isSuccess ? "True" : "False") + " " + message);
    if (!isSuccess) {
        // The purpose is dropped; a start-up waiting for the cloud goes on without it.
        if (signInType == SignInType::CLOUD_DATA) EndSynchronisation();
        return;
    }
    engine::PlayGamesClient* client = Client();
    switch (signInType) {
        case SignInType::LEADERBOARD:
            if (client) client->ShowLeaderboardUI();
            break;
        case SignInType::ACHEIVMENTS:
            if (client) client->ShowAchievementsUI();
            break;
        case SignInType::CLOUD_DATA:
            OpenSavedGames(kSavedGameName);
            engine::Debug::Log("Login Success");
            break;
        case SignInType::NONE: break;
    }
}

// A missing client or a failed open ends the synchronisation here; a successful open leaves that
// to ReadSavedGame. If two cloud versions conflict, the client settles it in favour of the most
// recently saved one.
void GooglePlayGamesHandler::OpenSavedGames(const std::string& filename) {
    engine::PlayGamesClient* client = Client();
    if (!client) {
        EndSynchronisation();
        return;
    }
    engine::Ref<GooglePlayGamesHandler> self(this);
    client->OpenWithAutomaticConflictResolution(
        filename, engine::PlayGamesClient::DataSource::ReadCacheOrNetwork,
        engine::PlayGamesClient::ConflictResolutionStrategy::UseMostRecentlySaved,
        [self, client](engine::PlayGamesClient::SavedGameRequestStatus status, const engine::SavedGameHandle& handle) {
            if (!self) return;
            if (status != engine::PlayGamesClient::SavedGameRequestStatus::Success) {
                engine::Debug::LogWarning("The cloud save could not be opened; the local game data stays as it is");
                self->EndSynchronisation();
                return;
            }
            // Both members must be set before the read, which dereferences them without a test.
            self->game = handle;
            self->savedGameClient = client;
            self->ReadSavedGame();
        });
}

void GooglePlayGamesHandler::ReadSavedGame() {
    engine::Ref<GooglePlayGamesHandler> self(this);
    savedGameClient->ReadBinaryData(
        *game, [self](engine::PlayGamesClient::SavedGameRequestStatus status, const std::vector<std::uint8_t>& data) {
            if (!self) return;
            if (status != engine::PlayGamesClient::SavedGameRequestStatus::Success) {
                engine::Debug::LogWarning("The cloud save could not be read; the local game data stays as it is");
            } else if (self->startupWentOn_) {
                self->TakeLateCloudAnswer(CloudText(data));
            } else {
                GameDataHandler* local = GameDataHandler::Instance.get();
                std::string localText;
                // A record this run created for want of a file is no local copy yet: it must
                // not overwrite a cloud copy that a reinstall is meant to bring back.
                if (local && !local->createdNewRecord)
                    localText = local->getLocalGameData(GameConstants_Quorin::LocalGameDataPath());
                if (std::optional<std::string> cloud = CloudText(data)) self->ChooseCloudOrLocal(*cloud, localText);
                else self->Choose(std::nullopt, true, "", localText);  // too large: no source, but replaced
            }
            self->EndSynchronisation();
        });
}

bool GooglePlayGamesHandler::KeepOwnershipOf(const ::GameData& other, ::GameData& record) {
    const ::GameData before = record;
    record.NoadsPurchased = record.NoadsPurchased || other.NoadsPurchased;
    record.isPromoCodeApplied = record.isPromoCodeApplied || other.isPromoCodeApplied;
    record.isRated = record.isRated || other.isRated;
    if (other.IsSubscription50Purchased && !record.IsSubscription50Purchased) {
        // A blank or older record would otherwise upload the subscription away until the next
        // start; the benefit dates keep the later day, so no day's benefit is paid twice.
        record.IsSubscription50Purchased = true;
        record.SubscriptionType = other.SubscriptionType;
        record.SubScriptionExpiryDate = other.SubScriptionExpiryDate;
        record.GoldSubScriptionExpiryDate = other.GoldSubScriptionExpiryDate;
        record.DiamondSubScriptionExpiryDate = other.DiamondSubScriptionExpiryDate;
        record.PlatinumSubScriptionExpiryDate = other.PlatinumSubScriptionExpiryDate;
        auto later = [](std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
            const auto ticks = [](const std::optional<std::string>& text) {
                const auto date = text ? JsonDateTime::FromJson(*text) : std::nullopt;
                return date ? date->value : std::int64_t{0};
            };
            if (theirs && ticks(theirs) > ticks(mine)) mine = theirs;
        };
        later(record.lastBenfitGivenDate, other.lastBenfitGivenDate);
        later(record.GoldlastBenfitGivenDate, other.GoldlastBenfitGivenDate);
        later(record.DiamondlastBenfitGivenDate, other.DiamondlastBenfitGivenDate);
        later(record.PlatinumlastBenfitGivenDate, other.PlatinumlastBenfitGivenDate);
    }
    return !(record == before);
}

void GooglePlayGamesHandler::ChooseCloudOrLocal(const std::string& cloud, const std::string& local) {
    std::optional<::GameData> record;
    if (!cloud.empty()) {
        record = DecodeCloudRecord(cloud);
        if (!record)
            engine::Debug::LogError("Cloud Data:::: the cloud copy (" + std::to_string(cloud.size()) +
                                    " characters) is not a game data record; keeping the local record");
    }
    Choose(std::move(record), !cloud.empty(), cloud, local);
}

void GooglePlayGamesHandler::Choose(std::optional<::GameData> cloudRecord, bool cloudPresent, const std::string& cloudText,
                                    const std::string& local) {
    GameDataHandler* handler = GameDataHandler::Instance.get();
    if (!handler) {
        engine::Debug::LogError("GooglePlayGamesHandler: no game data handler; nothing to synchronise");
        return;
    }
    // A record this run made for want of a local file is already the new record, and it may
    // hold what this run added since (the promoted games downloaded at start-up).
    const bool madeThisRun = handler->createdNewRecord && handler->GameData.has_value();
    if (!cloudPresent && local.empty()) {
        if (!madeThisRun) handler->InitGameData();
        handler->CheckInItSave();
        Upload();
        engine::Debug::Log("Local Data::::New Data");
        engine::Debug::Log("Cloud Data::::New Data");
    } else if (local.empty()) {
        if (!cloudRecord) return;  // not a record: the local one stays, and so does the cloud copy
        if (madeThisRun) {
            KeepOwnershipOf(*handler->GameData, *cloudRecord);
            // The promoted games' record describes files in this data folder, not the other
            // install's: what this run downloaded stays.
            const ::GameData& live = *handler->GameData;
            if ((live.miniMoregames && !live.miniMoregames->empty()) || live.miniMoregamesVersion != 0) {
                cloudRecord->miniMoregames = handler->GameData->miniMoregames;
                cloudRecord->miniMoregamesVersion = handler->GameData->miniMoregamesVersion;
            }
        }
        handler->Adopt(std::move(*cloudRecord));
        handler->CheckInItSave();
        engine::Debug::Log("Cloud Data::::" + cloudText);
    } else {
        std::optional<::GameData> record = ::GameData::FromJson(local);
        if (record) {
            // The local record wins, but what the cloud copy owns is not given up: an older or
            // blank local record (a reinstall that started offline, a second device) would
            // otherwise upload the purchases away.
            if (cloudRecord && KeepOwnershipOf(*cloudRecord, *record))
                engine::Debug::Log("Cloud Data:::: kept what the cloud copy owns in the local record");
            handler->Adopt(std::move(*record));
        }
        handler->CheckInItSave();
        Upload();
        engine::Debug::Log("Local Data::::" + local);
        if (!cloudText.empty()) engine::Debug::Log("Cloud Data::::" + cloudText.substr(0, 4096));
    }
    handler->createdNewRecord = false;
}

void GooglePlayGamesHandler::TakeLateCloudAnswer(const std::optional<std::string>& cloud) {
    GameDataHandler* handler = GameDataHandler::Instance.get();
    const std::optional<::GameData> record = cloud && !cloud->empty() ? DecodeCloudRecord(*cloud) : std::nullopt;
    if (!handler || !handler->GameData || !record) {
        engine::Debug::LogWarning("Cloud Data:::: the cloud answered after start-up went on, with nothing to add; dropped");
        return;
    }
    if (KeepOwnershipOf(*record, *handler->GameData)) {
        handler->CheckInItSave();
        engine::Debug::LogWarning(
            "Cloud Data:::: the cloud answered after start-up went on; only what it owns was added to the live record");
    } else {
        engine::Debug::LogWarning("Cloud Data:::: the cloud answered after start-up went on, with nothing to add; dropped");
    }
}

// Does nothing until a cloud save has been opened, so a choice made by a direct call before that
// changes only the local side.
void GooglePlayGamesHandler::Upload() {
    if (!savedGameClient || !game || !GameDataHandler::Instance || !GameDataHandler::Instance->GameData) return;
    // The completion is not looked at: a failed upload is made again by the next synchronisation.
    savedGameClient->CommitUpdate(*game, EncodeCloudRecord(*GameDataHandler::Instance->GameData), {});
}

std::optional<std::string> GooglePlayGamesHandler::CloudText(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() > kMaxCloudRecordBytes) {
        engine::Debug::LogError("Cloud Data:::: " + std::to_string(bytes.size()) +
                                " bytes is too large to be a game data record; it is no source for the local record");
        return std::nullopt;
    }
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes) text += b < 0x80 ? static_cast<char>(b) : '?';
    return text;
}

std::optional<::GameData> GooglePlayGamesHandler::DecodeCloudRecord(std::string_view cloud) {
    return ::GameData::FromJson(cloud);
}

std::vector<std::uint8_t> GooglePlayGamesHandler::EncodeCloudRecord(const ::GameData& record) {
    const std::string text = AsciiJson(record.ToJson());
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void GooglePlayGamesHandler::EndSynchronisation() {
    isInitialized = true;
    // Start-up hands over now; a synchronisation after this one is no longer part of it.
    startupWentOn_ = true;
    if (auto handOver = std::exchange(handOver_, {})) handOver();
}

bool GooglePlayGamesHandler::SynchroniseForStartup(std::function<void()> handOver) {
    if (!Online() || !Client()) return false;
    // Stored before SignIn, which can end the synchronisation before it returns.
    handOver_ = std::move(handOver);
    SignIn(SignInType::CLOUD_DATA);
    return true;
}

// A score offered while offline or without a client is dropped, not kept for later; the two
// achievement calls below act the same way.
void GooglePlayGamesHandler::ReportScore(const std::string& leaderboardID, std::int64_t score) {
    if (Online() && Client()) Client()->ReportScore(leaderboardID, score, {});
}

void GooglePlayGamesHandler::ReportProgress(const std::string& achievmentID, double progress) {
    if (Online() && Client()) Client()->ReportProgress(achievmentID, progress, {});
}

void GooglePlayGamesHandler::IncrementAchievement(const std::string& achievmentID, int steps) {
    if (Online() && Client()) Client()->IncrementAchievement(achievmentID, steps, {});
}

// The flag is cleared and the hub told even when there is no client to sign out.
void GooglePlayGamesHandler::Logout() {
    if (Client()) Client()->SignOut();
    isSignIn = false;
    if (PluginManager::Instance) PluginManager::Instance->OnSignOut(false);
}
