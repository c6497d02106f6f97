/*
 * Connects the IronSource library to the hub's two advert slots. Start registers the callbacks,
 * and Initialize starts the library with the app key. A request either fills a hub slot at once
 * from an advert that is already there, makes the hub advance to its next network, or, for
 * interstitials, starts a load that a callback answers later. For rewarded videos,
 * isRewardAvailable carries the outcome from the reward report to the close report.
 */
#include "services/ironsource_handler.h"

#include "platform/ironsource.h"
#include "platform/log.h"
#include "progress/game_data_handler.h"
#include "services/advert_gates.h"
#include "services/plugin_manager.h"

void IronSourceHandler::Awake() { Instance = this; }

void IronSourceHandler::Start() {
    engine::IronSourceClient* client = engine::IronSourceClient::Installed();
    if (!client) return;
    // The callbacks stay with the library and may run after this component is gone, so they hold a
    // reference they can test instead of a bare this.
    const engine::Ref<IronSourceHandler> self(this);
    engine::IronSourceClient::Listener l;
    l.interstitialReady = [self] {
        if (!self || !PluginManager::Instance) return;
        engine::Debug::LogError("IronSource Request Loaded");
        PluginManager::Instance->LoadedAd = ADS::ADS_IRONSOURCE;
    };
    l.interstitialLoadFailed = [self](const std::string&) {
        if (!self || !PluginManager::Instance) return;
        engine::Debug::LogError("IronSource Request Failed");
        PluginManager::Instance->AdvanceInterstitialRequest();
    };
    // Nothing is paid yet: the flag waits for the close report, which chooses between finished and
    // left early.
    l.rewardedVideoRewarded = [self](const std::string&) {
        if (self) self->isRewardAvailable = true;
    };
    l.rewardedVideoClosed = [self] {
        if (!self || !PluginManager::Instance) return;
        if (self->isRewardAvailable) {
            self->isRewardAvailable = false;
            PluginManager::Instance->OnRewardedVideoFinished();
        } else {
            PluginManager::Instance->OnRewardVideoMiddleClosed();
        }
    };
    client->SetListener(std::move(l));
}

void IronSourceHandler::Initialize() {
    engine::IronSourceClient* client = engine::IronSourceClient::Installed();
    if (!client) return;
    client->Init(App_ID, {engine::IronSourceClient::AdUnit::REWARDED_VIDEO, engine::IronSourceClient::AdUnit::INTERSTITIAL});
    client->ValidateIntegration();
    isInitialized = true;
}

void IronSourceHandler::OnApplicationPause(bool paused) {
    if (engine::IronSourceClient* client = engine::IronSourceClient::Installed()) client->OnApplicationPause(paused);
}

void IronSourceHandler::RequestInterstitial() {
    PluginManager* hub = PluginManager::Instance.get();
    engine::IronSourceClient* client = engine::IronSourceClient::Installed();
    // Declining does not advance the hub's request; the hub's own limit for unanswered requests
    // moves it on.
    if (!hub || !PluginManager::isInternetAvailable || NoAdsBought()) return;
    // A missing library counts as a failed load, so the next network in the list gets its turn.
    if (!client) {
        engine::Debug::LogError("IronSource Request Failed");
        hub->AdvanceInterstitialRequest();
        return;
    }
    if (client->IsInterstitialReady()) {
        engine::Debug::LogError("Ironsource interstial loaded");
        hub->LoadedAd = ADS::ADS_IRONSOURCE;
        return;
    }
    client->LoadInterstitial();
}

void IronSourceHandler::RequestRewardedVideo() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    engine::IronSourceClient* client = engine::IronSourceClient::Installed();
    if (client && client->IsRewardedVideoAvailable()) {
        engine::Debug::LogError("Ironsource Rewarded Ad Loaded");
        hub->LoadedRewardedAd = ADS::ADS_IRONSOURCE;
        return;
    }
    // No load is started here, so "not available" is a final answer and the hub advances within
    // this same call.
    engine::Debug::LogError("Ironsource Rewarded Ad Failed");
    hub->AdvanceRewardedRequest();
}

bool IronSourceHandler::IsInterstitialReady() const {
    engine::IronSourceClient* client = engine::IronSourceClient::Installed();
    return client && client->IsInterstitialReady();
}

void IronSourceHandler::ShowInterstitial() {
    // Readiness implies an installed client, so the second lookup is used without a null test.
    if (IsInterstitialReady()) engine::IronSourceClient::Installed()->ShowInterstitial();
}

void IronSourceHandler::ShowRewardedVideo() {
    if (engine::IronSourceClient* client = engine::IronSourceClient::Installed()) {
        // Clears a reward left from an earlier video; otherwise leaving this one early would be
        // reported as finished.
        isRewardAvailable = false;
        client->ShowRewardedVideo();
    }
}
