#include "services/google_play_games_handler.h"

#include <utility>

#include "platform/log.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "services/plugin_manager.h"

namespace {

engine::PlayGamesClient* Client() { return engine::PlayGamesClient::Installed(); }

bool Online() { return PluginManager::isInternetAvailable; }

// The saved game's bytes as ASCII text: what is not ASCII reads as '?'.
std::string AsciiText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes) text += b < 0x80 ? static_cast<char>(b) : '?';
    return text;
}

std::vector<std::uint8_t> AsciiBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size());
    for (unsigned char c : text) bytes.push_back(c < 0x80 ? c : static_cast<std::uint8_t>('?'));
    return bytes;
}

}  // namespace

void GooglePlayGamesHandler::Awake() {
    Instance = this;
    signInType = SignInType::NONE;
    isSignIn = false;
}

void GooglePlayGamesHandler::SignIn(SignInType type) {
    if (!Online()) {
        if (type != SignInType::NONE && PluginManager::Instance) PluginManager::Instance->ShowToast("Internet Not Available");
        return;
    }
    engine::PlayGamesClient* client = Client();
    if (!client) {
        engine::Debug::LogError("Play services are not on this device; the sign-in cannot start");
        if (type == SignInType::CLOUD_DATA) EndSynchronisation();
        return;
    }
    signInType = type;
    client->InitializeInstance();
    client->SetDebugLogEnabled(true);
    client->Activate();
    engine::Ref<GooglePlayGamesHandler> self(this);
    client->Authenticate([self](bool isSuccess, const std::string& message) {
        if (self) self->OnAuthenticated(isSuccess, message);
    });
}

void GooglePlayGamesHandler::OnAuthenticated(bool isSuccess, const std::string& message) {
    isSignIn = isSuccess;
    if (PluginManager::Instance) PluginManager::Instance->OnSignIn(isSuccess);
    engine::Debug::Log("Authentication::::" + std::string(isSuccess ? "True" : "False") + " " + message);
    if (!isSuccess) {
        // The purpose is dropped; a start-up waiting for the cloud goes on without it.
        if (signInType == SignInType::CLOUD_DATA) EndSynchronisation();
        return;
    }
    engine::PlayGamesClient* client = Client();
    switch (signInType) {
        case SignInType::LEADERBOARD:
            if (client) client->ShowLeaderboardUI();
            break;
        case SignInType::ACHEIVMENTS:
            if (client) client->ShowAchievementsUI();
            break;
        case SignInType::CLOUD_DATA:
            OpenSavedGames(kSavedGameName);
            engine::Debug::Log("Login Success");
            break;
        case SignInType::NONE: break;
    }
}

void GooglePlayGamesHandler::OpenSavedGames(const std::string& filename) {
    engine::PlayGamesClient* client = Client();
    if (!client) {
        EndSynchronisation();
        return;
    }
    engine::Ref<GooglePlayGamesHandler> self(this);
    client->OpenWithAutomaticConflictResolution(
        filename, engine::PlayGamesClient::DataSource::ReadCacheOrNetwork,
        engine::PlayGamesClient::ConflictResolutionStrategy::UseMostRecentlySaved,
        [self, client](engine::PlayGamesClient::SavedGameRequestStatus status, const engine::SavedGameHandle& handle) {
            if (!self) return;
            if (status != engine::PlayGamesClient::SavedGameRequestStatus::Success) {
                engine::Debug::LogWarning("The cloud save could not be opened; the local game data stays as it is");
                self->EndSynchronisation();
                return;
            }
            self->game = handle;
            self->savedGameClient = client;
            self->ReadSavedGame();
        });
}

void GooglePlayGamesHandler::ReadSavedGame() {
    engine::Ref<GooglePlayGamesHandler> self(this);
    savedGameClient->ReadBinaryData(
        *game, [self](engine::PlayGamesClient::SavedGameRequestStatus status, const std::vector<std::uint8_t>& data) {
            if (!self) return;
            if (status == engine::PlayGamesClient::SavedGameRequestStatus::Success) {
                GameDataHandler* local = GameDataHandler::Instance.get();
                std::string localText;
                // A record this run created for want of a file is no local copy yet: it must
                // not overwrite a cloud copy that a reinstall is meant to bring back.
                if (local && !local->createdNewRecord)
                    localText = local->getLocalGameData(GameConstants_Quorin::LocalGameDataPath());
                if (data.size() > kMaxCloudRecordBytes) {
                    engine::Debug::LogError("Cloud Data:::: " + std::to_string(data.size()) +
                                            " bytes is too large to be a game data record; the local record is kept and the "
                                            "cloud copy left alone");
                } else {
                    self->ChooseCloudOrLocal(AsciiText(data), localText);
                }
            } else {
                engine::Debug::LogWarning("The cloud save could not be read; the local game data stays as it is");
            }
            self->EndSynchronisation();
        });
}

void GooglePlayGamesHandler::ChooseCloudOrLocal(const std::string& cloud, const std::string& local) {
    GameDataHandler* handler = GameDataHandler::Instance.get();
    if (!handler) {
        engine::Debug::LogError("GooglePlayGamesHandler: no game data handler; nothing to synchronise");
        return;
    }
    if (cloud.empty() && local.empty()) {
        handler->InitGameData();
        handler->CheckInItSave();
        Upload();
        engine::Debug::Log("Local Data::::New Data");
        engine::Debug::Log("Cloud Data::::New Data");
    } else if (local.empty()) {
        std::optional<::GameData> record = ::GameData::FromJson(cloud);
        if (!record) {
            // Not a record: the local one stays, and so does the cloud copy (it is not ours to
            // overwrite with a new record).
            engine::Debug::LogError("Cloud Data:::: the cloud copy (" + std::to_string(cloud.size()) +
                                    " characters) is not a game data record; keeping the local record");
            return;
        }
        handler->Adopt(std::move(*record));
        handler->CheckInItSave();
        engine::Debug::Log("Cloud Data::::" + cloud);
    } else {
        std::optional<::GameData> record = ::GameData::FromJson(local);
        if (record) handler->Adopt(std::move(*record));
        handler->CheckInItSave();
        Upload();
        engine::Debug::Log("Local Data::::" + local);
        if (!cloud.empty()) engine::Debug::Log("Cloud Data::::" + cloud.substr(0, 4096));
    }
    handler->createdNewRecord = false;
}

void GooglePlayGamesHandler::Upload() {
    if (!savedGameClient || !game || !GameDataHandler::Instance || !GameDataHandler::Instance->GameData) return;
    // The completion is not looked at: a failed upload is made again by the next synchronisation.
    savedGameClient->CommitUpdate(*game, AsciiBytes(GameDataHandler::Instance->GameData->ToJson()), {});
}

void GooglePlayGamesHandler::EndSynchronisation() {
    isInitialized = true;
    if (auto handOver = std::exchange(handOver_, {})) handOver();
}

bool GooglePlayGamesHandler::SynchroniseForStartup(std::function<void()> handOver) {
    if (!Online() || !Client()) return false;
    handOver_ = std::move(handOver);
    SignIn(SignInType::CLOUD_DATA);
    return true;
}

void GooglePlayGamesHandler::ReportScore(const std::string& leaderboardID, std::int64_t score) {
    if (Online() && Client()) Client()->ReportScore(leaderboardID, score, {});
}

void GooglePlayGamesHandler::ReportProgress(const std::string& achievmentID, double progress) {
    if (Online() && Client()) Client()->ReportProgress(achievmentID, progress, {});
}

void GooglePlayGamesHandler::IncrementAchievement(const std::string& achievmentID, int steps) {
    if (Online() && Client()) Client()->IncrementAchievement(achievmentID, steps, {});
}

void GooglePlayGamesHandler::Logout() {
    if (Client()) Client()->SignOut();
    isSignIn = false;
    if (PluginManager::Instance) PluginManager::Instance->OnSignOut(false);
}
