// Input scripts as a game developer writes them: the example scripts in every start a player can
// have (online or offline, a fresh data folder or one played before), waits, expectations and
// their exit code, presses only where a person could press, and a session stopped from outside
// that keeps what it printed and saved.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/player_view.h"
#include "app/state.h"
#include "program_run.h"
#include "test_support.h"

namespace {

using testing_support::RunTest;

using app_test::Outcome;

// On a fixed device clock, printing only what the player sees.
Outcome Program(std::vector<std::string> args) {
    args.insert(args.end(), {"--clock", "2026-06-01 09:00:00", "--quiet"});
    return app_test::Program(args);
}

std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

using ScriptTest = RunTest;

// status names a heading in whole compass degrees: never 360, never negative.
TEST(StatusHeading, IsAWholeCompassDegree) {
    const std::vector<std::pair<float, int>> cases = {{0.0f, 0},    {359.4f, 359}, {359.6f, 0}, {360.0f, 0},   {-0.3f, 0},
                                                      {-0.6f, 359}, {-90.0f, 270}, {719.5f, 0}, {180.49f, 180}};
    for (const auto& [degrees, whole] : cases) EXPECT_EQ(app::CompassDegrees(degrees), whole) << degrees;
}

TEST_F(ScriptTest, TheExampleScriptsPlayOnlineAndOfflineFromAFreshAndAUsedFolder) {
    struct Case {
        const char* script;
        std::vector<const char*> seen;  // in the transcript of every run
    };
    const Case cases[] = {
        {"drive_nearest.txt",
         {"wait vehicle faced C1", "press DriveButton\n", "status driving Drivable C1", "expect scene GRGame -- holds"}},
        {"store_vip.txt", {"press NoAdsButton\n", "press HomeButton\n", "wait scene Menu within 30 s -- after"}},
    };
    for (const Case& c : cases)
        for (const bool offline : {false, true}) {
            const std::string folder = dataDir() + "/" + c.script + (offline ? "-offline" : "-online");
            for (const char* start : {"fresh", "used"}) {
                std::vector<std::string> args = {"--data-dir", folder, "--script",
                                                 std::string(STUNTLINE_CONTENT_DIR) + "/scripts/" + c.script};
                if (offline) args.push_back("--offline");
                const Outcome o = Program(args);
                const std::string run = std::string(c.script) + (offline ? " offline " : " online ") + start;
                EXPECT_EQ(o.code, 0) << run << "\n" << o.out << o.err;
                for (const char* seen : c.seen)
                    EXPECT_NE(o.out.find(seen), std::string::npos) << run << ": " << seen << "\n" << o.out;
                EXPECT_EQ(o.out.find("-- cannot"), std::string::npos) << run << "\n" << o.out;
                EXPECT_NE(LastLine(o.out).find("script over: "), std::string::npos) << run << "\n" << o.out;
            }
        }
}

TEST_F(ScriptTest, AFailedLineEndsTheScriptWithExitOneNamingItAndKeepGoingPlaysOn) {
    const std::string path = dataDir() + "/inputs.txt";
    std::ofstream(path) << "0 wait scene Menu within 20\n"
                           "0.5 expect cash >= 1000000\n"
                           "0.6 expect page DailyBonusPopup shown\n"
                           "0.7 press NoSuchButton\n"
                           "1 quit\n";
    const std::vector<std::string> base = {"--offline", "--script", path};
    std::vector<std::string> first = base;
    first.insert(first.end(), {"--data-dir", dataDir() + "/first"});
    const Outcome stopped = Program(first);
    EXPECT_EQ(stopped.code, 1);
    EXPECT_NE(stopped.out.find("input line 2: expect cash >= 1000000 -- failed: cash is 0\n"), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("input line 3"), std::string::npos) << "played on:\n" << stopped.out;
    EXPECT_EQ(LastLine(stopped.out).substr(LastLine(stopped.out).find("] ") + 2),
              "script failed: 1 line failed, the first: line 2: expect cash >= 1000000 -- failed: cash is 0 (the script "
              "stopped there)");
    EXPECT_NE(stopped.err.find("the script could not go on: 1 line failed, the first: line 2"), std::string::npos) << stopped.err;

    std::vector<std::string> keepGoing = base;
    keepGoing.insert(keepGoing.end(), {"--keep-going", "--data-dir", dataDir() + "/second"});
    const Outcome on = Program(keepGoing);
    EXPECT_EQ(on.code, 1);
    EXPECT_NE(on.out.find("input line 3: expect page DailyBonusPopup shown -- holds"), std::string::npos) << on.out;
    EXPECT_NE(on.out.find("input line 4: press NoSuchButton -- cannot: there is no NoSuchButton in this scene"),
              std::string::npos);
    EXPECT_NE(LastLine(on.out).find("script failed: 2 lines failed, the first: line 2: expect cash"), std::string::npos)
        << on.out;

    // A wait that runs out fails its line with what was seen instead.
    std::ofstream(path) << "0 wait scene GRGame within 3\n";
    std::vector<std::string> third = base;
    third.insert(third.end(), {"--data-dir", dataDir() + "/third"});
    const Outcome late = Program(third);
    EXPECT_EQ(late.code, 1);
    EXPECT_NE(late.out.find("input line 1: wait scene GRGame within 3 s -- cannot: not within 3 s (the scene is Menu)"),
              std::string::npos)
        << late.out;
}

TEST_F(ScriptTest, OnlyButtonsAPersonCouldPressAreOfferedAndPressed) {
    const std::string path = dataDir() + "/inputs.txt";
    // Fresh and offline the daily bonus comes up over the menu: the menu's buttons are behind its
    // backdrop, and the mode buttons are not shown yet. (The popup pops in by scale: its claim
    // button can be pressed once it has.)
    std::ofstream(path) << "0 wait button ClaimDay1 within 20\n"
                           "0.1 status\n"
                           "0.2 press PlayButton\n"
                           "0.3 press StuntModeButton\n"
                           "0.4 press ClaimDay1\n"
                           "0 wait button PlayButton within 5\n"
                           "0.3 press PlayButton\n"
                           "1 quit\n";
    const Outcome o = Program({"--data-dir", dataDir() + "/data", "--offline", "--keep-going", "--script", path});
    EXPECT_EQ(o.code, 1);
    const std::size_t status = o.out.find("status ");
    ASSERT_NE(status, std::string::npos) << o.out;
    const std::string offered = o.out.substr(status, o.out.find('\n', status) - status);
    EXPECT_NE(offered.find("ClaimDay1"), std::string::npos) << offered;
    EXPECT_EQ(offered.find("PlayButton"), std::string::npos) << offered;
    EXPECT_NE(o.out.find("input line 3: press PlayButton -- cannot: PlayButton is out of sight (scaled away or behind a page "
                         "in front); can press: ClaimDay1"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("input line 4: press StuntModeButton -- cannot: StuntModeButton is not shown"), std::string::npos);
    EXPECT_NE(o.out.find("input line 7: press PlayButton\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("page ModeSelection shown"), std::string::npos) << o.out;
    EXPECT_NE(LastLine(o.out).find("script failed: 2 lines failed, the first: line 3: press PlayButton"), std::string::npos)
        << o.out;
}

// The example script that drives the nearest vehicle, up to and with its first line starting
// with `last`.
std::string ExampleUpTo(const std::string& last) {
    std::ifstream example(std::string(STUNTLINE_SOURCE_DIR) + "/content/scripts/drive_nearest.txt");
    std::string script;
    for (std::string line; std::getline(example, line);) {
        script += line + "\n";
        if (line.starts_with(last)) break;
    }
    return script;
}

// `script` played offline, on a data folder of its own under `dir`.
Outcome PlayOffline(const std::string& dir, const std::string& script) {
    const std::string path = dir + "/inputs.txt";
    std::ofstream(path) << script;
    return Program({"--data-dir", dir + "/data", "--offline", "--script", path});
}

// The last status line of a player on foot in a transcript ("" when none).
std::string LastStatusOnFoot(const std::string& out) {
    const std::size_t status = out.rfind("status on foot");
    return status == std::string::npos ? std::string() : out.substr(status, out.find('\n', status) - status);
}

// Out of the vehicle after a drive, status says so and names the vehicle left standing, which
// the key enters again once it is faced.
TEST_F(ScriptTest, AfterGettingOutTheVehicleLeftStandingIsNamedAndEnteredAgainWithTheKey) {
    std::ostringstream script;
    script << ExampleUpTo("0 wait vehicle driven C1");
    script << "0.5 drive 1 0 0\n"
              "2.5 drive 0 1 0\n"
              "4.5 undrive\n"
              "4.6 tap E\n"
              "5.0 status\n"
              "5.1 axis Horizontal 1\n"
              "0 wait vehicle faced C1 within 4\n"
              "0 axis Horizontal 0\n"
              "0.3 tap E\n"
              "0 wait vehicle driven C1 within 3\n"
              "0.5 quit\n";
    const Outcome o = PlayOffline(dataDir(), script.str());
    EXPECT_EQ(o.code, 0) << o.out;
    const std::string line = LastStatusOnFoot(o.out);
    ASSERT_FALSE(line.empty()) << o.out;
    EXPECT_NE(line.find("Drivable C1 1."), std::string::npos) << line;
    EXPECT_NE(line.find("(left standing: the enter/exit key gets in)"), std::string::npos) << line;
    EXPECT_NE(o.out.find("wait vehicle driven C1 within 3 s -- after"), std::string::npos) << o.out;
}

// Walked up to a parked vehicle, status names the one the game's gate offers, as the drive
// button does.
TEST_F(ScriptTest, StatusNamesTheVehicleTheGameOffersOnFoot) {
    std::ostringstream script;
    script << ExampleUpTo("0 wait button DriveButton");
    script << "0 axis Vertical 0\n"
              "0.1 status\n"
              "0.2 quit\n";
    const Outcome o = PlayOffline(dataDir(), script.str());
    EXPECT_EQ(o.code, 0) << o.out;
    const std::string line = LastStatusOnFoot(o.out);
    ASSERT_FALSE(line.empty()) << o.out;
    EXPECT_NE(line.find("; the game offers C1 to drive (DriveButton)"), std::string::npos) << line;
}

// The real program, stopped by a signal while it plays at real time.
struct Stopped {
    int code = -1;
    std::string out;
};

Stopped PlayAndStop(const std::vector<std::string>& args, const std::string& after, int signal) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv;
        std::string program = STUNTLINE_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Stopped s;
    bool signalled = false;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        s.out.append(chunk, static_cast<std::size_t>(n));
        // What the program printed so far is there before the signal: line by line, not held.
        if (!signalled && s.out.find(after) != std::string::npos && s.out.find('\n', s.out.find(after)) != std::string::npos) {
            ::kill(child, signal);
            signalled = true;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    s.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    EXPECT_TRUE(signalled) << s.out;
    return s;
}

TEST_F(ScriptTest, ASignalIsThePlayerLeavingTheAppAndTheSessionKeepsWhatItPrintedAndSaved) {
    const std::string path = dataDir() + "/inputs.txt";
    std::ofstream(path) << "0 wait button ClaimDay1 within 20\n"
                           "0.3 press ClaimDay1\n"
                           "0 wait toast Cash Added within 5\n"
                           "0 say waits for the stop\n"
                           "0 wait seconds 600\n";
    struct Case {
        int signal;
        int code;
        const char* name;
    };
    for (const Case c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}}) {
        const std::string folder = dataDir() + "/" + c.name;
        const Stopped s = PlayAndStop(
            {"--data-dir", folder, "--offline", "--realtime", "--clock", "2026-06-01 09:00:00", "--quiet", "--script", path},
            "waits for the stop", c.signal);
        EXPECT_EQ(s.code, c.code) << s.out;
        EXPECT_NE(s.out.find("toast \"100 Cash Added Successfully\""), std::string::npos) << s.out;
        const std::string last = LastLine(s.out);
        EXPECT_NE(last.find(std::string("stopped by ") + c.name + " after "), std::string::npos) << s.out;
        EXPECT_NE(last.find(" s of play"), std::string::npos) << last;
        // The game's save points ran: the bonus is saved, the reminders a game leaving the screen
        // schedules are, and the next start does not offer the bonus again.
        const auto state = app::ReadState(folder);
        EXPECT_EQ(state["preferences"]["GorvexVuzeAvailCash"], 100) << state.dump(2);
        EXPECT_EQ(state["preferences"]["NotificationIds"], "1001#1002#1003#") << state.dump(2);
        std::ofstream(path + ".again") << "0 wait scene Menu within 20\n1 expect page DailyBonusPopup hidden\n1.5 quit\n";
        const Outcome again = Program({"--data-dir", folder, "--offline", "--script", path + ".again"});
        EXPECT_EQ(again.code, 0) << again.out;
    }
}

}  // namespace
