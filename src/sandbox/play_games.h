#pragma once
// Stand-in for the play-services games client. The sign-in sheet answers as the profile says
// (success, cancelled, failure with a message, or never); the leaderboard and achievement pages
// are recorded as shown; scores and achievement progress are kept as the service keeps them
// (best score, highest progress, summed steps). Saved games are files in a cloud folder that
// lies outside the game's data folder, so deleting the data folder is a reinstall that keeps
// the cloud copy:
//
//   <cloud folder>/<name>.save                 the saved game's content
//   <cloud folder>/<name>.conflict-<n>.save    copies another device saved at the same time
//
// Opening resolves conflicting copies by the requested strategy; "most recently saved" keeps
// the copy written last (file modification time) and removes the others. File work runs on
// the library's own thread; every answer reaches the game on the main loop.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/play_games.h"
#include "sandbox/main_loop_mailbox.h"

namespace sandbox {

struct PlayGamesBehaviour {
    bool enabled = true;
    // The sign-in sheet: "success", "cancel", "fail" or "wait" (never answers).
    std::string signIn = "success";
    std::string failMessage = "Authentication failed";
    double answerDelay = 0.1;  // seconds until the sheet and the service answer
    std::string cloudFolder;   // empty: no cloud storage (saved-game calls fail)
    bool failOpen = false, failRead = false, failCommit = false;
    // The service's limit on a saved game's content.
    std::size_t maxSaveBytes = std::size_t{3} << 20;
    bool operator==(const PlayGamesBehaviour&) const = default;
};

class SandboxPlayGames final : public engine::PlayGamesClient {
public:
    struct State {
        bool configured = false, debugLog = false, active = false, authenticated = false;
        int authentications = 0;
        int leaderboardPagesShown = 0, achievementPagesShown = 0;
        std::map<std::string, std::int64_t> scores;         // best score per leaderboard
        std::map<std::string, double> achievementProgress;  // highest percent per achievement
        std::map<std::string, int> achievementSteps;        // summed steps per achievement
        int commits = 0;
    };

    explicit SandboxPlayGames(PlayGamesBehaviour behaviour = {});
    ~SandboxPlayGames() override;

    void InitializeInstance() override;
    void SetDebugLogEnabled(bool enabled) override;
    void Activate() override;
    void Authenticate(std::function<void(bool, const std::string&)> completed) override;
    bool IsAuthenticated() override;
    void SignOut() override;
    void ShowLeaderboardUI() override;
    void ShowAchievementsUI() override;
    void ReportScore(const std::string& leaderboardId, std::int64_t score, std::function<void(bool)> completed) override;
    void ReportProgress(const std::string& achievementId, double progress, std::function<void(bool)> completed) override;
    void IncrementAchievement(const std::string& achievementId, int steps, std::function<void(bool)> completed) override;
    void OpenWithAutomaticConflictResolution(
        const std::string& filename, DataSource source, ConflictResolutionStrategy strategy,
        std::function<void(SavedGameRequestStatus, const engine::SavedGameHandle&)> completed) override;
    void ReadBinaryData(const engine::SavedGameHandle& game,
                        std::function<void(SavedGameRequestStatus, const std::vector<std::uint8_t>&)> completed) override;
    void CommitUpdate(const engine::SavedGameHandle& game, const std::vector<std::uint8_t>& data,
                      std::function<void(SavedGameRequestStatus, const engine::SavedGameHandle&)> completed) override;

    // The player finishes a sign-in sheet left open ("wait"): true for success.
    bool AnswerSignIn(bool success, const std::string& message = {});
    // Where a saved game's content lies in the cloud folder.
    [[nodiscard]] std::string SavePath(const std::string& name) const;

    [[nodiscard]] State state();
    [[nodiscard]] PlayGamesBehaviour behaviour() const { return behaviour_; }
    void SetBehaviour(PlayGamesBehaviour behaviour) { behaviour_ = std::move(behaviour); }
    // Waits for the library's thread (file work) to catch up.
    void Flush();
    MainLoopMailbox& mailbox() { return mailbox_; }

private:
    void Record(const std::string& event, const std::string& detail);
    PlayGamesBehaviour behaviour_;
    std::mutex mutex_;
    State state_;
    std::map<std::uint64_t, std::function<void(bool, const std::string&)>> pendingSignIns_;
    std::uint64_t nextToken_ = 1;
    MainLoopMailbox mailbox_;
};

}  // namespace sandbox
