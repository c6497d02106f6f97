// The farm: a kill inside the process leaves storage as SIGKILL leaves it, two shards merged are
// the report of one run, a session replays from its seed, and delta debugging finds a minimal
// input list; the cash check reads the stored unlock list as the game writes it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/farm.h"
#include "app/state.h"
#include "temp_store.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

struct TempDir {
    fs::path folder = testing_support::MakeTempDir("stuntline-farm");
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    [[nodiscard]] const fs::path& path() const { return folder; }
};

// Plays a session in a child process; its exit status.
int PlayInChild(const app::farm::SessionPlan& plan, const app::farm::SessionPlace& place) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        app::farm::PlaySession(plan, place);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// What a data folder and its cloud folder hold, without what names the folder or the moment.
ordered_json Stored(const fs::path& work, const std::string& clock) {
    app::StateSource source{(work / "data").string(), (work / "data.cloud").string(),
                            engine::DateTime::Parse(clock).value_or(engine::DateTime{})};
    ordered_json s = app::ReadState(source);
    ordered_json out;
    out["preferences"] = s["preferences"];
    out["gameData"] = s["gameData"];
    out["owned"] = s["ownedProducts"].is_object() ? s["ownedProducts"]["products"] : ordered_json();
    out["cloud"] = s["cloudCopy"].is_object() ? s["cloudCopy"]["gameData"] : ordered_json();
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(work / "data")) {
        const std::string name = e.path().filename().string();
        // SQLite's journal files come and go with its transactions.
        if (!name.ends_with("-wal") && !name.ends_with("-shm") && !name.ends_with("-journal")) files.insert(name);
    }
    out["files"] = files;
    std::ifstream record(work / "data" / "GameData.dat", std::ios::binary);
    std::ostringstream bytes;
    bytes << record.rdbuf();
    out["GameData.dat bytes"] = bytes.str().size();
    out["GameData.dat hash"] = std::hash<std::string>{}(bytes.str());
    return out;
}

}  // namespace

// The farm kills a launch inside its process: it keeps what had reached storage at the kill
// point and puts it back after the launch's teardown. A process really killed with SIGKILL at
// the same frame must leave the same storage, for a hard kill and for a pause then a kill.
TEST(FarmKillTest, InProcessKillLeavesStorageAsSigkillDoes) {
    for (const app::farm::LaunchEnd end : {app::farm::LaunchEnd::HardKill, app::farm::LaunchEnd::PauseKill}) {
        SCOPED_TRACE(app::farm::ToString(end));
        TempDir dir;
        app::farm::SessionPlan plan;
        plan.seed = 5;
        app::farm::LaunchPlan launch;
        launch.online = true;
        launch.seconds = 45.5;
        launch.clock = "2026-06-01 09:00:00";
        launch.end = end;
        launch.seed = 77;
        app::farm::ApplyChanges(launch);
        plan.launches.push_back(launch);
        const fs::path killed = dir.path() / "sigkill", inProcess = dir.path() / "in-process";
        const int status = PlayInChild(plan, {killed.string(), true, true});
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was to die by SIGKILL";
        ASSERT_EQ(PlayInChild(plan, {inProcess.string(), false, true}), 0);
        const ordered_json a = Stored(killed, launch.clock), b = Stored(inProcess, launch.clock);
        // Something of the launch reached storage (the daily bonus popup stores its day at once).
        EXPECT_TRUE(a["preferences"].contains("CurrentDay")) << a.dump(2);
        EXPECT_EQ(a.dump(2), b.dump(2));
    }
}

// Two shards of a seed range, merged, are the report that one run of the whole range writes.
TEST(FarmTest, TwoShardsMergedEqualOneRun) {
    TempDir dir;
    const std::string all = (dir.path() / "all").string(), one = (dir.path() / "one").string(),
                      two = (dir.path() / "two").string(), merged = (dir.path() / "merged").string();
    const std::vector<std::string> common = {"--sessions",
                                             "6",
                                             "--jobs",
                                             "2",
                                             "--scale",
                                             "0.25",
                                             "--reduce",
                                             "0",
                                             "--quiet",
                                             "--work",
                                             (dir.path() / "work").string()};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        return app::farm::FarmMain(args, out, err);
    };
    const int whole = run({"--out", all});
    EXPECT_EQ(run({"--out", one, "--shard", "1/2"}) | run({"--out", two, "--shard", "2/2"}), whole);
    std::ostringstream out, err;
    EXPECT_EQ(app::farm::FarmMain({"merge", one, two, "--out", merged}, out, err), whole) << err.str();
    auto sessions = [](const std::string& d) {
        std::vector<json> lines;
        std::ifstream in(d + "/sessions.jsonl");
        for (std::string l; std::getline(in, l);) {
            json j = json::parse(l);
            j.erase("cpuSeconds");
            lines.push_back(j);
        }
        return lines;
    };
    const auto a = sessions(all), m = sessions(merged);
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(json(a).dump(), json(m).dump());
    auto summary = [](const std::string& d) {
        json s = json::parse(std::ifstream(d + "/summary.json"));
        s.erase("timing");
        return s.dump(2);
    };
    EXPECT_EQ(summary(all), summary(merged));
    EXPECT_TRUE(fs::exists(merged + "/report.html"));
}

// The same seed plays the same session: a plan is drawn from its seed alone, and playing it
// twice sees and does the same.
TEST(FarmTest, ASeedPlaysTheSameSessionTwice) {
    TempDir dir;
    const app::farm::SessionPlan plan = app::farm::PlanSession(31, 0.3);
    EXPECT_EQ(json(app::farm::PlanSession(31, 0.3).launches.size()).dump(), json(plan.launches.size()).dump());
    const app::farm::SessionResult a = app::farm::PlaySession(plan, {(dir.path() / "a").string()});
    const app::farm::SessionResult b = app::farm::PlaySession(plan, {(dir.path() / "b").string()});
    EXPECT_EQ(a.digest, b.digest);
    ASSERT_EQ(a.records.size(), b.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i) EXPECT_EQ(a.records[i].script, b.records[i].script);
    EXPECT_GT(a.gameSeconds, 20);
    // The recorded inputs, played as scripts, play the session again.
    std::vector<std::vector<std::string>> scripts;
    for (const auto& r : a.records) scripts.push_back(r.script);
    const app::farm::SessionResult c = app::farm::PlaySession(plan, {(dir.path() / "c").string()}, &scripts);
    EXPECT_EQ(a.digest, c.digest);
}

// A session's floor of game time lengthens only its last launch, and only where the draws fell
// short: every other draw of the seed stays as it was.
TEST(FarmTest, AFloorOfGameTimeLengthensOnlyTheLastLaunch) {
    auto total = [](const app::farm::SessionPlan& p) {
        double t = 0;
        for (const auto& l : p.launches) t += l.seconds;
        return t;
    };
    int lengthened = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const app::farm::SessionPlan drawn = app::farm::PlanSession(seed, 0.4);
        const app::farm::SessionPlan floored = app::farm::PlanSession(seed, 0.4, 60);
        ASSERT_EQ(drawn.launches.size(), floored.launches.size()) << seed;
        EXPECT_GE(total(floored), 60) << seed;
        for (std::size_t i = 0; i + 1 < drawn.launches.size(); ++i) {
            EXPECT_EQ(drawn.launches[i].seconds, floored.launches[i].seconds) << seed;
            EXPECT_EQ(drawn.launches[i].changes, floored.launches[i].changes) << seed;
        }
        EXPECT_EQ(drawn.launches.back().seed, floored.launches.back().seed) << seed;
        if (total(drawn) >= 60) EXPECT_EQ(drawn.launches.back().seconds, floored.launches.back().seconds) << seed;
        else ++lengthened;
    }
    EXPECT_GT(lengthened, 0);  // the table holds sessions the floor had to lengthen
}

// A session the game ends sooner than planned (seed 46 answers its exit dialog yes) still plays its
// floor of game time: the player opens the app again. The launch it adds is drawn from the plan and
// what was played, so the plan as played (what a reduction starts from) names it.
TEST(FarmTest, ASessionTheGameEndsEarlyOpensTheAppAgainUpToItsFloor) {
    TempDir dir;
    const app::farm::SessionPlan plan = app::farm::PlanSession(46, app::farm::kDefaultScale, app::farm::kDefaultAtLeast);
    const app::farm::SessionResult r = app::farm::PlaySession(plan, {(dir.path() / "s").string()});
    EXPECT_TRUE(r.failures.empty()) << r.failures.front().invariant << ": " << r.failures.front().detail;
    ASSERT_EQ(r.reopened, 1);
    EXPECT_EQ(r.launches, static_cast<int>(plan.launches.size()) + 1);
    EXPECT_GE(r.gameSeconds, app::farm::kDefaultAtLeast);
    double before = 0;
    for (std::size_t i = 0; i + 1 < r.records.size(); ++i) before += r.records[i].gameSeconds;
    EXPECT_LT(before, app::farm::kDefaultAtLeast);

    const app::farm::SessionPlan played = app::farm::AsPlayed(plan, r);
    ASSERT_EQ(played.launches.size(), r.records.size());
    const app::farm::LaunchPlan& last = played.launches.back();
    const app::farm::LaunchPlan& previous = played.launches[played.launches.size() - 2];
    EXPECT_EQ(last.end, app::farm::LaunchEnd::Quit);
    EXPECT_FALSE(last.reinstall);
    EXPECT_EQ(last.online, previous.online);
    EXPECT_GT(last.clock, previous.clock);
    EXPECT_NEAR(last.seconds, std::max(10.0, app::farm::kDefaultAtLeast - before), 0.1);  // 10 s at least
    EXPECT_EQ(played.atLeast, 0);
    // Its recorded inputs, played as scripts on the plan as played, play the session again.
    std::vector<std::vector<std::string>> scripts;
    for (const auto& rec : r.records) scripts.push_back(rec.script);
    const app::farm::SessionResult again = app::farm::PlaySession(played, {(dir.path() / "t").string()}, &scripts);
    EXPECT_EQ(again.digest, r.digest);
    EXPECT_EQ(again.reopened, 0);
}

// Delta debugging keeps exactly what the failure needs, within its budget.
TEST(FarmTest, DeltaDebuggingFindsTheLinesAFailureNeeds) {
    std::vector<int> items;
    for (int i = 0; i < 100; ++i) items.push_back(i);
    int budget = 500;
    auto fails = [](const std::vector<int>& v) {
        const auto has = [&](int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
        return has(7) && has(42) && has(93);
    };
    EXPECT_EQ(app::farm::DeltaDebug(items, fails, budget), (std::vector<int>{7, 42, 93}));
    EXPECT_GT(budget, 0);
    int none = 0;
    EXPECT_EQ(app::farm::DeltaDebug(items, fails, none).size(), 100u) << "no budget, no reduction";
}

// The cash check reads the unlock list as the game stores it: lengths in the Base64 head, the
// names written one after another (a tier vehicle and a bought one share the text "C23C14").
TEST(FarmTest, TheCashCheckReadsTheStoredUnlockList) {
    using Names = std::set<std::string>;
    const struct {
        const char* stored;
        Names names;
    } cases[] = {
        {"Aw==|", {}},
        {"AwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|", {}},
        {"AwMDAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|C23C14", {"C23", "C14"}},
        {"AwMCAA==|C14C3", {"C14", "C3"}},
        {"AwMCAA==|C14C", {}},  // runs past the end: unreadable
        {"AQM=|C14", {}},       // not a text array
        {"C14", {}},            // no head
        {"Aw!=|C14", {}},       // not Base64
    };
    for (const auto& c : cases) EXPECT_EQ(app::farm::UnlockedIn(c.stored), c.names) << c.stored;
}
