/*
 * Simulates a game-services account for sign-in, scores, achievements and saved games. A call
 * reads or changes state_ under mutex_, and where it takes a callback, the answer goes through
 * mailbox_ instead of being called directly. InitializeInstance and Activate must both have run
 * before Authenticate can succeed, and the score, achievement and saved-game calls succeed only
 * while signed in. Saved-game calls copy the behaviour and the sign-in state first, then do their
 * file work in a mailbox job that returns the answer to deliver. Opening settles which copy of a
 * save counts, and reading and committing then work on that one file.
 */
#include "sandbox/play_games.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/log.h"
#include "sandbox/analytics.h"

namespace sandbox {
namespace fs = std::filesystem;
namespace {

using Status = engine::PlayGamesClient::SavedGameRequestStatus;

// Milliseconds since the file clock's own epoch, which the standard leaves open, so the number
// serves for comparing files with each other. A time that cannot be read becomes 0.
std::int64_t ModifiedMilliseconds(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Saved-game names are the game's own, but they become file names here: only plain names.
bool UsableName(const std::string& name) {
    // Dots and slashes are refused below, so a name can neither leave the cloud folder nor contain
    // the ".conflict-" marker. A name of 100 characters passes, one of 101 does not.
    if (name.empty() || name.size() > 100) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Writes to a side file and renames it over the target, so a failed write leaves the earlier
// content in place. For "slot.save" the side file is "slot.save.writing", whose extension keeps it
// out of the conflict scan in OpenWithAutomaticConflictResolution.
bool WriteWhole(const fs::path& path, const std::vector<std::uint8_t>& data) {
    const fs::path temp = path.string() + ".writing";
    {
        // The inner scope closes the stream before the rename below, since some platforms refuse
        // to rename an open file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    return !ec;
}

}  // namespace

SandboxPlayGames::SandboxPlayGames(PlayGamesBehaviour behaviour) : behaviour_(std::move(behaviour)) {}
SandboxPlayGames::~SandboxPlayGames() = default;

// Does not take mutex_. Callers release the lock first, so file writing and logging do not hold up
// other threads that need the state.
void SandboxPlayGames::Record(const std::string& event, const std::string& detail) {
    engine::JsonValue line = engine::JsonValue::MakeObject();
    line.set("seq", ServiceEventLog::NextEventNumber());
    line.set("time", engine::DeviceClock::Now().ToString());
    line.set("backend", "playServices");
    line.set("event", event);
    if (!detail.empty()) line.set("detail", detail);
    ServiceEventLog::Append(ServiceEventLog::PathIn(engine::Application::persistentDataPath()), line);
    engine::Debug::Log("[service] play services: " + event + (detail.empty() ? "" : ": " + detail));
}

// Only joins the parts and does not check the name, so the read and commit jobs test UsableName
// before they touch the path.
std::string SandboxPlayGames::SavePath(const std::string& name) const {
    return (fs::path(behaviour_.cloudFolder) / (name + ".save")).string();
}

void SandboxPlayGames::InitializeInstance() {
    std::lock_guard lock(mutex_);
    state_.configured = true;
}

void SandboxPlayGames::SetDebugLogEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    state_.debugLog = enabled;
}

void SandboxPlayGames::Activate() {
    std::lock_guard lock(mutex_);
    state_.active = true;
}

// The attempt is counted even when it is refused. The signed-in state changes when the answer is
// delivered, not at the call, so IsAuthenticated keeps its earlier value until then.
void SandboxPlayGames::Authenticate(std::function<void(bool, const std::string&)> completed) {
    bool ready;
    {
        std::lock_guard lock(mutex_);
        ready = state_.configured && state_.active;
        ++state_.authentications;
    }
    // Sets the state before the callback runs, so a callback that asks IsAuthenticated sees the
    // new result. A failed attempt also ends an earlier sign-in. The lock is released before the
    // callback, which may call back into this object and would otherwise deadlock.
    auto finish = [this, completed](bool ok, std::string message) {
        {
            std::lock_guard lock(mutex_);
            state_.authenticated = ok;
        }
        Record(ok ? "signed-in" : "sign-in-failed", message);
        if (completed) completed(ok, message);
    };
    if (!ready) {
        mailbox_.Answer(0, [finish] { finish(false, "The client is not configured and active"); });
        return;
    }
    const std::string how = behaviour_.signIn;
    // Nothing is queued here; the callback rests in pendingSignIns_ until AnswerSignIn takes it.
    // Tokens grow, so the map's first entry is the sign-in that has waited longest.
    if (how == "wait") {
        std::lock_guard lock(mutex_);
        pendingSignIns_[nextToken_++] = completed;
        return;
    }
    // Any value other than "success", "cancel" or "wait" ends as a failure with failMessage.
    if (how == "success") mailbox_.Answer(behaviour_.answerDelay, [finish] { finish(true, ""); });
    else if (how == "cancel") mailbox_.Answer(behaviour_.answerDelay, [finish] { finish(false, "Authentication canceled"); });
    else mailbox_.Answer(behaviour_.answerDelay, [finish, m = behaviour_.failMessage] { finish(false, m); });
}

// Answers the longest-waiting sign-in, one per call, and returns false when none waits. Here the
// state changes at once, while the callback still goes through the mailbox.
bool SandboxPlayGames::AnswerSignIn(bool success, const std::string& message) {
    std::function<void(bool, const std::string&)> completed;
    {
        std::lock_guard lock(mutex_);
        if (pendingSignIns_.empty()) return false;
        completed = std::move(pendingSignIns_.begin()->second);
        pendingSignIns_.erase(pendingSignIns_.begin());
        state_.authenticated = success;
    }
    Record(success ? "signed-in" : "sign-in-failed", message);
    mailbox_.Answer(0, [completed, success, message] {
        if (completed) completed(success, message);
    });
    return true;
}

bool SandboxPlayGames::IsAuthenticated() {
    std::lock_guard lock(mutex_);
    return state_.authenticated;
}

void SandboxPlayGames::SignOut() {
    {
        std::lock_guard lock(mutex_);
        state_.authenticated = false;
    }
    Record("signed-out", "");
}

// Does nothing when signed out: no count, no event, no log line. ShowAchievementsUI follows the
// same rule.
void SandboxPlayGames::ShowLeaderboardUI() {
    {
        std::lock_guard lock(mutex_);
        if (!state_.authenticated) return;
        ++state_.leaderboardPagesShown;
    }
    Record("page-shown", "leaderboards");
    engine::Debug::Log("[device] play services: the leaderboards page is shown");
}

void SandboxPlayGames::ShowAchievementsUI() {
    {
        std::lock_guard lock(mutex_);
        if (!state_.authenticated) return;
        ++state_.achievementPagesShown;
    }
    Record("page-shown", "achievements");
    engine::Debug::Log("[device] play services: the achievements page is shown");
}

void SandboxPlayGames::ReportScore(const std::string& leaderboardId, std::int64_t score, std::function<void(bool)> completed) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        ok = state_.authenticated;
        if (ok) {
            // emplace inserts only when the leaderboard has no score yet; otherwise the higher one
            // stays. After 50, a report of 30 keeps 50 and a report of 80 makes it 80. The event
            // below logs the reported score, not the kept one.
            auto [it, fresh] = state_.scores.emplace(leaderboardId, score);
            if (!fresh) it->second = std::max(it->second, score);
        }
    }
    if (ok) Record("score", leaderboardId + " " + std::to_string(score));
    mailbox_.Answer(behaviour_.answerDelay, [completed, ok] {
        if (completed) completed(ok);
    });
}

void SandboxPlayGames::ReportProgress(const std::string& achievementId, double progress, std::function<void(bool)> completed) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        ok = state_.authenticated;
        if (ok) {
            // A new achievement starts at 0 through operator[]. With 40 kept, a report of 25
            // leaves 40 and a report of 130 is cut to 100.
            double& kept = state_.achievementProgress[achievementId];
            kept = std::clamp(std::max(kept, progress), 0.0, 100.0);
        }
    }
    if (ok) Record("achievement", achievementId + " " + std::to_string(progress));
    mailbox_.Answer(behaviour_.answerDelay, [completed, ok] {
        if (completed) completed(ok);
    });
}

void SandboxPlayGames::IncrementAchievement(const std::string& achievementId, int steps, std::function<void(bool)> completed) {
    bool ok;
    {
        std::lock_guard lock(mutex_);
        // Steps must be positive, because they are added to a running sum: 3 and then 4 give 7.
        // Zero or fewer is answered with false and leaves the sum alone.
        ok = state_.authenticated && steps > 0;
        if (ok) state_.achievementSteps[achievementId] += steps;
    }
    if (ok) Record("achievement-steps", achievementId + " +" + std::to_string(steps));
    mailbox_.Answer(behaviour_.answerDelay, [completed, ok] {
        if (completed) completed(ok);
    });
}

void SandboxPlayGames::OpenWithAutomaticConflictResolution(
    const std::string& filename, DataSource /*source*/, ConflictResolutionStrategy strategy,
    std::function<void(SavedGameRequestStatus, const engine::SavedGameHandle&)> completed) {
    // Sign-in state and behaviour are fixed at the call, so a sign-out or SetBehaviour before the
    // job runs does not alter this answer. IsAuthenticated locks mutex_ itself and must not be
    // called with it held.
    const bool signedIn = IsAuthenticated();
    const PlayGamesBehaviour b = behaviour_;
    const std::uint64_t token = nextToken_++;
    // The job does the file work and returns a second function that carries only the finished
    // result to the callback.
    mailbox_.Work(b.answerDelay, [b, filename, strategy, signedIn, token, completed]() -> std::function<void()> {
        auto answer = [completed](Status status, engine::SavedGameHandle handle) -> std::function<void()> {
            return [completed, status, handle] {
                if (completed) completed(status, handle);
            };
        };
        if (!signedIn) return answer(Status::AuthenticationError, {});
        if (b.failOpen || b.cloudFolder.empty()) return answer(Status::InternalError, {});
        if (!UsableName(filename)) return answer(Status::BadInputError, {});
        std::error_code ec;
        fs::create_directories(b.cloudFolder, ec);
        const fs::path main = fs::path(b.cloudFolder) / (filename + ".save");
        // The copies of this save: the main one and any conflicting ones.
        std::vector<fs::path> copies;
        // The main copy goes in first, so it is the front element that other strategies keep, and
        // it wins when times are equal.
        if (fs::exists(main, ec)) copies.push_back(main);
        for (const auto& entry : fs::directory_iterator(b.cloudFolder, ec)) {
            const std::string n = entry.path().filename().string();
            // rfind with position 0 tests for a prefix: "slot" takes "slot.conflict-2.save" but
            // not "slot2.conflict-1.save". Paths are gathered here and changed only after the
            // listing ends.
            if (n.rfind(filename + ".conflict-", 0) == 0 && entry.path().extension() == ".save") copies.push_back(entry.path());
        }
        if (copies.size() > 1) {
            fs::path keep = copies.front();
            if (strategy == ConflictResolutionStrategy::UseMostRecentlySaved) {
                for (const fs::path& c : copies)
                    if (ModifiedMilliseconds(c) > ModifiedMilliseconds(keep)) keep = c;
            }
            // The kept copy takes over the main name, replacing the older main file. With main at
            // 1000, conflict-1 at 3000 and conflict-2 at 2000, conflict-1 becomes main and
            // conflict-2 is removed.
            if (keep != main) fs::rename(keep, main, ec);
            for (const fs::path& c : copies)
                if (c != main && c != keep) fs::remove(c, ec);
        }
        // A save opened for the first time is created empty, so a following read succeeds with
        // zero bytes.
        if (!fs::exists(main, ec) && !WriteWhole(main, {})) return answer(Status::InternalError, {});
        // Built after the conflict is settled, so the time belongs to the content that was kept.
        engine::SavedGameHandle handle{filename, ModifiedMilliseconds(main), token};
        return answer(Status::Success, handle);
    });
}

void SandboxPlayGames::ReadBinaryData(const engine::SavedGameHandle& game,
                                      std::function<void(SavedGameRequestStatus, const std::vector<std::uint8_t>&)> completed) {
    const bool signedIn = IsAuthenticated();
    const PlayGamesBehaviour b = behaviour_;
    const std::string path = SavePath(game.name);
    mailbox_.Work(b.answerDelay, [b, path, signedIn, name = game.name, completed]() -> std::function<void()> {
        auto answer = [completed](Status status, std::vector<std::uint8_t> bytes) -> std::function<void()> {
            return [completed, status, bytes = std::move(bytes)] {
                if (completed) completed(status, bytes);
            };
        };
        if (!signedIn) return answer(Status::AuthenticationError, {});
        if (b.failRead || !UsableName(name)) return answer(Status::InternalError, {});
        std::error_code ec;
        // The size is checked before the content is loaded. A missing file fails here, and a file
        // of exactly maxSaveBytes still passes.
        const auto size = fs::file_size(path, ec);
        if (ec) return answer(Status::InternalError, {});
        if (size > b.maxSaveBytes) return answer(Status::InternalError, {});
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return answer(Status::Success, std::move(bytes));
    });
}

void SandboxPlayGames::CommitUpdate(const engine::SavedGameHandle& game, const std::vector<std::uint8_t>& data,
                                    std::function<void(SavedGameRequestStatus, const engine::SavedGameHandle&)> completed) {
    const bool signedIn = IsAuthenticated();
    const PlayGamesBehaviour b = behaviour_;
    const std::string path = SavePath(game.name);
    {
        std::lock_guard lock(mutex_);
        // Counts each call, including those that fail later in the job.
        ++state_.commits;
    }
    mailbox_.Work(b.answerDelay, [this, b, path, signedIn, game, data, completed]() -> std::function<void()> {
        Status status = Status::Success;
        std::string why;
        engine::SavedGameHandle after = game;
        // The first condition that holds decides the status and the reason. WriteWhole is itself
        // one of the conditions, so the file is touched only after the earlier checks have passed.
        // On failure the callback gets the handle with its old time.
        if (!signedIn) status = Status::AuthenticationError, why = "not signed in";
        else if (b.failCommit) status = Status::InternalError, why = "the service failed";
        else if (!UsableName(game.name)) status = Status::BadInputError, why = "not a saved-game name";
        else if (data.size() > b.maxSaveBytes) status = Status::InternalError, why = "larger than the service keeps";
        else if (!WriteWhole(path, data)) status = Status::InternalError, why = "the cloud folder cannot be written";
        else after.lastModifiedMilliseconds = ModifiedMilliseconds(path);
        // Said when the service has answered, as what happened: saved, or not and why.
        const std::string size = " (" + std::to_string(data.size()) + " bytes)";
        const std::string event = status == Status::Success ? "commit" : "commit-failed";
        // For example "slot1 (2048 bytes): not signed in", or without the last part after a
        // success.
        const std::string detail = game.name + size + (why.empty() ? "" : ": " + why);
        return [this, event, detail, completed, status, after] {
            Record(event, detail);
            if (completed) completed(status, after);
        };
    });
}

// Returns a copy made under the lock, so the caller can inspect it while other threads go on
// changing the original.
SandboxPlayGames::State SandboxPlayGames::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

void SandboxPlayGames::Flush() { mailbox_.Flush(); }

}  // namespace sandbox
