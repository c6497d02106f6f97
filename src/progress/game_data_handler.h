#pragma once
// Owner of the live local game data record and of its file. Lives on the "PluginManager"
// service object: wakes (registers, forgets any record), loads when it starts, and writes the
// record whenever the application goes to the background.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/serializer.h"
#include "progress/game_data.h"

class GameDataHandler : public engine::Component {
public:
    inline static engine::Ref<GameDataHandler> Instance;

    // The record; absent until the first load or creation.
    std::optional<::GameData> GameData;
    // This run found no readable record and made a new one; it stays set for the run (the
    // later loads read back that new record) until the cloud synchronisation has settled which
    // record is the player's.
    bool createdNewRecord = false;

    // Loads the record from the file, or creates a new one; either way the file is rewritten.
    void NoInternetLoadGameData();
    // The JSON text of the record stored at `filepath`; "" when there is no file. A file that
    // exists but holds no readable record is moved aside (kept, never deleted, logged as an
    // error) and also gives "", so the new record saved next cannot overwrite it.
    std::string getLocalGameData(const std::string& filepath);
    // Makes `record`, rebuilt from a JSON text (the cloud copy's or the local file's), the live
    // record; saves nothing. The text leaves out the private purchase list, which only the local
    // file carries, so the list of the record it replaces is kept.
    void Adopt(::GameData record);
    // Replaces the record with a new one whose lastBenfitGivenDate is empty; saves nothing.
    void InitGameData();
    // Writes `gameData` to `filePath` as a whole (a crash mid-save leaves the previous file),
    // unless the handler holds no record at all. Returns whether the file was written.
    bool SetLocalData(const std::string& filePath, const std::optional<::GameData>& gameData);
    // Makes an absent lastBenfitGivenDate empty, then saves the record to the local file.
    void CheckInItSave();

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool pause) override;

    // The most the file may hold: what the record reader accepts.
    static constexpr std::size_t kMaxFileBytes = engine::BinaryFormatter::kMaxStreamBytes;

private:
    // An unreadable file that could not be moved aside: never written over during this run.
    std::string protectedPath_;
    // The record last read by getLocalGameData, for what its JSON text does not carry.
    std::optional<::GameData> lastRead_;
};

// The live record; null while no handler runs or before the first load.
inline ::GameData* LoadedGameData() {
    if (!GameDataHandler::Instance || !GameDataHandler::Instance->GameData) return nullptr;
    return &*GameDataHandler::Instance->GameData;
}
