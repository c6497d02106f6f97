/*
 * Tries the configured opening adverts in order and then takes the player to the next scene.
 * Control runs from Start through LoadMenuAd to LoadAd, and leaves through Close, a queued
 * main-loop call or a direct LoadGameScene. LoadGameScene may first wait for a cloud
 * synchronisation; HandOver then starts the store and loads the scene. Several of these paths can
 * fire for one visit, so leaving_ lets the first one through HandOver win and turns the later ones
 * into no-ops.
 */
#include "services/menu_ad_handler.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "progress/game_data_handler.h"
#include "progress/pref_keys.h"
#include "progress/scene_names.h"
#include "services/admob_handler.h"
#include "services/google_play_games_handler.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/quorin_ad_handler.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"
#include "services/store_purchasing.h"

void MenuAdHandler_Quorin::Awake() { Instance = this; }

void MenuAdHandler_Quorin::Start() {
    // Without a network no advert is tried, and the local game data is not reloaded on this path.
    if (engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
        LoadGameScene();
        return;
    }
    LoadMenuAd();
}

void MenuAdHandler_Quorin::LoadMenuAd() {
    const ::CommonData* common = LoadedCommonData();
    const bool excluded = common && std::find(common->MenuAd.excludeMenuAds.begin(), common->MenuAd.excludeMenuAds.end(),
                                              engine::Application::identifier()) != common->MenuAd.excludeMenuAds.end();
    // Three cases skip the adverts: no common configuration, this game's identifier on the
    // exclusion list, or an opening advert already handled in this run.
    if (!common || excluded || isAdLoaded) {
        ReloadLocalGameData();
        LoadGameScene();
        return;
    }
    const ::BaseData* base = LoadedBaseData();
    // A missing base configuration gives a count of 0, which makes LoadAd fall straight through to
    // Close.
    TotalAdsCount = base ? static_cast<int>(base->MenuAds.size()) : 0;
    LoadAd();
}

void MenuAdHandler_Quorin::LoadAd() {
    const ::BaseData* base = LoadedBaseData();
    // The index is checked against the list itself as well as the stored count, because the
    // configuration is fetched anew here and the count was taken earlier. Example: with ADS_ADMOB
    // then ADS_QUORIN and no AdMob interstitial ready, the index goes from 0 to 1 and the house
    // advert is tried.
    while (base && PresentAdIndex < TotalAdsCount && PresentAdIndex < static_cast<int>(base->MenuAds.size())) {
        const ADS entry = base->MenuAds[static_cast<std::size_t>(PresentAdIndex)];
        if (entry == ADS::ADS_ADMOB) {
            // A loaded AdMob interstitial is the opening advert; its close moves the player on.
            AdmobHandler_Quorin* admob = AdmobHandler_Quorin::Instance.get();
            if (engine::SceneManager::GetActiveScene().buildIndex == 1 && admob && admob->IsInterstitialReady()) {
                admob->ShowInterstitial();
                isAdLoaded = true;
                // The advert is used up: the hub's slot must not offer it again.
                if (PluginManager::Instance && PluginManager::Instance->LoadedAd == ADS::ADS_ADMOB)
                    PluginManager::Instance->LoadedAd = ADS::ADS_NONE;
                return;
            }
            ++PresentAdIndex;
            continue;
        }
        if (entry == ADS::ADS_QUORIN) {
            // ShowHouseAdvert moves the player on by itself when it has no picture to show, so the
            // walk ends here in either case.
            ShowHouseAdvert();
            isAdLoaded = true;
            return;
        }
        // An entry for another network ends the walk instead of being skipped: with such an entry
        // first and ADS_QUORIN second, the house advert is not reached.
        break;
    }
    // The list is exhausted or names nothing this scene can show: the player moves on as if
    // an advert had been closed.
    Close();
}

void MenuAdHandler_Quorin::ShowHouseAdvert() {
    const ::CommonData* common = LoadedCommonData();
    const std::string path = QuorinAdHandler_Quorin::QuorinAdPath();
    const std::string packageName = common ? common->MenuAd.QuorinAd.PackageName : std::string();
    const bool installed =
        QuorinLibHandler_Quorin::Instance && QuorinLibHandler_Quorin::Instance->IsGameAlreadyInstalled(packageName);
    // The stored picture is the one of the package whose download last succeeded; after a failed
    // download for a newly promoted game it shows another game than the store page it would open.
    const bool current = engine::PlayerPrefs::GetString(PrefKeys::previous_pkg) == packageName;
    if (!current && engine::File::Exists(path))
        engine::Debug::LogError("The stored house advert belongs to another game than " + packageName + "; not shown");
    // The picture must belong to the promoted game, exist on disk, and advertise a game not yet
    // installed, and the panel must be there. If one of these fails, or the bytes do not decode,
    // control falls through to the queued call below.
    if (current && engine::File::Exists(path) && !installed && MenuAd) {
        auto texture = std::make_shared<engine::Texture2D>();
        const auto bytes = engine::File::ReadAllBytes(path);
        if (bytes && texture->LoadImage(*bytes)) {
            menuAdTexture = texture;
            auto sprite = engine::Sprite::Create(
                texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())}, {0, 0});
            if (menuAd) menuAd->sprite = sprite;
            MenuAd->SetActive(true);
            return;
        }
        engine::Debug::LogError("The stored house advert " + path + " is not a picture; going on without it");
    }
    engine::Ref<MenuAdHandler_Quorin> self(this);
    // Queued, not called directly, so the scene change happens on a later pass of the main-loop
    // queue, after LoadAd has returned. The component may be gone by then, hence the tested
    // reference.
    MainThread::Call([self] {
        if (self) self->GooglePlayGamesMainThread();
    });
}

void MenuAdHandler_Quorin::OnAdClick() {
    const ::CommonData* common = LoadedCommonData();
    if (!common) return;
    engine::Application::OpenURL("market://details?id=" + common->MenuAd.QuorinAd.PackageName);
}

void MenuAdHandler_Quorin::Close() {
    ReloadLocalGameData();
    LoadGameScene();
    // LoadGameScene can return while the cloud synchronisation is still running, so the panel is
    // hidden here or the advert would stay up during that wait.
    if (MenuAd) MenuAd->SetActive(false);
}

void MenuAdHandler_Quorin::GooglePlayGamesMainThread() {
    ReloadLocalGameData();
    LoadGameScene();
}

void MenuAdHandler_Quorin::LoadGameScene() {
    if (leaving_) return;
    if (!PluginManager::Instance) {
        engine::Debug::LogError("MenuAdHandler_Quorin: no service hub, so no next scene to load");
        return;
    }
    GooglePlayGamesHandler* playGames = GooglePlayGamesHandler::Instance.get();
    const float limit = PluginManager::Instance->cloudSyncTimeLimit;
    // The wait is skipped when it was already asked for, when there is no play-services handler or
    // it is already initialised, or when the limit is 0. A second call during the wait therefore
    // goes straight to HandOver and cuts the wait short.
    if (!cloudSyncAsked_ && playGames && !playGames->isInitialized && limit > 0) {
        cloudSyncAsked_ = true;
        const engine::Ref<MenuAdHandler_Quorin> self(this);
        // A true result leaves the hand-over to the callback or the time limit, whichever comes
        // first; a false one falls through to HandOver at once.
        if (playGames->SynchroniseForStartup([self] {
                if (self) self->HandOver();
            })) {
            // Start-up goes on even when the sign-in or the cloud never answers.
            Invoke(
                "CloudSyncTimeLimit",
                [self, limit] {
                    // The synchronisation may have finished first; without this test the warning
                    // would be logged and StartupWentOn called for a start-up that had already
                    // moved on.
                    if (!self || self->leaving_) return;
                    engine::Debug::LogWarning("The cloud synchronisation did not end within " + std::to_string(limit) +
                                              " s; going on without waiting for it");
                    if (GooglePlayGamesHandler::Instance) GooglePlayGamesHandler::Instance->StartupWentOn();
                    self->HandOver();
                },
                limit);
            return;
        }
    }
    HandOver();
}

void MenuAdHandler_Quorin::HandOver() {
    // The hub is tested again because this can run seconds after LoadGameScene checked it.
    if (leaving_ || !PluginManager::Instance) return;
    leaving_ = true;
    CancelInvoke("CloudSyncTimeLimit");
    // The store starts once the cloud synchronisation has settled which record is the player's,
    // so what it restores is granted into that record and not replaced by an adopted copy.
    if (auto store = StorePurchasing::Installed()) store->Initialize();
    const PluginManager& hub = *PluginManager::Instance;
    // The login scene until the player has signed in or chosen to play as a guest.
    const bool toLogin = !hub.LoginScene.empty() && !engine::PlayerPrefs::HasKey(PrefKeys::login_page_authetication_type) &&
                         !engine::PlayerPrefs::HasKey(PrefKeys::login_scene_guest_chosen);
    // With a LoginScene configured, a player with neither stored key goes there; either key alone
    // is enough for NextScene.
    engine::SceneManager::LoadScene(toLogin ? hub.LoginScene : hub.NextScene);
}

void MenuAdHandler_Quorin::ReloadLocalGameData() {
    if (GameDataHandler::Instance) GameDataHandler::Instance->NoInternetLoadGameData();
}

void MenuAdHandler_Quorin::OnApplicationPause(bool paused) {
    // Leaving the game while the panel is up, as when a tap opens the store page, counts as
    // closing the advert. A pause with the panel hidden changes nothing.
    if (paused && MenuAd && MenuAd->activeSelf() && engine::SceneManager::GetActiveScene().name == scenes::kBase) Close();
}

void MenuAdHandler_Quorin::ShowInterstitial() {
    if (PluginManager::Instance) PluginManager::Instance->ShowLevelCompletedInterstitialAd();
}

void MenuAdHandler_Quorin::ShowRewardedVideo(RewardType_Quorin placement) {
    if (PluginManager::Instance) PluginManager::Instance->ShowRewardedVideoAd(placement);
}

void MenuAdHandler_Quorin::RequestInterstitial() {
    if (PluginManager::Instance) PluginManager::Instance->RequestInterstitial();
}

void MenuAdHandler_Quorin::Purchase() {
    if (QuorinLibHandler_Quorin::Instance) QuorinLibHandler_Quorin::Instance->NativeSharing(NativeShare::COMMON);
}
