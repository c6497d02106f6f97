// The program's own sessions: the autopilot from a fresh data folder and again on the same folder,
// its reproducibility for a seed, and the input-script player that can replace it.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "app/script_player.h"
#include "platform/prefs.h"
#include "progress/pref_keys.h"
#include "test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::RunTest;

struct Session {
    int code = -1;
    std::string transcript;
};

// Sessions on a fixed device clock, so that they are reproducible.
constexpr const char* kMorning = "2026-06-01 09:00:00";

Session Play(const std::string& dataDir, std::uint64_t seed = 1, std::optional<std::string> script = {},
             std::string clock = kMorning, std::string profile = {}, bool quiet = true,
             std::vector<std::pair<std::string, std::string>> settings = {}) {
    app::Options o;
    o.dataDir = dataDir;
    o.settings = std::move(settings);
    o.seed = seed;
    o.clock = std::move(clock);
    o.profile = std::move(profile);
    o.quiet = quiet;
    o.script = std::move(script);
    std::ostringstream out;
    Session s;
    s.code = app::Run(o, out);
    s.transcript = out.str();
    return s;
}

// FNV-1a, 64 bits, as 16 hex digits.
std::string Fnv1a64(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The value of a stored integer in a data folder, read the way the game does.
int Stored(const std::string& dataDir, std::string_view key) {
    engine::RunOptions options;
    options.dataDir = dataDir;
    engine::ApplicationRun run(options);
    return engine::PlayerPrefs::GetInt(key);
}

// The packaged profile on a device whose running version ("0.9") is not the published one, so
// the update dialog comes at start-up and is answered by `dialog` ("yes", "no", "close" or
// "wait": left open); after "yes" the player goes to the store page when `leave`, and is back
// after a second and a half. Written into `dir`.
std::string UpdatePromptProfile(const std::string& dir, const std::string& dialog, bool leave) {
    std::ifstream packaged(std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json");
    nlohmann::json profile = nlohmann::json::parse(packaged);
    profile["device"]["os.arch"] = "armv7l";
    profile["device"]["version"] = "0.9";
    profile["nativeAnswers"]["dialog"] = dialog;
    profile["storePage"] = {{"leave", leave}, {"returnAfter", 1.5}};
    const std::string path = dir + "/profile.json";
    std::ofstream(path) << profile.dump(2);
    return path;
}

// A session keeps its cloud saves beside the data folder; they go with it.
class SessionTest : public RunTest {
protected:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dataDir() + ".cloud", ec);
        RunTest::TearDown();
    }
};

TEST_F(SessionTest, TheAutopilotPlaysAWholeSessionFromAFreshFolderAndAgainOnTheSameFolder) {
    const Session first = Play(dataDir(), 1, {}, kMorning, {}, /*quiet=*/false);
    ASSERT_EQ(first.code, 0) << first.transcript;
    for (const char* seen : {"[scene] Menu", "page DailyBonusPopup shown", "toast \"100 Cash Added Successfully\"",
                             "[scene] GRGame", "crosses the start line", "page ResultPage shown", "run reward", "tap HomeButton",
                             "[scene] GRGame_TaskMode", "briefing: ", "catches the thief", "mission complete", "session over",
                             "[scene] LoginScene", "tap FacebookButton", "tap LeaderboardButton"})
        EXPECT_EQ(Count(first.transcript, seen) > 0, true) << seen << "\n" << first.transcript;
    EXPECT_EQ(Count(first.transcript, "[scene] GRGame\n"), 2);  // the run, then the level again after continue
    // The opening advert, and interstitials after levels: no slot stays dead after the first.
    EXPECT_GE(Count(first.transcript, "interstitial on screen"), 2) << first.transcript;
    EXPECT_EQ(Stored(dataDir(), PrefKeys::StuntGorvexCOunt), 2);
    const int cashAfterFirst = Stored(dataDir(), PrefKeys::GorvexVuzeAvailCash);
    EXPECT_GE(cashAfterFirst, 100 + 100 + 100);

    // Later the same day: no daily bonus, and the progress carries on.
    const Session second = Play(dataDir());
    ASSERT_EQ(second.code, 0) << second.transcript;
    EXPECT_EQ(Count(second.transcript, "DailyBonusPopup"), 0);
    EXPECT_EQ(Count(second.transcript, "[scene] LoginScene"), 0);  // the sign-in is remembered
    EXPECT_EQ(Count(second.transcript, "session over"), 1);
    EXPECT_EQ(Stored(dataDir(), PrefKeys::StuntGorvexCOunt), 4);
    EXPECT_GT(Stored(dataDir(), PrefKeys::GorvexVuzeAvailCash), cashAfterFirst);
}

TEST_F(SessionTest, TwoSessionsADayApartOnOneFolderBothGetTheDailyBonus) {
    const Session first = Play(dataDir(), 1, {}, "2026-06-01 09:00:00");
    ASSERT_EQ(first.code, 0) << first.transcript;
    const Session next = Play(dataDir(), 1, {}, "2026-06-02 09:30:00");
    ASSERT_EQ(next.code, 0) << next.transcript;
    for (const Session* s : {&first, &next}) {
        EXPECT_GT(Count(s->transcript, "page DailyBonusPopup shown"), 0) << s->transcript;
        EXPECT_EQ(Count(s->transcript, " Cash Added Successfully\""), 1) << s->transcript;
    }
}

TEST_F(SessionTest, UpdatingFromTheStartUpDialogLeavesForTheStoreAndTheSessionGoesOnWhenThePlayerIsBack) {
    // The player answers the update prompt with "Update".
    const std::string profile = UpdatePromptProfile(MakeTempDir(), "yes", true);

    const Session s = Play(dataDir(), 1, {}, kMorning, profile, false);
    std::filesystem::remove_all(std::filesystem::path(profile).parent_path());
    ASSERT_EQ(s.code, 0) << s.transcript;
    const auto away = s.transcript.find("market://details?id=com.stuntline.game");
    ASSERT_NE(away, std::string::npos) << s.transcript;
    EXPECT_LT(away, s.transcript.find("[scene] Menu")) << "the store page came first, then the game";
    EXPECT_EQ(Count(s.transcript, "session over"), 1);
}

// The packaged device is of a processor family the start-up version check knows, and the
// packaged base document publishes the version it runs, so a default session is checked and
// goes straight on.
TEST_F(SessionTest, ThePackagedDeviceIsCoveredByTheVersionCheckAndUpToDate) {
    std::ifstream packaged(std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json");
    const nlohmann::json device = nlohmann::json::parse(packaged)["device"];
    std::string family = device["os.arch"].get<std::string>().substr(0, 3);
    for (char& c : family) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(family == "ARM" || family == "X86") << family;
    std::ifstream base(std::string(STUNTLINE_CONTENT_DIR) + "/resources/BaseData.txt");
    const nlohmann::json published = nlohmann::json::parse(base)["version"];
    EXPECT_EQ(published[family == "ARM" ? "armv7" : "x86"], device["version"]);
}

// Whatever the player does with the update prompt, start-up reaches the menu: "Cancel", "Update"
// with a visit to the store page, "Update" with no store to go to, the dialog closed without an
// answer, or left open. The script only looks, so the profile's answer is the only one.
TEST_F(SessionTest, EveryAnswerToTheUpdateDialogReachesTheMenu) {
    struct Answer {
        const char* dialog;
        bool leave;
    };
    for (const Answer a :
         {Answer{"no", true}, Answer{"yes", true}, Answer{"yes", false}, Answer{"close", true}, Answer{"wait", true}}) {
        SCOPED_TRACE(std::string(a.dialog) + (a.leave ? "" : ", the store page keeps the player in the game"));
        const std::string dir = MakeTempDir();
        const std::string script = dir + "/look.txt";
        std::ofstream(script) << "40 quit\n";
        const Session s = Play(dir + "/data", 1, script, kMorning, UpdatePromptProfile(dir, a.dialog, a.leave), false,
                               {{"PluginManager.LoginScene", ""}});
        std::filesystem::remove_all(dir);
        ASSERT_EQ(s.code, 0) << s.transcript;
        EXPECT_EQ(Count(s.transcript, "Please Update The Game To Latest Version!!!"), 1) << s.transcript;
        EXPECT_EQ(Count(s.transcript, "[scene] Menu"), 1) << s.transcript;
    }
}

// The default session watches two rewarded videos through the advert networks: one doubles the
// stunt run's reward by the amount the result page showed, one takes a locked vehicle a step
// closer.
TEST_F(SessionTest, TheSessionDoublesTheStuntRewardItWasShownAndUnlocksAVehicleStepByVideo) {
    // Seed 2 walks the player past a locked vehicle in the stunt level (seed 1's walk, with the
    // cash pack bought, meets none).
    const Session s = Play(dataDir(), 2);
    ASSERT_EQ(s.code, 0) << s.transcript;
    const std::size_t at = s.transcript.find("run reward ");
    ASSERT_NE(at, std::string::npos) << s.transcript;
    const int shown = std::stoi(s.transcript.substr(at + 11));
    EXPECT_EQ(Count(s.transcript, "toast \"" + std::to_string(shown) + " Cash Added Successfully!\""), 1) << s.transcript;
    EXPECT_EQ(Count(s.transcript, "double reward paid"), 1) << s.transcript;
    const std::size_t videos = s.transcript.find(" videos ");
    ASSERT_NE(videos, std::string::npos) << s.transcript;
    const int before = std::stoi(s.transcript.substr(videos + 8));
    const std::size_t arrow = s.transcript.find("-> ", videos);
    ASSERT_NE(arrow, std::string::npos);
    EXPECT_EQ(std::stoi(s.transcript.substr(arrow + 3)), before - 1) << s.transcript;
}

TEST_F(SessionTest, ASeedMakesTheSessionReproducible) {
    const std::string other = MakeTempDir();
    const Session a = Play(dataDir(), 7);
    const Session b = Play(other, 7);
    std::filesystem::remove_all(other);
    std::filesystem::remove_all(other + ".cloud");
    ASSERT_EQ(a.code, 0) << a.transcript;
    // Line for line, but for the first, which names the (different) data folder.
    auto played = [](const std::string& t) { return t.substr(t.find('\n') + 1); };
    EXPECT_EQ(a.transcript.substr(0, 7), "[data] ");
    EXPECT_EQ(played(a.transcript), played(b.transcript)) << a.transcript << "\n----\n" << b.transcript;

    // And the same session as when the stored hash was taken: a change of order or timing shows
    // up here. After a deliberate change of behaviour, refresh the hash with
    //   STUNTLINE_REFRESH_FIXTURES=1 build/asan/tests/test_content --gtest_filter=SessionTest.ASeedMakesTheSessionReproducible
    const std::string hashFile = std::string(STUNTLINE_FIXTURES_DIR) + "/session_seed7.hash";
    const std::string hash = Fnv1a64(played(a.transcript));
    if (std::getenv("STUNTLINE_REFRESH_FIXTURES")) std::ofstream(hashFile) << hash << "\n";
    std::ifstream stored(hashFile);
    std::string expected;
    stored >> expected;
    EXPECT_EQ(hash, expected) << "the seed-7 session changed; its transcript:\n" << a.transcript;
}

TEST_F(SessionTest, AStuntRunsServiceLinesComeWithThatRunAndStartUpChatterOnlyWhenVerbose) {
    const Session s = Play(dataDir(), 1, {}, kMorning, {}, /*quiet=*/false);
    ASSERT_EQ(s.code, 0) << s.transcript;
    const std::size_t result = s.transcript.find("page ResultPage shown");
    const std::size_t completed = s.transcript.find("service game-analytics: Level_Completed (sent)");
    const std::size_t nextLevel = s.transcript.find("[scene] GRGame", s.transcript.find("[scene] GRGame") + 1);
    ASSERT_NE(result, std::string::npos) << s.transcript;
    EXPECT_LT(completed, nextLevel) << s.transcript;
    // Said in the frame the run ended, with the run's own scene and time.
    const std::size_t stamp = s.transcript.rfind('\n', completed) + 1;
    EXPECT_EQ(s.transcript.substr(stamp, 8), "[GRGame ") << s.transcript.substr(stamp, 80);
    EXPECT_EQ(s.transcript.find("AdMob starting"), std::string::npos) << s.transcript;
    EXPECT_EQ(s.transcript.find("notification channel"), std::string::npos) << s.transcript;
}

TEST_F(SessionTest, AnInputScriptPlaysInsteadOfTheAutopilot) {
    const std::string path = dataDir() + "/inputs.txt";
    // The opening advert of the base scene plays first; the menu is up about four seconds in.
    // The subscription offer comes up over the daily bonus: it goes first.
    std::ofstream(path) << "# claim the bonus, then the stunt mode\n"
                           "5.8 press SubscriptionCloseButton\n"
                           "6.0 press ClaimDay1\n"
                           "5.2 say looking at the menu\n"
                           "7.0 press PlayButton\n"
                           "7.5 press StuntModeButton\n"
                           "9.0 axis Vertical 1\n"
                           "11.0 quit\n";
    // This script starts at the menu: no login scene on the way.
    const Session s = Play(dataDir(), 1, path, kMorning, {}, true, {{"PluginManager.LoginScene", ""}});
    EXPECT_EQ(s.code, 0) << s.transcript;
    EXPECT_LT(s.transcript.find("looking at the menu"), s.transcript.find("input line 3: press ClaimDay1\n"));
    EXPECT_NE(s.transcript.find("toast \"100 Cash Added Successfully\""), std::string::npos) << s.transcript;
    EXPECT_NE(s.transcript.find("[scene] GRGame"), std::string::npos) << s.transcript;
    EXPECT_EQ(Count(s.transcript, "session over"), 0);

    std::ofstream(path) << "1 press PlayButton\n1 jump high\n";
    EXPECT_EQ(Play(dataDir(), 1, path).code, 2);
}

TEST_F(SessionTest, AScriptOpensTheFriendsScreenSignsInAndSendsAGameRequest) {
    const std::string path = dataDir() + "/friends.txt";
    // The menu comes after the opening advert and offers the subscription first.
    std::ofstream(path) << "6.0 press SubscriptionCloseButton\n"
                           "6.5 press ClaimDay1\n"
                           "7.5 press SettingsButton\n"
                           "8.0 press FriendsButton\n"
                           "9.0 press FacebookLoginButton\n"
                           "11.0 press FacebookRequestButton\n"
                           "13.0 quit\n";
    const Session s = Play(dataDir(), 1, path, kMorning, {}, true, {{"PluginManager.LoginScene", ""}});
    EXPECT_EQ(s.code, 0) << s.transcript;
    EXPECT_NE(s.transcript.find("[scene] FacebookRequestScene"), std::string::npos) << s.transcript;
    EXPECT_NE(s.transcript.find("press FacebookRequestButton"), std::string::npos) << s.transcript;
    std::ifstream log(dataDir() + "/analytics.log");
    const std::string events((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(events.find("\"event\":\"request-sent\",\"detail\":\"1000002\""), std::string::npos) << events;
}

TEST(ScriptPlayerTest, LinesThatAreNotUnderstoodAreRefusedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"# nothing\n\n0 quit\n", ""},
        {"0.5 tap E\n1 hold Space\n2 release Space\n3 axis Horizontal -0.5\n4 clear Vertical\n", ""},
        {"1 pointer 640 360\n2 drive 1 0 -0.25\n3 undrive\n4 say hello there\n", ""},
        {"soon press PlayButton\n", "line 1: \"soon\" is not a time in seconds"},
        {"-1 quit\n", "line 1: \"-1\" is not a time in seconds"},
        {"0 quit\n2\n", "line 2: no action after the time"},
        {"1 tap Hyperspace\n", "line 1: tap needs a key name"},
        {"1 axis Sideways 1\n", "line 1: axis needs Horizontal or Vertical and a value in [-1, 1]"},
        {"1 axis Vertical 2\n", "line 1: axis needs Horizontal or Vertical and a value in [-1, 1]"},
        {"1 drive 1 -1 0\n", "line 1: drive needs THROTTLE in [-1, 1], BRAKE in [0, 1] and STEER in [-1, 1]"},
        {"1 press\n", "line 1: press needs a button name (and may end with \"if shown\")"},
        {"0 wait scene LoginScene|Menu within 60\n1 press GuestButton if shown\n0 expect cash >= 100\n0 wait toast Cash Added\n"
         "0 expect vehicle C1 unlocked\n0 wait vehicle faced\n0 wait run ended within 2.5\n0 shot a.png\n",
         ""},
        {"1 wait scene\n", "line 1: wait scene needs a scene name"},
        {"1 wait page ResultPage sideways\n", "line 1: wait page needs a page name and shown or hidden"},
        {"1 wait run ended within soon\n", "line 1: within needs a number of seconds above 0"},
        {"1 wait for Godot\n", "line 1: wait needs scene, page, button, vehicle, run, toast or seconds"},
        {"1 expect cash about 5\n", "line 1: expect cash needs an amount, maybe after = != < <= > or >="},
        {"1 expect vehicle C1 mine\n", "line 1: expect vehicle needs a vehicle name and unlocked or locked"},
        {"1 quit now\n", "line 1: quit takes no arguments"},
        {"1 fly\n", "line 1: unknown action \"fly\""},
    };
    for (const Case& c : cases) {
        std::string error;
        auto script = app::ScriptPlayer::Parse(c.text, &error);
        EXPECT_EQ(script.has_value(), std::string(c.error).empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    auto ordered = app::ScriptPlayer::Parse("3 quit\n1 press A\n1 press B\n", &error);
    ASSERT_TRUE(ordered);
    ASSERT_EQ(ordered->inputs().size(), 3u);
    EXPECT_EQ(ordered->inputs()[0].args[0], "A");  // same time: file order
    EXPECT_EQ(ordered->inputs()[1].args[0], "B");
    EXPECT_EQ(ordered->inputs()[2].action, "quit");
    // A wait runs after the lines before it; the lines after it run in their own time order.
    auto waited = app::ScriptPlayer::Parse("2 press A\n0 wait scene Menu\n1 press B\n0.5 press C\n", &error);
    ASSERT_TRUE(waited);
    std::string order;
    for (const auto& in : waited->inputs()) order += (in.action == "wait" ? std::string("wait") : in.args[0]) + " ";
    EXPECT_EQ(order, "A wait C B ");
    EXPECT_FALSE(waited->inputs()[0].afterWait);
    EXPECT_TRUE(waited->inputs()[3].afterWait);
}

}  // namespace
