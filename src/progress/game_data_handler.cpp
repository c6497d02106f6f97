/*
 * Loads the local game data record at start, keeps it as the live record and writes it back after
 * loading and whenever the application pauses. Loading goes from file bytes to a serial object, to
 * a record, to JSON text and back to a record; lastRead_ carries the private purchase list past
 * the text step. A file that can't be read is moved aside, or, if the move fails, its path is
 * protected from later saves.
 */
#include "progress/game_data_handler.h"

#include <utility>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/serializer.h"
#include "progress/game_constants.h"

namespace {

// The first free "<path>.unreadable-<n>", so earlier set-aside files are never replaced.
std::string AsidePath(const std::string& path) {
    for (int n = 1;; ++n) {
        std::string candidate = path + ".unreadable-" + std::to_string(n);
        if (!engine::File::Exists(candidate)) return candidate;
    }
}

}  // namespace

// Leaves no live record until Start loads one; a pause in between saves nothing, because
// SetLocalData refuses without it.
void GameDataHandler::Awake() {
    Instance = this;
    GameData.reset();
    createdNewRecord = false;
}

void GameDataHandler::Start() { NoInternetLoadGameData(); }

void GameDataHandler::OnApplicationPause(bool pause) {
    if (pause) SetLocalData(GameConstants_Quorin::LocalGameDataPath(), GameData);
}

void GameDataHandler::NoInternetLoadGameData() {
    // Empty text stands for both a missing file and an unreadable one; either way a new record is
    // begun.
    const std::string json = getLocalGameData(GameConstants_Quorin::LocalGameDataPath());
    if (json.empty()) {
        createdNewRecord = true;
        // Must come before the save, which needs a live record.
        InitGameData();
        SetLocalData(GameConstants_Quorin::LocalGameDataPath(), GameData);
        return;
    }
    // The text came from our own record a moment ago, so it always parses.
    GameData = ::GameData::FromJson(json).value_or(::GameData{});
    // The private purchase list is not part of the text; without this every start would drop it.
    if (lastRead_) GameData->KeepPrivateListOf(*lastRead_);
    CheckInItSave();
}

std::string GameDataHandler::getLocalGameData(const std::string& filepath) {
    // Cleared first so that a failed read cannot leave an earlier file's purchase list to be
    // carried into a new record.
    lastRead_.reset();
    if (!engine::File::Exists(filepath)) return "";
    std::string error;
    std::optional<::GameData> record;
    // Each stage runs only if the one before it succeeded, and all share `error`, so the log below
    // gives the reason from the stage that failed.
    if (auto bytes = engine::File::ReadAllBytes(filepath, kMaxFileBytes, &error)) {
        if (auto object = engine::BinaryFormatter::Deserialize(*bytes, &error))
            record = ::GameData::FromSerialObject(*object, &error);
    }
    if (record) {
        lastRead_ = record;
        return record->ToJson();
    }

    // Treated as absent, but kept: it may hold the player's purchase record.
    const std::string aside = AsidePath(filepath);
    if (engine::File::Move(filepath, aside)) {
        engine::Debug::LogError("GameData: " + filepath + " is not a readable game data record (" + error + "); moved it to " +
                                aside + " and starting a new record");
    } else {
        engine::Debug::LogError("GameData: " + filepath + " is not a readable game data record (" + error +
                                ") and could not be moved to " + aside + "; it will not be written over");
        protectedPath_ = filepath;
    }
    return "";
}

// The incoming record's own purchase list is replaced: the live record's list comes first, then
// the one last read from the file. Inside this class plain GameData is the member, so the type is
// written ::GameData.
void GameDataHandler::Adopt(::GameData record) {
    if (GameData) record.KeepPrivateListOf(*GameData);
    else if (lastRead_) record.KeepPrivateListOf(*lastRead_);
    GameData = std::move(record);
}

void GameDataHandler::InitGameData() {
    GameData.emplace();
    GameData->lastBenfitGivenDate = "";
}

bool GameDataHandler::SetLocalData(const std::string& filePath, const std::optional<::GameData>& gameData) {
    if (!GameData || !gameData) return false;
    if (!protectedPath_.empty() && filePath == protectedPath_) {
        engine::Debug::LogError("GameData: not saving over the unreadable " + filePath);
        return false;
    }
    return engine::File::WriteAllBytes(filePath, engine::BinaryFormatter::Serialize(gameData->ToSerialObject()));
}

// Runs after each successful load and writes the record straight back, so the file then holds ""
// where the JSON step replaced absent texts.
void GameDataHandler::CheckInItSave() {
    if (!GameData) return;
    if (!GameData->lastBenfitGivenDate) GameData->lastBenfitGivenDate = "";
    SetLocalData(GameConstants_Quorin::LocalGameDataPath(), GameData);
}
