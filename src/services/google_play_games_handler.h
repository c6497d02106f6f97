#pragma once
// The game's link to the play-services games client: sign-in for a purpose (show the
// leaderboards, show the achievements, synchronise the local game data record with its cloud
// copy, or nothing more), score and achievement reports, sign-out. Lives on the "PluginManager"
// service object; the hub's facade is its only caller, and start-up asks it for the cloud
// synchronisation before the base scene hands over to the next scene.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"
#include "platform/play_games.h"
#include "platform/ref.h"
#include "progress/game_data.h"

class GooglePlayGamesHandler : public engine::Component {
public:
    enum class SignInType : std::int32_t { LEADERBOARD = 0, ACHEIVMENTS = 1, CLOUD_DATA = 2, NONE = 3 };

    inline static engine::Ref<GooglePlayGamesHandler> Instance;
    // The cloud save that mirrors the local game data record.
    static constexpr const char* kSavedGameName = "GameName";
    // A cloud copy larger than this is not a game data record (a record is a few hundred bytes).
    static constexpr std::size_t kMaxCloudRecordBytes = 64 * 1024;

    SignInType signInType = SignInType::NONE;            // purpose of the sign-in under way
    bool isSignIn = false;                               // the last sign-in succeeded, no sign-out since
    bool isInitialized = false;                          // the cloud synchronisation has ended
    std::optional<engine::SavedGameHandle> game;         // the opened cloud save
    engine::PlayGamesClient* savedGameClient = nullptr;  // the client that opened it

    void Awake() override;

    void Initialize(std::int32_t type) { SignIn(static_cast<SignInType>(type)); }
    void SignIn(SignInType type);
    void OpenSavedGames(const std::string& filename);
    // Posted only while the hub reports internet; the results are not looked at.
    void ReportScore(const std::string& leaderboardID, std::int64_t score);
    void ReportProgress(const std::string& achievmentID, double progress);
    void IncrementAchievement(const std::string& achievmentID, int steps);
    void Logout();

    // Start-up: signs in for the cloud synchronisation; `handOver` runs once when it ends
    // (after the choice, a failed open or read, or a failed sign-in). False (and `handOver`
    // not kept) when no synchronisation can start: no internet or no play services.
    bool SynchroniseForStartup(std::function<void()> handOver);

    // Picks between the cloud text and the local text (empty: none) as the synchronisation
    // does, and carries it out. Exposed for the synchronisation's callers and tests.
    void ChooseCloudOrLocal(const std::string& cloud, const std::string& local);

    // The cloud copy's content as the synchronisation reads it: ASCII text, '?' for every other
    // byte; nothing (and an error line) for a copy too large to be a game data record.
    [[nodiscard]] static std::optional<std::string> CloudText(const std::vector<std::uint8_t>& bytes);
    // The record a cloud text holds; nothing when the text is not a game data record.
    [[nodiscard]] static std::optional<::GameData> DecodeCloudRecord(std::string_view cloud);
    // What an upload writes for a record: its JSON text as ASCII bytes.
    [[nodiscard]] static std::vector<std::uint8_t> EncodeCloudRecord(const ::GameData& record);

private:
    void OnAuthenticated(bool isSuccess, const std::string& message);
    void ReadSavedGame();
    void Upload();
    void EndSynchronisation();
    std::function<void()> handOver_;
};
