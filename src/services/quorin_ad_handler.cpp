#include "services/quorin_ad_handler.h"

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/web.h"
#include "progress/game_data_handler.h"
#include "progress/pref_keys.h"
#include "services/cross_promotion.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"

namespace {

bool PortraitGame() { return PluginManager::Instance && PluginManager::Instance->isPotraitGame; }

}  // namespace

void QuorinAdHandler_Quorin::Awake() {
    Instance = this;
    DownloadMiniGamesTask::RemoveStagedLeftovers();
}

std::string QuorinAdHandler_Quorin::QuorinAdPath() { return engine::Application::persistentDataPath() + "/quorin_ad.jpg"; }

engine::Coroutine QuorinAdHandler_Quorin::Initialize() {
    const ::CommonData* common = LoadedCommonData();
    if (!common) {
        // Nothing to advertise without the common document; start-up must still go on.
        isIntialized = true;
        if (PluginManager::Instance) PluginManager::Instance->OnQuorinAdLoaded();
        co_return;
    }

    // Without a game data record the downloaded list could not be recorded: no refresh.
    const bool haveGameData = GameDataHandler::Instance && GameDataHandler::Instance->GameData;
    if (PluginManager::isInternetAvailable && haveGameData &&
        common->MiniMoreGames.version != GameDataHandler::Instance->GameData->miniMoregamesVersion)
        DownloadMiniMoreGames();

    const ::Quorin& ad = common->MenuAd.QuorinAd;
    if (engine::PlayerPrefs::GetString(PrefKeys::previous_pkg) == ad.PackageName &&
        engine::PlayerPrefs::HasKey(PrefKeys::last_download_time)) {
        const auto stored = engine::DateTime::Parse(engine::PlayerPrefs::GetString(PrefKeys::last_download_time));
        if (stored && (engine::DeviceClock::Now().Date() - *stored).Days() < 1) {
            isIntialized = true;
            if (PluginManager::Instance) PluginManager::Instance->OnQuorinAdLoaded();
            co_return;
        }
    }

    if (engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
        isIntialized = true;
        if (PluginManager::Instance) PluginManager::Instance->OnQuorinAdLoaded();
        co_return;
    }
    // The address is used as configured: an https picture stays on https.
    const std::string url = PortraitGame() ? ad.Portrait_Link : ad.Landscape_Link;
    const float timeOut = PluginManager::Instance ? PluginManager::Instance->downloadTimeOut : 0.0f;
    const std::uint64_t maxBytes = PluginManager::Instance ? PluginManager::Instance->pictureMaxBytes : 0;
    engine::Ref<QuorinAdHandler_Quorin> self(this);
    engine::WebClient::DownloadFileAsync(
        url, QuorinAdPath(),
        [self, url](const engine::WebRequest& done) {
            // The network thread: only the main loop may touch the handler.
            const bool ok = done.succeeded();
            const std::string error = done.error();
            MainThread::Call([self, ok, url, error] {
                if (!self) return;
                if (ok) self->PictureReady();
                else self->PictureFailed(url, error);
            });
        },
        timeOut, maxBytes);
    co_return;
}

void QuorinAdHandler_Quorin::PictureReady() {
    engine::PlayerPrefs::SetString(PrefKeys::last_download_time, engine::DeviceClock::Now().Date().ToString());
    if (const ::CommonData* common = LoadedCommonData())
        engine::PlayerPrefs::SetString(PrefKeys::previous_pkg, common->MenuAd.QuorinAd.PackageName);
    isIntialized = true;
    if (PluginManager::Instance) PluginManager::Instance->OnQuorinAdLoaded();
}

void QuorinAdHandler_Quorin::PictureFailed(const std::string& url, const std::string& error) {
    engine::Debug::LogError("The house advert picture could not be downloaded from " + url + " (" + error +
                            "); going on without a new picture");
    isIntialized = true;
    if (PluginManager::Instance) PluginManager::Instance->LoadNextScene();
}

void QuorinAdHandler_Quorin::DownloadMiniMoreGames() {
    const ::CommonData* common = LoadedCommonData();
    if (!common) return;
    const ::MiniMoreGames& games = common->MiniMoreGames;
    const bool portrait = PortraitGame();
    for (std::size_t i = 0; i < games.miniGamesPkg.size(); ++i) {
        const std::string& pkg = games.miniGamesPkg[i];
        const std::size_t dot = pkg.rfind('.');
        const std::string name = dot == std::string::npos ? pkg : pkg.substr(dot + 1);
        DownloadMiniGamesTask task(games.folderLocation + name + (portrait ? ".jpg" : "_L.jpg"),
                                   games.folderLocation + name + "_I.png", pkg, static_cast<int>(i));
    }
}
