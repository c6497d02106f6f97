#pragma once
// The play-services games client: player sign-in, leaderboard and achievement pages, score and
// achievement reports, and saved games kept in the player's cloud storage.
//
// Every callback of this client runs on the main loop, never inside the call that asked for it
// (at the earliest in the next frame), because the game changes its records and scene objects
// from them. A callback may never come (an authentication the player leaves open).
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the device has no play services. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/service_slot.h"

namespace engine {

// An opened saved game: its name and the moment its current content was saved (0: never).
struct SavedGameHandle {
    std::string name;
    std::int64_t lastModifiedMilliseconds = 0;
    std::uint64_t token = 0;  // the client's own reference to the opened copy
};

class PlayGamesClient : public ServiceSlot<PlayGamesClient> {
public:
    enum class DataSource { ReadCacheOrNetwork, ReadNetworkOnly };
    // What an open does when the cloud holds conflicting copies of a save.
    enum class ConflictResolutionStrategy { UseLongestPlaytime, UseOriginal, UseUnmerged, UseMostRecentlySaved };
    enum class SavedGameRequestStatus { Success, TimeoutError, AuthenticationError, BadInputError, InternalError };

    virtual ~PlayGamesClient() = default;

    // Installs the client configuration (default settings) and makes the client the active
    // social-services provider. Both are needed before Authenticate.
    virtual void InitializeInstance() = 0;
    virtual void SetDebugLogEnabled(bool enabled) = 0;
    virtual void Activate() = 0;

    // Signs the local player in (the sign-in sheet, or silently when remembered). `completed`
    // gets the outcome and a message ("" on success).
    virtual void Authenticate(std::function<void(bool isSuccess, const std::string& message)> completed) = 0;
    [[nodiscard]] virtual bool IsAuthenticated() = 0;
    virtual void SignOut() = 0;

    // Pages drawn by the play-services application over the game. Nothing when signed out.
    virtual void ShowLeaderboardUI() = 0;
    virtual void ShowAchievementsUI() = 0;

    // Posted in the background; `completed` tells whether the service took it.
    virtual void ReportScore(const std::string& leaderboardId, std::int64_t score, std::function<void(bool)> completed) = 0;
    virtual void ReportProgress(const std::string& achievementId, double progress, std::function<void(bool)> completed) = 0;
    virtual void IncrementAchievement(const std::string& achievementId, int steps, std::function<void(bool)> completed) = 0;

    // Opens the named saved game (creating it empty when there is none), resolving conflicting
    // copies by `strategy`.
    virtual void OpenWithAutomaticConflictResolution(
        const std::string& filename, DataSource source, ConflictResolutionStrategy strategy,
        std::function<void(SavedGameRequestStatus, const SavedGameHandle&)> completed) = 0;
    // The content of an opened save.
    virtual void ReadBinaryData(const SavedGameHandle& game,
                                std::function<void(SavedGameRequestStatus, const std::vector<std::uint8_t>&)> completed) = 0;
    // Replaces the content of an opened save. The metadata update is empty: no description,
    // cover image or play time.
    virtual void CommitUpdate(const SavedGameHandle& game, const std::vector<std::uint8_t>& data,
                              std::function<void(SavedGameRequestStatus, const SavedGameHandle&)> completed) = 0;
};

}  // namespace engine
