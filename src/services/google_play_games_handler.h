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

    // Start-up went on without waiting any longer (its time limit): from now on the live record
    // is the player's, and a cloud answer is late (below).
    void StartupWentOn() { startupWentOn_ = true; }

    // Picks between the cloud text and the local text (empty: none) as the synchronisation
    // does, and carries it out. Whichever copy is kept, what the player owns in either (see
    // KeepOwnershipOf) stays owned; a cloud text that is not a record is no source, and a local
    // record replaces it. Exposed for the synchronisation's callers and tests.
    void ChooseCloudOrLocal(const std::string& cloud, const std::string& local);
    // A cloud answer that comes after start-up went on: the live record may have changed since
    // (a purchase in the menu), so nothing in it is replaced. Only what the cloud copy owns and
    // the live record does not is added (and saved); the cloud copy is left for the next
    // start's synchronisation, which uploads the record with everything owned.
    void TakeLateCloudAnswer(const std::optional<std::string>& cloud);

    // Ownership is merged, never lost: the advert removal, the promo code and the rating that
    // `other` holds are set in `record` too, and so is a subscription `other` holds while `record`
    // holds none (its tier, expiry dates and the later of each benefit date). True when `record`
    // changed. (The private purchase list lives only in the local file and is kept by
    // GameDataHandler::Adopt; the store's start, after the synchronisation, clears a subscription
    // it no longer reports as live.)
    static bool KeepOwnershipOf(const ::GameData& other, ::GameData& record);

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
    // The choice, with the cloud copy as a record (none: empty or not usable) and whether there
    // was a copy at all; `cloudText` only for the log.
    void Choose(std::optional<::GameData> cloudRecord, bool cloudPresent, const std::string& cloudText, const std::string& local);
    std::function<void()> handOver_;
    bool startupWentOn_ = false;
};
