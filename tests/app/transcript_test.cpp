// The transcript: which lines show, in what order, and in which form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/transcript.h"
#include "platform/log.h"
#include "test_support.h"

namespace {

using app::LineKind;
using app::Transcript;
using TranscriptInAGame = testing_support::RunTest;

// Lines reach the transcript by direct calls and, once CaptureLog has run, from the engine's log;
// text goes to one stream and errors to another. Lines logged by worker threads and the summary
// are held back until Close, which also ends the capture. The tests compare the complete output,
// so an extra, missing or misplaced line fails them.
TEST(TranscriptTest, TheGamesLogIsShownOnlyWhenVerboseAndTheProgramsErrorsGoApart) {
    for (const bool verbose : {false, true}) {
        std::ostringstream out, err;
        {
            Transcript t(out, err, {.verbose = verbose});
            t.CaptureLog();
            t.Add(LineKind::Data, "/data");
            // Without a bracketed tag this counts as the game's own log and needs verbose. The two
            // tagged lines after it show in both modes, with the brackets dropped and the warning
            // level written out.
            engine::Debug::LogError("CalllllleeeD");
            engine::Debug::Log("[device] open address https://example.test/");
            engine::Debug::LogWarning("[service] push: already started; a second start is ignored");
            t.Error("--profile /tmp: is a folder, not a profile file");
            t.Close();
            engine::Debug::LogError("after the end");  // no longer captured
        }
        std::string expected = "[data] /data\n";
        if (verbose) expected += "log error: CalllllleeeD\n";
        expected +=
            "device open address https://example.test/\n"
            "service warning push: already started; a second start is ignored\n";
        EXPECT_EQ(out.str(), expected) << verbose;
        EXPECT_EQ(err.str(), "stuntline: error: --profile /tmp: is a folder, not a profile file\n");
    }
}

// Start-up's set-up lines show only when verbose, a scene-bound one only in its scene, and a line
// from a worker thread (held until the end) is judged like the others.
TEST_F(TranscriptInAGame, StartUpChatterIsShownOnlyWhenVerbose) {
    StartRun();  // lines in a scene are stamped with the game's time
    for (const bool verbose : {false, true}) {
        std::ostringstream out, err;
        {
            Transcript t(out, err, {.verbose = verbose});
            // Registered ahead of the capture so that the first logged line is already judged. The
            // text need not be the whole message: this entry also hides the longer line that ends
            // in an advert id.
            t.Chatter("AdMob starting");
            t.Chatter("push: registration registered");
            t.Chatter("play services: signed-in", "BaseScene");
            t.CaptureLog();
            t.Scene("BaseScene");
            engine::Debug::Log("[device] AdMob starting for ca-app-pub-0000");
            engine::Debug::Log("[service] play services: signed-in");
            // Joined at once, so the line is certainly logged while BaseScene is current. Being
            // held until Close, it still prints last and carries the Menu stamp.
            std::thread([] { engine::Debug::Log("[service] push: registration registered"); }).join();
            t.Scene("Menu");
            // The same text as in BaseScene, but its entry is bound to that scene, so here it
            // shows even when not verbose.
            engine::Debug::Log("[service] play services: signed-in");
            t.Close();
        }
        std::string expected = "[scene] BaseScene\n";
        if (verbose)
            expected +=
                "[BaseScene   0.00s] device AdMob starting for ca-app-pub-0000\n"
                "[BaseScene   0.00s] service play services: signed-in\n";
        expected += "[scene] Menu\n[Menu   0.00s] service play services: signed-in\n";
        if (verbose) expected += "[Menu   0.00s] service push: registration registered\n";
        EXPECT_EQ(out.str(), expected) << verbose;
    }
}

TEST(TranscriptTest, LinesFromOtherThreadsComeBeforeTheSummaryInAFixedOrder) {
    std::ostringstream out, err;
    Transcript t(out, err, {});
    // Capturing has to begin before the workers start, or their first lines could be missed.
    t.CaptureLog();
    // Two workers whose lines interleave differently from run to run.
    std::thread a([] {
        engine::Debug::Log("[service] push: registration registered");
        engine::Debug::Log("[service] push: registration failed");
    });
    std::thread b([] {
        engine::Debug::Log("[service] game-analytics: Level_Completed (sent)");
        engine::Debug::Log("[device] toast: 100 Cash Added Successfully");
    });
    a.join();
    b.join();
    // Given before the pilot and toast lines yet printed after them, because only the latest
    // summary is kept and it is written at the close.
    t.Summary("session over: first");
    t.Pilot("tap PlayButton");
    t.Toast("100 Cash Added Successfully");
    // This works although the worker has already logged the toast, since that line is still held.
    // The text has to be given in its raw form, with the tag.
    t.AlreadyReported("[device] toast: 100 Cash Added Successfully");  // printed once, from the device's list
    t.Summary("session over: cash 1700");                              // the later summary replaces the earlier
    t.Close();
    // The game-analytics line comes before the push lines whichever thread ran first. The two push
    // lines keep the order they were logged in; sorting by full text would put failed before
    // registered.
    EXPECT_EQ(out.str(),
              "tap PlayButton\n"
              "toast \"100 Cash Added Successfully\"\n"
              "service game-analytics: Level_Completed (sent)\n"
              "service push: registration registered\n"
              "service push: registration failed\n"
              "session over: cash 1700\n");
}

TEST(TranscriptTest, JsonLinesCarryTimeSceneKindTextAndFields) {
    std::ostringstream out, err;
    Transcript t(out, err, {.json = true, .quiet = true});
    t.Device("share sheet", "com.whatsapp: hello", {{"package", "com.whatsapp"}, {"installed", true}});  // quiet: hidden
    t.Status("at 1.5 0 2", {{"speed", 12.5}, {"buttons", std::int64_t{3}}});
    // The byte 0xFF cannot occur in UTF-8, so it must become the replacement character U+FFFD,
    // bytes EF BF BD, for the line to be valid JSON. The space after the escape matters: a
    // following b would be read as another hex digit.
    t.Toast("bad \xff byte");
    t.Error("cannot go on");
    // Read without a Close, so JSON lines have to be written as they are added.
    std::istringstream lines(out.str());
    std::vector<nlohmann::json> parsed;
    for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
    // Four calls give three lines, as quiet drops the device one. The error appears twice over: as
    // JSON here and as plain text on the error stream.
    ASSERT_EQ(parsed.size(), 3u) << out.str();
    // No scene was entered, hence time zero and an empty scene name. The line break inside the raw
    // string is plain JSON whitespace.
    EXPECT_EQ(parsed[0], nlohmann::json::parse(R"({"time":0.0,"scene":"","kind":"status","text":"at 1.5 0 2",
                                                  "fields":{"speed":12.5,"buttons":3}})"));
    EXPECT_EQ(parsed[1]["text"], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(parsed[2]["kind"], "error");
    EXPECT_EQ(err.str(), "stuntline: error: cannot go on\n");
}

}  // namespace
