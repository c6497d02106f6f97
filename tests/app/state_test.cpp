// `stuntline state` on folders that the game and its stand-ins wrote: what the store's ledger
// says the player owns, the cloud copy, damaged or foreign files, and that looking changes
// nothing in the data folder or in the cloud folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/state.h"
#include "folder_snapshot.h"
#include "platform/datetime.h"
#include "sandbox/store.h"
#include "store/store_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using PriceType = PluginManager::InAppPriceType;
using app_test::Snapshot;

// Each test puts a data folder into a known condition, asks for its state as JSON and compares
// single fields of the answer. The first fills the ledger by buying through the sandbox store,
// while the second writes ledger and cloud files by hand, one damaged or odd pair per case. Both
// pass the moment of judgement to ReadState, so expiry depends on that argument. The last goes
// through argument parsing and Run, covering the printed form.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Stops at the minute, giving 16 characters such as 2026-12-01T09:00. Callers cut the reported
// time to its first 16 characters to match, so seconds play no part in the comparison.
std::string Iso(engine::DateTime t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute());
    return text;
}

class StateOfStoreTest : public store_test::StoreTest {};

TEST_F(StateOfStoreTest, OwnedProductsAreWhatTheStoreCountsWithTokensOnlyAsFingerprints) {
    const engine::DateTime bought = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    // Set before the store boots and anything is bought, because the expected purchase and expiry
    // times are all worked out from this moment.
    clock_ = bought;
    BootStore();
    Buy(0);                            // advert removal: owned for ever
    Buy(23, PriceType::Subscription);  // gold weekly: a 3-day trial, then a week at a time
    Buy(2);                            // a cash pack: gone from the ledger once consumed
    Frames(10);
    // The clock holds local time while the state reports UTC, so the device's offset is taken off.
    // With an offset of +120 minutes, 09:00 moves back 7200 seconds to 07:00.
    const engine::DateTime boughtUtc = bought.AddSeconds(-60.0 * engine::DeviceClock::UtcOffsetMinutes());
    std::vector<std::string> tokens;
    const engine::JsonValue ledger = Sandbox().Ledger();
    for (const auto& p : ledger.find("purchases")->asArray()) tokens.push_back(p.find("purchaseToken")->asString());
    // Three purchases leave two tokens, since the consumed cash pack has left the ledger. The
    // assertion also keeps the token search further down from passing over an empty list.
    ASSERT_EQ(tokens.size(), 2u);

    // One day after buying is still inside the three-day trial. The result is copied into a value
    // on purpose: the indexing returns a reference into a temporary, which a reference variable
    // would leave dangling.
    const Json early = app::ReadState({dataDir(), "", boughtUtc.AddDays(1), profile_.store.accountKey})["ownedProducts"];
    ASSERT_TRUE(early.is_object()) << early.dump(1);
    EXPECT_EQ(early["file"], sandbox::StoreLedgerFile(dataDir()));
    ASSERT_EQ(early["products"].size(), 2u) << early.dump(1);
    const Json& removal = early["products"][0];
    EXPECT_EQ(removal["productId"], "com.stuntline.removeads");
    EXPECT_EQ(removal["kind"], "nonConsumable");
    EXPECT_EQ(removal["title"], "Remove Ads");
    EXPECT_EQ(removal["acknowledged"], true);
    EXPECT_EQ(removal["purchaseTime"].get<std::string>().substr(0, 16), Iso(boughtUtc));
    EXPECT_FALSE(removal.contains("subscription"));
    const Json& gold = early["products"][1];
    EXPECT_EQ(gold["productId"], "com.stuntline.vip.gold.weekly");
    EXPECT_EQ(gold["kind"], "subscription");
    EXPECT_EQ(gold["subscription"]["expires"].get<std::string>().substr(0, 16), Iso(boughtUtc.AddDays(3)));
    EXPECT_EQ(gold["subscription"]["freeTrial"], true);
    EXPECT_EQ(gold["subscription"]["autoRenewing"], true);
    EXPECT_TRUE(early["ended"].empty());

    // Cancelled in the store's settings, it runs to the end of the trial and then ends.
    ASSERT_TRUE(Sandbox().CancelSubscription("com.stuntline.vip.gold.weekly"));
    // Only the moment passed in moves on; the store's own clock is not advanced. Day 10 is seven
    // days past the end of the trial, so the cancelled subscription must have moved from products
    // to ended.
    const Json later = app::ReadState({dataDir(), "", boughtUtc.AddDays(10), profile_.store.accountKey})["ownedProducts"];
    ASSERT_EQ(later["products"].size(), 1u) << later.dump(1);
    EXPECT_EQ(later["products"][0]["productId"], "com.stuntline.removeads");
    ASSERT_EQ(later["ended"].size(), 1u);
    EXPECT_EQ(later["ended"][0]["productId"], "com.stuntline.vip.gold.weekly");
    EXPECT_EQ(later["ended"][0]["why"], "the subscription has expired");
    EXPECT_EQ(later["ended"][0]["subscription"]["cancelled"], true);
    // Still day 3, as in the early reading: cancelling neither shortens the trial nor lets a paid
    // week be added to it.
    EXPECT_EQ(later["ended"][0]["subscription"]["expires"].get<std::string>().substr(0, 16), Iso(boughtUtc.AddDays(3)));

    // The tokens prove the purchases to the store: printed only as fingerprints, one each.
    const std::string printed = later.dump();
    // Searches the whole printed object, so a token leaking through any field of an owned or an
    // ended product is caught.
    for (const std::string& token : tokens) EXPECT_EQ(printed.find(token), std::string::npos) << token;
    const std::string a = later["products"][0]["purchaseTokenFingerprint"], b = later["ended"][0]["purchaseTokenFingerprint"];
    EXPECT_EQ(a.size(), 8u);
    // Two purchases must stay distinguishable by their fingerprints, so a constant mask of eight
    // characters would fail here.
    EXPECT_NE(a, b);
}

using StateTest = testing_support::RunTest;

TEST_F(StateTest, ADamagedOrForeignLedgerOrCloudCopyIsNamedWithAnErrorAndLeftAsItWas) {
    const std::string cloud = dataDir() + "/cloud";
    const std::string record = R"({"NoadsPurchased":true,"isRated":true})";
    struct Case {
        const char* name;
        std::string ledger;                   // "" for none; "/" for a folder in its place
        std::string cloud;                    // the same for GameName.save; "//" for a cloud folder that is a file
        std::string ledgerError, cloudError;  // part of the error; "" for none
    };
    // Most rows damage the ledger and the cloud record together, and each half is judged by
    // itself. The calendar row uses the largest signed 64-bit integer, which is valid JSON but no
    // usable date. The last row is readable in both halves and shows that the checks can tell good
    // input from bad.
    const Case cases[] = {
        {"cut short", R"({"purchases": [oops)", "{\"NoadsPurchased\": tru", "not JSON", "not a game data record"},
        {"another program's JSON", R"({"items": [1, 2]})", "[1, 2]", "not a purchase ledger", "not a game data record"},
        {"a purchase without its token", R"({"purchases": [{"productId": "com.stuntline.removeads"}]})", "", "purchase token",
         ""},
        {"a time past the calendar",
         R"({"purchases": [{"productId": "com.stuntline.removeads", "purchaseToken": "t", "purchaseTime": 9223372036854775807}]})",
         std::string(200000, '{'), "within the calendar", "too large to be a game data record"},
        {"folders in their place", "/", "/", "not a regular file", "not a regular file"},
        {"an entry written by hand",
         R"({"purchases": [{"productId": "com.stuntline.removeads", "purchaseToken": "t", "purchaseTime": 0, "check": "0f"}]})",
         "", "changed outside the store", ""},
        {"a cloud folder that is a file", "", "//", "", "not a folder"},
        {"readable: for comparison", R"({"purchases": []})", record, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Every case starts from an empty folder. Otherwise a directory left in the ledger's place
        // would make the next Write fail without a sign, as its stream is not checked.
        fs::remove_all(dataDir(), ec);
        fs::create_directories(dataDir());
        const std::string ledger = sandbox::StoreLedgerFile(dataDir(), cloud);
        if (c.ledger == "/") fs::create_directory(ledger);
        else if (!c.ledger.empty()) Write(ledger, c.ledger);
        if (c.cloud == "//") Write(cloud, "x");
        else fs::create_directory(cloud);
        if (c.cloud == "/") fs::create_directory(cloud + "/GameName.save");
        else if (!c.cloud.empty() && c.cloud != "//") Write(cloud + "/GameName.save", c.cloud);
        // The cloud folder lies inside the data folder, so this one snapshot covers both. It must
        // come after the setup and before the read.
        const auto before = Snapshot({dataDir()});

        const Json state = app::ReadState({dataDir(), cloud, *engine::DateTime::Make(2026, 12, 1)});
        // The state is const, and indexing a const JSON object by an absent key is undefined
        // rather than yielding null. Both keys therefore have to be present even when there is
        // nothing to report.
        const Json& owned = state["ownedProducts"];
        const Json& copy = state["cloudCopy"];
        if (!c.ledgerError.empty()) {
            EXPECT_EQ(owned["file"], ledger);
            // An object without an error yields an empty string here, so the search fails and the
            // dump is printed instead of an exception being thrown.
            EXPECT_NE(owned.value("error", "").find(c.ledgerError), std::string::npos) << owned.dump(1);
        } else if (c.ledger.empty()) {
            // No ledger at all reads as null, which differs from a readable ledger without
            // purchases: that one gives an object with an empty products list.
            EXPECT_TRUE(owned.is_null()) << owned.dump(1);
        } else {
            EXPECT_TRUE(owned["products"].empty()) << owned.dump(1);
        }
        if (!c.cloudError.empty()) {
            EXPECT_NE(copy.value("error", "").find(c.cloudError), std::string::npos) << copy.dump(1);
        } else if (c.cloud.empty()) {
            EXPECT_EQ(copy["present"], false) << copy.dump(1);
        } else {
            EXPECT_EQ(copy["gameData"]["NoadsPurchased"], true) << copy.dump(1);
            EXPECT_EQ(copy["gameData"]["isRated"], true);
            // The size is that of the file on disk, 38 bytes for this record, as Write adds no
            // newline.
            EXPECT_EQ(copy["bytes"], record.size());
        }
        EXPECT_EQ(Snapshot({dataDir()}), before);
    }
}

TEST_F(StateTest, ItJudgesAtTheClockItIsGivenAndSaysWhichMoment) {
    const app::ParseResult parsed = app::ParseArguments({"state", "--data-dir", dataDir(), "--clock", "2026-12-11 09:30:00"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    std::ostringstream out, err;
    ASSERT_EQ(app::Run(parsed.options, out, err), 0) << err.str();
    // Parsing throws on trailing text, so standard output has to hold one JSON document and
    // nothing else.
    const Json state = Json::parse(out.str());
    // The typed 09:30 comes back as 09:30 with a Z, so the option is taken as UTC and no device
    // offset is applied.
    EXPECT_EQ(state["asOf"], "2026-12-11T09:30:00Z");
    EXPECT_FALSE(app::ParseArguments({"state", "--clock", "yesterday"}).error.empty());
    EXPECT_FALSE(app::ParseArguments({"state", "--seed", "3"}).error.empty());  // nothing else
}

}  // namespace
