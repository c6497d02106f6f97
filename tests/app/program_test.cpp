// The program as a person meets it: what it refuses before playing and how, the saved state it
// prints, and what an input script's lines print.
#include <gtest/gtest.h>
#include <httplib.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/cli.h"
#include "app/setup_checks.h"
#include "app/state.h"
#include "folder_snapshot.h"
#include "program_run.h"
#include "progress/game_data.h"
#include "test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::RunTest;
using app_test::Snapshot;

using app_test::Outcome;
using app_test::Program;

using ProgramTest = RunTest;

// Each case goes through Program, which itself gives code 2 for an argument error and otherwise
// passes on what Run returns, so the checks hold whichever of the two stages refuses. The error is
// matched as a part of what was printed, which lets a case name only the telling words.
TEST_F(ProgramTest, WhatCannotBeUsedIsRefusedBeforePlayingWithTheRealCause) {
    // One plain file serves two cases: given as the data folder itself it is of the wrong kind,
    // and given as the parent of /sub it makes creating the folder fail with the system's "Not a
    // directory".
    const std::string file = dataDir() + "/plain-file";
    std::ofstream(file) << "x";
    struct Case {
        std::vector<std::string> args;
        std::string error;  // part of the one error line
    };
    // The --seconds cases differ in kind: 3.5e7 and 1e9 are proper numbers above 86400, while nan
    // compares false with both bounds, so a check that only asks "below 0 or above 86400" would
    // let it through.
    const Case cases[] = {
        {{"--data-dir", file}, "the data folder cannot be used: " + file + " is a file, not a folder"},
        {{"--data-dir", file + "/sub"}, "cannot create the folder " + file + "/sub: Not a directory"},
        {{"--data-dir", dataDir(), "--profile", dataDir()}, "--profile " + dataDir() + " is a folder, not a file"},
        {{"--data-dir", dataDir(), "--script", dataDir()}, "--script " + dataDir() + " is a folder, not a file"},
        {{"--data-dir", dataDir(), "--script", dataDir() + "/none.txt"}, "--script " + dataDir() + "/none.txt: no such file"},
        {{"--seconds", "3.5e7"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "1e9"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "nan"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--server", "127.0.0.1:8080"}, "does not start with http:// or https://"},
        {{"--server", "http://"}, "it has no host"},
        {{"--server", "http://host:99999/"}, "its port \"99999\" is not a number from 1 to 65535"},
        {{"--server", "http://user@host/"}, "it carries a user name"},
        {{"--data-dir", dataDir(), "--set", "server=ftp://host"}, "does not start with http:// or https://"},
        {{"state", "--offline"}, "stuntline state takes only --data-dir DIR"},
        {{"--shot-every", "2"}, "--shot-every needs --shots DIR"},
        {{"--driver", "0", "--script", "inputs.txt"}, "--driver and --script both say who plays: choose one"},
        {{"--keep-going", "--offline"}, "--keep-going is for a --script"},
        {{"--driver", "65536"}, "--driver needs a port number (0: any free port)"},
        // The headless program shows nothing itself (main hands such runs to stuntline-view).
        {{"--data-dir", dataDir(), "--shots", dataDir() + "/shots"}, "a window or pictures need stuntline-view"},
        {{"window", "--data-dir", dataDir()}, "a window or pictures need stuntline-view"},
    };
    // A case needs at least two arguments, since the failure message reads args[1].
    for (const Case& c : cases) {
        const Outcome o = Program(c.args);
        EXPECT_EQ(o.code, 2) << c.args[0] << " " << c.args[1];
        EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("[scene]"), std::string::npos) << "played anyway:\n" << o.out;
    }
    // The parent is a plain file, so this path could exist only if the program had put a folder in
    // the file's place.
    EXPECT_FALSE(std::filesystem::exists(file + "/sub"));
}

TEST_F(ProgramTest, AFolderThatCannotBeWrittenIsNamedWithTheCause) {
    // Root writes in spite of the permission bits, so the refusal expected below would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const std::string locked = dataDir() + "/locked";
    std::filesystem::create_directory(locked);
    // Read and execute stay, so the folder can still be listed and entered: writing is the one
    // thing that fails.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(app::DataFolderProblem(locked), "cannot write in the folder " + locked + ": Permission denied");
    // The check above is an EXPECT, which goes on after a failure, so the owner's rights are given
    // back either way.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(ProgramTest, AnUnreachableServerIsSaidOnceAndTheSessionGoesOn) {
    const std::string url = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort());
    const Outcome o = Program({"--data-dir", dataDir(), "--server", url, "--quiet"});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const std::string said = "[server] " + url + " cannot be reached (Connection refused)";
    EXPECT_NE(o.out.find(said), std::string::npos) << o.out;
    // The message begins with "[server]", so equal positions mean that no later line carries that
    // tag. Were both searches to find nothing they would be equal too, which is why the line above
    // asks for the message first.
    EXPECT_EQ(o.out.find(said), o.out.rfind("[server]"));
    EXPECT_NE(o.out.find("session over"), std::string::npos) << o.out;
}

TEST_F(ProgramTest, StatePrintsTheSavedStateChangingNoByteAndLeavesAStrangeStoreAlone) {
    // Online, so the cloud copy is written too, beside the data folder.
    ASSERT_EQ(Program({"--data-dir", dataDir(), "--quiet"}).code, 0);
    // The cloud folder lies beside the data folder, not in it, so it has to be named separately in
    // both snapshots and removed by hand.
    const std::string cloud = app::CloudFolderBeside(dataDir());
    const std::string save = cloud + "/GameName.save";
    ASSERT_TRUE(std::filesystem::is_regular_file(save));
    const auto before = Snapshot({dataDir(), cloud});
    std::ostringstream out, err;
    ASSERT_EQ(app::StateMain(dataDir(), out, err), 0) << err.str();
    EXPECT_EQ(Snapshot({dataDir(), cloud}), before) << "looking changed the folders";
    const nlohmann::json state = nlohmann::json::parse(out.str());
    EXPECT_EQ(state["dataFolder"], dataDir());
    EXPECT_GT(state["preferences"]["GorvexVuzeAvailCash"].get<int>(), 0) << state.dump(1);
    EXPECT_EQ(state["preferences"]["StuntGorvexCOunt"], 2);
    // On a const json, operator[] needs the key to exist, so a key that may be missing is asked
    // for with contains.
    EXPECT_TRUE(state["gameData"].contains("lastBenfitGivenDate")) << state.dump(1);
    // The session's one purchase, a cash pack, was consumed: the ledger owns nothing.
    ASSERT_TRUE(state["ownedProducts"].is_object()) << state.dump(1);
    EXPECT_TRUE(state["ownedProducts"]["products"].empty()) << state.dump(1);
    const nlohmann::json& copy = state["cloudCopy"];
    EXPECT_EQ(copy["folder"], cloud);
    EXPECT_EQ(copy["present"], true);
    EXPECT_EQ(copy["bytes"], std::filesystem::file_size(save));
    // The time differs from run to run, so only its length is compared: 20 characters, a UTC time
    // down to the second.
    EXPECT_EQ(copy["savedAt"].get<std::string>().size(), std::string("2026-12-23T17:41:37Z").size()) << copy.dump(1);
    std::ifstream uploaded(save, std::ios::binary);
    // The uploaded file is read into a GameData and written out again before comparing, and both
    // sides are parsed JSON, so spacing and key order do not count.
    const auto record = GameData::FromJson(std::string(std::istreambuf_iterator<char>(uploaded), {}));
    ASSERT_TRUE(record);
    EXPECT_EQ(copy["gameData"], nlohmann::json::parse(record->ToJson()));
    std::filesystem::remove_all(cloud);

    // A store that is not this game's: named, and left as it was.
    const std::string other = MakeTempDir();
    const std::string text = "not a database, somebody else's file";
    std::ofstream(other + "/prefs.sqlite") << text;
    std::ostringstream out2, err2;
    // A strange store is not a failure of the state command: the exit code stays 0 and the error
    // stands inside the printed document, in place of the preferences.
    ASSERT_EQ(app::StateMain(other, out2, err2), 0);
    const nlohmann::json strange = nlohmann::json::parse(out2.str());
    EXPECT_NE(strange["preferences"]["error"].get<std::string>().find("not this game's"), std::string::npos);
    EXPECT_TRUE(strange["gameData"].is_null());
    const Outcome played = Program({"--data-dir", other, "--offline", "--quiet"});
    EXPECT_NE(played.err.find("stuntline: warning: Preference store " + other + "/prefs.sqlite cannot be used"),
              std::string::npos)
        << played.err;
    // Read only after both the state command and a whole session have met the file, so the
    // comparison covers the two of them.
    std::ifstream kept(other + "/prefs.sqlite");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text);
    std::filesystem::remove_all(other);

    std::ostringstream none, why;
    // A missing folder, unlike a strange store, gives exit code 2, and here the whole error text
    // is compared.
    EXPECT_EQ(app::StateMain(dataDir() + "/missing", none, why), 2);
    EXPECT_EQ(why.str(), "stuntline: error: " + dataDir() + "/missing: no such data folder\n");
}

TEST_F(ProgramTest, StateReadsTheCloudCopyFromTheFolderTheProfileNames) {
    const std::string cloud = MakeTempDir();
    // The sandbox profile is kept as it is except for the cloud folder, so that setting alone
    // decides where the copy goes.
    nlohmann::json profile = nlohmann::json::parse(std::ifstream(std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json"));
    profile["playServices"]["cloudFolder"] = cloud;
    const std::string profilePath = dataDir() + ".profile.json";
    std::ofstream(profilePath) << profile.dump();
    ASSERT_EQ(Program({"--data-dir", dataDir(), "--profile", profilePath, "--quiet"}).code, 0);
    ASSERT_TRUE(std::filesystem::is_regular_file(cloud + "/GameName.save"));

    const Outcome state = Program({"state", "--data-dir", dataDir(), "--profile", profilePath});
    ASSERT_EQ(state.code, 0) << state.err;
    const nlohmann::json doc = nlohmann::json::parse(state.out);
    EXPECT_EQ(doc["cloudCopy"]["folder"], cloud);
    EXPECT_EQ(doc["cloudCopy"]["present"], true);
    EXPECT_TRUE(doc["cloudCopy"]["gameData"].is_object()) << doc["cloudCopy"].dump(1);
    // Without the profile the copy is looked for beside the data folder, where there is none.
    const nlohmann::json beside = nlohmann::json::parse(Program({"state", "--data-dir", dataDir()}).out);
    EXPECT_EQ(beside["cloudCopy"]["folder"], app::CloudFolderBeside(dataDir()));
    // Written as "not true" so that false and null both pass.
    EXPECT_NE(beside["cloudCopy"]["present"], true);

    const Outcome missing = Program({"state", "--data-dir", dataDir(), "--profile", dataDir() + "/none.json"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("--profile"), std::string::npos) << missing.err;
    std::filesystem::remove_all(cloud);
    std::filesystem::remove(profilePath);
}

TEST_F(ProgramTest, ServeAnswersTheGraphStandInBesideTheConfiguration) {
    const int port = testing_support::ClosedPort();
    ASSERT_GT(port, 0);
    // The serving thread writes this and the test reads it only after join, so no lock is needed.
    Outcome served;
    std::thread serve([&] { served = Program({"serve", "--port", std::to_string(port)}); });
    httplib::Client client("127.0.0.1", port);
    auto askToken = [&client] {
        return client.Post("/graph/oauth/access_token", "client_id=stuntline-sandbox&user_id=1000001",
                           "application/x-www-form-urlencoded");
    };
    auto token = askToken();
    // The server comes up on its own thread, so the first requests may get no response at all. Up
    // to 400 tries with 10 ms between them allow about 4 seconds; any response ends the loop,
    // whatever its status, which is checked afterwards.
    for (int i = 0; i < 400 && !token; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token = askToken();
    }
    ASSERT_TRUE(token);
    EXPECT_EQ(token->status, 200) << token->body;
    const std::string accessToken = nlohmann::json::parse(token->body).value("access_token", "");
    const auto me = client.Get("/graph/me?fields=name", {{"Authorization", "Bearer " + accessToken}});
    ASSERT_TRUE(me);
    EXPECT_EQ(nlohmann::json::parse(me->body).value("name", ""), "Sam Rider");
    EXPECT_TRUE(client.Get("/CommonData.json"));
    // The serving thread takes its stop signal itself, as from Ctrl-C.
    pthread_kill(serve.native_handle(), SIGTERM);
    // Join returns only once Program has come back from serving. Here SIGTERM ends in exit code 0,
    // whereas a played session stopped by it exits with 143.
    serve.join();
    EXPECT_EQ(served.code, 0) << served.err;
}

}  // namespace
