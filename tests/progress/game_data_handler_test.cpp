// GameDataHandler in a running application: when the record is loaded, created and saved,
// and what happens to a file that holds no readable record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/mono/game_data_samples.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/serializer.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "test_support.h"

using engine::BinaryFormatter;
using engine::Bytes;
using engine::File;
using engine::GameObject;
namespace samples = game_data_samples;

namespace {

// Reads the file without going through the handler, to see what is really on disk. A missing file,
// bytes that do not decode and an object that is not this record all give nullopt.
std::optional<GameData> ReadRecordFile(const std::string& path) {
    auto bytes = File::ReadAllBytes(path);
    if (!bytes) return std::nullopt;
    auto object = BinaryFormatter::Deserialize(*bytes);
    if (!object) return std::nullopt;
    return GameData::FromSerialObject(*object);
}

// The record the handler makes when there is nothing to load. It differs from a default GameData
// in one field: the benefit date is an empty text and not absent.
GameData NewRecord() {
    GameData d;
    d.lastBenfitGivenDate = "";
    return d;
}

// Each test first prepares files in dataDir(), then starts a run and steps frames. The handler
// does its loading in the first frame, so files must be in place before that.
class GameDataHandlerTest : public testing_support::RunTest {
protected:
    // A run whose start-up scene holds the service object with the handler.
    void StartWithHandler(engine::RunOptions options = {}) {
        StartRun([] { GameObject::Create("PluginManager")->AddComponent<GameDataHandler>(); }, std::move(options));
    }
    std::string FilePath() const { return dataDir() + "/GameData.dat"; }
    // Dereferences Instance, so it may be used only after StartWithHandler.
    GameDataHandler& handler() { return *GameDataHandler::Instance; }
};

}  // namespace

TEST_F(GameDataHandlerTest, FirstStartCreatesTheFileWithANewRecord) {
    StartWithHandler();
    ASSERT_TRUE(GameDataHandler::Instance);
    EXPECT_EQ(GameConstants_Quorin::LocalGameDataPath(), FilePath());
    EXPECT_FALSE(handler().GameData.has_value()) << "nothing is loaded before Start";
    EXPECT_FALSE(File::Exists(FilePath()));

    // The first frame runs Start, which finds no file, makes a new record and saves it.
    Frames(1);
    ASSERT_TRUE(handler().GameData.has_value());
    EXPECT_EQ(*handler().GameData, NewRecord());
    EXPECT_EQ(ReadRecordFile(FilePath()), NewRecord());
    // A save goes through a .tmp file beside the real one; a leftover would mean the last step did
    // not happen.
    EXPECT_FALSE(File::Exists(FilePath() + ".tmp"));
}

TEST_F(GameDataHandlerTest, AnAbsentBenefitDateReadsBackEmptyAndIsSavedAtOnce) {
    engine::SerialObject stored = samples::Empty();
    stored.members[2].value = true;  // isRated, to recognise the record
    // Index 8 is lastBenfitGivenDate. If the sample already held an empty text there, the checks
    // below would pass without the handler changing anything.
    ASSERT_FALSE(std::get<std::optional<std::string>>(stored.members[8].value).has_value());
    ASSERT_TRUE(File::WriteAllBytes(FilePath(), BinaryFormatter::Serialize(stored)));

    StartWithHandler();
    Frames(1);
    ASSERT_TRUE(handler().GameData.has_value());
    EXPECT_TRUE(handler().GameData->isRated);
    EXPECT_EQ(handler().GameData->lastBenfitGivenDate, "");
    // No pause or other save point has come since the start, so the empty date on disk was written
    // by the load itself.
    auto onDisk = ReadRecordFile(FilePath());
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_TRUE(onDisk->isRated);
    EXPECT_EQ(onDisk->lastBenfitGivenDate, "");
}

TEST_F(GameDataHandlerTest, LoadingTwiceLeavesTheSameRecordAndFile) {
    ASSERT_TRUE(File::WriteAllBytes(FilePath(), samples::Fixture("GameData_rich.dat")));
    StartWithHandler();
    Frames(1);
    ASSERT_TRUE(handler().GameData.has_value());
    // A copy, because the second load replaces the handler's record.
    const GameData first = *handler().GameData;
    EXPECT_TRUE(first.NoadsPurchased);
    // 150 letters and a two-byte é make 152 bytes, too long for a one-byte length prefix, which
    // ends at 127.
    EXPECT_EQ(first.PlatinumlastBenfitGivenDate, std::string(150, 'x') + "é");
    EXPECT_EQ(first.miniMoregames->size(), 5u);
    EXPECT_EQ(first.miniMoregamesVersion, -123456);
    // Taken after the first load and not from the fixture: loading turns absent texts into empty
    // ones and saves them, so the file may already differ from the fixture. The second load must
    // change nothing more.
    const auto firstBytes = File::ReadAllBytes(FilePath());

    handler().NoInternetLoadGameData();
    EXPECT_EQ(*handler().GameData, first);
    EXPECT_EQ(File::ReadAllBytes(FilePath()), firstBytes);
}

TEST_F(GameDataHandlerTest, ThePrivatePurchaseListSurvivesLoadsAndSaves) {
    // The load goes through the JSON text, which does not carry the private list.
    ASSERT_TRUE(File::WriteAllBytes(FilePath(), samples::Fixture("GameData_rich.dat")));
    const auto inFile = GameData::FromSerialObject(samples::Rich());
    ASSERT_TRUE(inFile.has_value());
    // The text turns absent texts and lists into empty ones; the private list must stay as well.
    auto stored = GameData::FromJson(inFile->ToJson());
    ASSERT_TRUE(stored.has_value());
    // Builds the expected record the way a load does: the trip through the text loses the private
    // list, and this puts it back from the record that was read.
    stored->KeepPrivateListOf(*inFile);
    // If both were equal, the sample would have no private list to lose and the test would prove
    // nothing.
    ASSERT_NE(stored, GameData::FromJson(inFile->ToJson())) << "the sample holds a private list";
    StartWithHandler();
    Frames(1);
    EXPECT_EQ(handler().GameData, stored);
    EXPECT_EQ(ReadRecordFile(FilePath()), stored) << "after the start";

    handler().NoInternetLoadGameData();
    // Going to the background writes the record from memory, so the list has to survive in the
    // handler as well as in the file.
    world().SetApplicationPaused(true);
    Frames(1);
    EXPECT_EQ(ReadRecordFile(FilePath()), stored) << "after a second load and a save";
}

TEST_F(GameDataHandlerTest, AnOversizedFileIsRefusedWithoutReadingIt) {
    // Sparse: 200 MB long, no disk taken; read whole, it would also take 200 MB of memory.
    constexpr std::uintmax_t kSize = std::uintmax_t{200} << 20;
    { std::ofstream(FilePath(), std::ios::binary) << "\0"; }
    // The stream above is closed at the end of its own block, before the file is stretched.
    std::filesystem::resize_file(FilePath(), kSize);
    std::string error;
    // Checks the size limit directly first. The same reason has to show up in the log once the
    // handler has met the file.
    EXPECT_FALSE(File::ReadAllBytes(FilePath(), GameDataHandler::kMaxFileBytes, &error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;

    StartWithHandler();
    Frames(1);
    EXPECT_EQ(*handler().GameData, NewRecord());
    // The full size under the new name shows that the file was moved and not cut or rewritten.
    EXPECT_EQ(std::filesystem::file_size(FilePath() + ".unreadable-1"), kSize) << "kept, set aside";
    EXPECT_TRUE(engine::LogBook::Contains("longer than"));
}

TEST_F(GameDataHandlerTest, GoingToTheBackgroundSavesAndComingBackDoesNot) {
    StartWithHandler();
    Frames(1);
    handler().GameData->NoadsPurchased = true;
    Frames(2);
    EXPECT_FALSE(ReadRecordFile(FilePath())->NoadsPurchased) << "changes reach the file only at save points";

    world().SetApplicationPaused(true);
    Frames(1);
    EXPECT_TRUE(ReadRecordFile(FilePath())->NoadsPurchased);

    // Changes the record after the save, so a save on coming back would show as different bytes.
    handler().GameData->isRated = true;
    const auto saved = File::ReadAllBytes(FilePath());
    world().SetApplicationPaused(false);
    Frames(1);
    EXPECT_EQ(File::ReadAllBytes(FilePath()), saved);
}

TEST_F(GameDataHandlerTest, NothingIsSavedWhileThereIsNoRecord) {
    // No frame is run here, so Start has not happened and the handler holds no record. The calls
    // below must then leave the disk alone.
    StartWithHandler();
    // Refused although a record is passed in: what counts is that the handler has none of its own
    // yet.
    EXPECT_FALSE(handler().SetLocalData(FilePath(), NewRecord()));
    handler().CheckInItSave();
    handler().OnApplicationPause(true);
    EXPECT_FALSE(File::Exists(FilePath()));

    handler().InitGameData();
    EXPECT_EQ(*handler().GameData, NewRecord());
    EXPECT_FALSE(File::Exists(FilePath())) << "a new record alone is not saved";
}

TEST_F(GameDataHandlerTest, AnUnreadableFileIsMovedAsideAndKept) {
    // A well-formed stream that decodes without error; it is refused later, when the object is
    // turned into a GameData.
    engine::SerialObject otherClass = samples::Rich();
    otherClass.className = "SaveData";
    const Bytes rich = samples::Fixture("GameData_rich.dat");
    struct Case {
        const char* what;
        Bytes bytes;
        bool earlierAside;  // a file set aside by an earlier run is already there
    };
    const Case cases[] = {
        {"text", Bytes{'{', '"', 'x', '"', '}'}, false},
        {"empty file", Bytes{}, false},
        {"cut short", Bytes(rich.begin(), rich.begin() + static_cast<long>(rich.size() / 2)), true},
        {"another class", BinaryFormatter::Serialize(otherClass), false},
    };
    for (const auto& c : cases) {
        // Matches names that begin with GameData.dat, which takes in the .unreadable files as
        // well. One left by the case before would push the expected number from 1 to 2.
        for (const auto& entry : std::filesystem::directory_iterator(dataDir()))
            if (entry.path().filename().string().rfind("GameData.dat", 0) == 0) std::filesystem::remove(entry.path());
        ASSERT_TRUE(File::WriteAllBytes(FilePath(), c.bytes));
        const Bytes earlier{'o', 'l', 'd'};
        if (c.earlierAside) {
            ASSERT_TRUE(File::WriteAllBytes(FilePath() + ".unreadable-1", earlier));
        }
        // The first free number is used, so a file set aside earlier is kept beside the new one.
        const std::string aside = FilePath() + (c.earlierAside ? ".unreadable-2" : ".unreadable-1");
        // Otherwise an entry logged for an earlier case could satisfy the search below.
        engine::LogBook::Clear();

        StartWithHandler();
        Frames(1);
        EXPECT_EQ(File::ReadAllBytes(aside), c.bytes) << c.what;
        if (c.earlierAside) {
            EXPECT_EQ(File::ReadAllBytes(FilePath() + ".unreadable-1"), earlier) << c.what;
        }
        EXPECT_EQ(ReadRecordFile(FilePath()), NewRecord()) << c.what;
        EXPECT_EQ(*handler().GameData, NewRecord()) << c.what;
        bool logged = false;
        // One error entry has to name both the file and the place it went to. The space after
        // FilePath() matters: the new name begins with the old one, so without the space the new
        // name alone would match both searches.
        for (const auto& e : engine::LogBook::Entries())
            logged |= e.level == engine::LogLevel::Error && e.text.find(FilePath() + " ") != std::string::npos &&
                      e.text.find(aside) != std::string::npos;
        EXPECT_TRUE(logged) << c.what;
    }
}

TEST_F(GameDataHandlerTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverWrittenOver) {
    const Bytes garbage{'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd'};
    ASSERT_TRUE(File::WriteAllBytes(FilePath(), garbage));
    // The set-aside name is taken by a folder with something in it, so the rename fails.
    std::filesystem::create_directories(FilePath() + ".unreadable-1/kept");
    StartWithHandler();
    Frames(1);
    EXPECT_EQ(File::ReadAllBytes(FilePath()), garbage);
    EXPECT_TRUE(engine::LogBook::Contains("it will not be written over"));
    ASSERT_TRUE(handler().GameData.has_value()) << "the game runs on with a new record in memory";
    // There is a record in memory now, so this save is not held back for lack of one. The handler
    // has to remember that the file on disk must stay.
    world().SetApplicationPaused(true);
    Frames(1);
    EXPECT_EQ(File::ReadAllBytes(FilePath()), garbage) << "nor by the save on going to the background";
}

TEST_F(GameDataHandlerTest, AFailedSaveLeavesThePreviousFileWhole) {
    StartWithHandler();
    Frames(1);
    const auto before = File::ReadAllBytes(FilePath());
    ASSERT_TRUE(before.has_value());
    // The save's temporary file cannot be created, so the save fails part way.
    std::filesystem::create_directory(FilePath() + ".tmp");
    engine::LogBook::Clear();
    // Makes the record differ from the file, so unchanged bytes prove that nothing was written.
    handler().GameData->NoadsPurchased = true;
    EXPECT_FALSE(handler().SetLocalData(FilePath(), handler().GameData));
    EXPECT_EQ(File::ReadAllBytes(FilePath()), before);
    EXPECT_TRUE(engine::LogBook::Contains("Could not write " + FilePath()));
    std::filesystem::remove(FilePath() + ".tmp");
}

TEST_F(GameDataHandlerTest, EachRunUsesItsOwnDataFolder) {
    StartWithHandler();
    Frames(1);
    EXPECT_TRUE(File::Exists(FilePath()));

    // The second start begins a new run in the same test. FilePath() still points to the first
    // folder, so the checks below spell out the new path.
    const std::string other = testing_support::MakeTempDir();
    engine::RunOptions options;
    options.dataDir = other;
    StartWithHandler(options);
    EXPECT_EQ(GameConstants_Quorin::LocalGameDataPath(), other + "/GameData.dat");
    Frames(1);
    EXPECT_TRUE(File::Exists(other + "/GameData.dat"));
    // This folder was made by the test itself, so the test removes it.
    std::filesystem::remove_all(other);
}
