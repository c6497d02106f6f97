/*
 * Loads and shows AdMob interstitials, rewarded videos and banners for the PluginManager hub. The
 * hub's requests start a load; AdMob's answers arrive on a library thread, are passed to the main
 * loop, and there either mark AdMob as the loaded network in the hub or make it try the next one.
 * Two awaiting flags tie an answer to a request, so an answer nobody waits for is dropped. Start
 * fetches the rewarded video and Initialize creates the interstitial; requests made before that
 * are treated as failed loads.
 */
#include "services/admob_handler.h"

#include "platform/log.h"
#include "platform/scenes.h"
#include "progress/game_data_handler.h"
#include "services/advert_gates.h"
#include "services/main_thread.h"
#include "services/menu_ad_handler.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"

namespace {

bool InFirstScene() { return engine::SceneManager::GetActiveScene().buildIndex == 0; }

// Library thread to main loop: the report runs there if the handler still exists.
template <class F>
std::function<void()> OnMainLoop(engine::Ref<AdmobHandler_Quorin> self, F report) {
    // The handler is tested inside the inner call because it may be destroyed between the
    // library's report and its turn on the main loop.
    return [self, report] {
        MainThread::Call([self, report] {
            if (self) report(*self.get());
        });
    };
}

}  // namespace

void AdmobHandler_Quorin::Awake() { Instance = this; }

// Without an installed client rewardBasedVideo stays empty, and RequestRewardedVideo then hands
// each request to the next network.
void AdmobHandler_Quorin::Start() {
    if (engine::AdMobClient* client = engine::AdMobClient::Installed()) {
        rewardBasedVideo = client->RewardedVideo(rewardedVideoAdID);
        ListenToRewardedVideo();
    }
}

// The client is initialised before the interstitial is created, and the listener is attached
// before the first load so that its answer is not missed. The menu advert is requested here only
// when AdMob is first in the MenuAds list.
void AdmobHandler_Quorin::Initialize() {
    engine::AdMobClient* client = engine::AdMobClient::Installed();
    if (!client) return;
    client->Initialize(appID);
    interstitial = client->CreateInterstitial(InterstitialAdID);
    ListenToInterstitial();
    const ::BaseData* base = LoadedBaseData();
    if (base && !base->MenuAds.empty() && base->MenuAds.front() == ADS::ADS_ADMOB) RequestInterstitial(RequestPage::Menu_Page);
}

void AdmobHandler_Quorin::ListenToInterstitial() {
    if (!interstitial) return;
    const engine::Ref<AdmobHandler_Quorin> self(this);
    engine::AdMobListener listener;
    listener.loaded = OnMainLoop(self, [](AdmobHandler_Quorin& h) { h.OnInterstitialLoaded(); });
    // The error text is copied into the inner call, since the reference may no longer be valid
    // when the main loop gets to it.
    listener.failedToLoad = [self](const std::string& error) {
        MainThread::Call([self, error] {
            if (self) self->OnInterstitialFailed(error);
        });
    };
    listener.closed = OnMainLoop(self, [](AdmobHandler_Quorin& h) { h.OnInterstitialClosed(); });
    interstitial->SetListener(std::move(listener));
}

void AdmobHandler_Quorin::ListenToRewardedVideo() {
    if (!rewardBasedVideo) return;
    const engine::Ref<AdmobHandler_Quorin> self(this);
    engine::AdMobListener listener;
    listener.loaded = OnMainLoop(self, [](AdmobHandler_Quorin& h) { h.OnRewardedLoaded(); });
    listener.failedToLoad = [self](const std::string& error) {
        MainThread::Call([self, error] {
            if (self) self->OnRewardedFailed(error);
        });
    };
    // The reward's kind and amount from AdMob are ignored; only the fact that it was earned is
    // passed on.
    listener.rewarded = [self](const std::string&, double) {
        MainThread::Call([self] {
            if (self) self->OnRewarded();
        });
    };
    listener.closed = OnMainLoop(self, [](AdmobHandler_Quorin& h) { h.OnRewardedClosed(); });
    rewardBasedVideo->SetListener(std::move(listener));
}

// ---------------------------------------------------------------- interstitial

void AdmobHandler_Quorin::RequestInterstitial(RequestPage requestPage) {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub || !PluginManager::isInternetAvailable) return;
    if (!interstitial) {
        // Start-up did not initialise AdMob, so there is no interstitial to load: the request
        // goes on to the next network as a failed load would.
        engine::Debug::LogError("Admob Request Failed");
        // Only a game request moves on to the next network; a menu request simply ends here.
        if (requestPage == RequestPage::Game_Page) hub->AdvanceInterstitialRequest();
        return;
    }
    if (requestPage == RequestPage::Menu_Page) {
        if (!interstitial->IsLoaded()) {
            // Set before LoadAd, because OnInterstitialLoaded and OnInterstitialFailed ignore an
            // answer that finds the flag clear.
            awaitingInterstitial_ = true;
            interstitial->LoadAd();
        }
        return;
    }
    const ::BaseData* base = LoadedBaseData();
    const float delay = base ? base->AdsDelay.AdToAdDelay : 0.0f;
    // The comparison is strict: with a delay of 30, a lastShown of 30 is still refused. When the
    // base data is not loaded the delay is 0.
    if (hub->lastShown > delay && !NoAdsBought()) {
        if (!interstitial->IsLoaded()) {
            awaitingInterstitial_ = true;
            interstitial->LoadAd();
        } else {
            engine::Debug::LogError("Admob Request Loaded");
        }
        return;
    }
    // Reached while the delay is running, but also when the player has bought the removal of
    // adverts.
    engine::Debug::LogError("Admob Request Still In Delay Time");
    hub->OnInterstitialDeclinedForDelay();
}

// The flag is cleared first, so a repeated report does nothing. The hub's lastShown restarts when
// the advert is loaded, not when it is shown.
void AdmobHandler_Quorin::OnInterstitialLoaded() {
    if (!awaitingInterstitial_) return;
    awaitingInterstitial_ = false;
    PluginManager* hub = PluginManager::Instance.get();
    // In the first scene an answer of either kind, loaded or failed, tells the hub that AdMob has
    // finished starting.
    if (InFirstScene()) {
        isIntialized = true;
        if (hub) hub->OnAdmobInitialized();
    }
    engine::Debug::LogError("Admob Request Loaded");
    if (!hub) return;
    hub->lastShown = 0;
    hub->LoadedAd = ADS::ADS_ADMOB;
}

void AdmobHandler_Quorin::OnInterstitialFailed(const std::string& /*error*/) {
    if (!awaitingInterstitial_) return;
    awaitingInterstitial_ = false;
    engine::Debug::LogError("Admob Request Failed");
    PluginManager* hub = PluginManager::Instance.get();
    if (InFirstScene()) {
        isIntialized = true;
        if (hub) hub->OnAdmobInitialized();
        // During start-up a failure ends here, without going on to the next network.
        return;
    }
    if (hub) hub->AdvanceInterstitialRequest();
}

bool AdmobHandler_Quorin::IsInterstitialReady() const { return interstitial && interstitial->IsLoaded(); }

void AdmobHandler_Quorin::ShowInterstitial() {
    if (IsInterstitialReady()) interstitial->Show();
}

// Applies only in the scene with build index 1. The menu handler, when present, loads the game
// scene itself; otherwise the hub's NextScene is loaded directly.
void AdmobHandler_Quorin::OnInterstitialClosed() {
    // The opening advert of the base scene: the player moves on once it is closed.
    if (engine::SceneManager::GetActiveScene().buildIndex != 1) return;
    if (MenuAdHandler_Quorin::Instance) {
        MenuAdHandler_Quorin::Instance->LoadGameScene();
    } else if (PluginManager::Instance) {
        engine::SceneManager::LoadScene(PluginManager::Instance->NextScene);
    }
}

// ---------------------------------------------------------------- rewarded video

void AdmobHandler_Quorin::RequestRewardedVideo() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    if (!rewardBasedVideo) {
        engine::Debug::LogError("Admob Rewarded Video Request Failed");
        hub->AdvanceRewardedRequest();
        return;
    }
    awaitingRewarded_ = true;
    if (rewardBasedVideo->IsLoaded()) {
        // A video already loaded brings no new answer to wait for, so the flag is taken back and
        // the hub is told immediately.
        awaitingRewarded_ = false;
        engine::Debug::LogError("Admob Rewarded Video Request Loaded");
        hub->LoadedRewardedAd = ADS::ADS_ADMOB;
        return;
    }
    rewardBasedVideo->LoadAd();
}

void AdmobHandler_Quorin::OnRewardedLoaded() {
    if (!awaitingRewarded_) return;
    awaitingRewarded_ = false;
    engine::Debug::LogError("Admob Rewarded Video Request Loaded");
    if (PluginManager::Instance) PluginManager::Instance->LoadedRewardedAd = ADS::ADS_ADMOB;
}

// A failure always moves on to the next network here; there is no exception for the first scene.
void AdmobHandler_Quorin::OnRewardedFailed(const std::string& /*error*/) {
    if (!awaitingRewarded_) return;
    awaitingRewarded_ = false;
    engine::Debug::LogError("Admob Rewarded Video Request Failed");
    if (PluginManager::Instance) PluginManager::Instance->AdvanceRewardedRequest();
}

void AdmobHandler_Quorin::ShowRewardedVideo() {
    if (!rewardBasedVideo || !rewardBasedVideo->IsLoaded()) return;
    // Cleared for each showing; a reward left from an earlier video would make OnRewardedClosed
    // take this one as watched to the end.
    rewardEarned_ = false;
    rewardBasedVideo->Show();
}

// The flag must be set before the closing report is handled, since that is how OnRewardedClosed
// tells a finished video from an abandoned one.
void AdmobHandler_Quorin::OnRewarded() {
    rewardEarned_ = true;
    if (PluginManager::Instance) PluginManager::Instance->OnRewardedVideoFinished();
}

void AdmobHandler_Quorin::OnRewardedClosed() {
    if (rewardEarned_) return;
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    // Cleared before the new request, which may set it again at once when a video is already
    // loaded; in the other order that result would be erased.
    hub->LoadedRewardedAd = ADS::ADS_NONE;
    hub->RequestRewardedVideoAd();
    hub->OnRewardVideoMiddleClosed();
}

// ---------------------------------------------------------------- banners

namespace {
// Needs a connection, loaded base data and the switch for the wanted size; without base data no
// banner is allowed.
bool BannersAllowed(bool mini) {
    const ::BaseData* base = LoadedBaseData();
    return PluginManager::isInternetAvailable && base && (mini ? base->isMiniBannerAdAvailable : base->isBannerAdAvailable);
}
}  // namespace

bool AdmobHandler_Quorin::IsBannerAvailable() const { return BannersAllowed(false); }
bool AdmobHandler_Quorin::IsMiniBannerAvailable() const { return BannersAllowed(true); }

// The banner is created the first time it may be shown and reused afterwards; hiding keeps it.
void AdmobHandler_Quorin::ShowBanner() {
    if (!IsBannerAvailable()) return;
    engine::AdMobClient* client = engine::AdMobClient::Installed();
    if (!bannerView && client) bannerView = client->CreateBanner(BannerAdId, engine::AdMobClient::BannerSize::SmartBanner);
    if (bannerView) bannerView->Show();
}

// Hiding does not ask whether banners are allowed, so one on screen can still be removed after the
// connection is lost.
void AdmobHandler_Quorin::HideBanner() {
    if (bannerView) bannerView->Hide();
}

void AdmobHandler_Quorin::ShowMiniBanner() {
    if (!IsMiniBannerAvailable()) return;
    engine::AdMobClient* client = engine::AdMobClient::Installed();
    // Uses the same advert id as the large banner but a view and size of its own, so the two are
    // shown and hidden independently.
    if (!MiniBannerView && client) MiniBannerView = client->CreateBanner(BannerAdId, engine::AdMobClient::BannerSize::Banner);
    if (MiniBannerView) MiniBannerView->Show();
}

void AdmobHandler_Quorin::HideMiniBanner() {
    if (MiniBannerView) MiniBannerView->Hide();
}
