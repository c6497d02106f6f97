/*
 * Serves the hub's interstitial and rewarded slots from two Vungle placements. A request is
 * answered at once when an advert is already available; otherwise it starts a load, and the answer
 * comes later through the listener set in Start. Both paths end by marking the hub's slot as
 * ADS_VUNGLE or by advancing the hub's request. InterstialIsLoaded additionally gates the showing
 * of interstitials.
 */
#include "services/vungle_handler.h"

#include "platform/log.h"
#include "progress/game_data_handler.h"
#include "services/advert_gates.h"
#include "services/plugin_manager.h"

void VungleAdHandler_Quorin::Awake() { Instance = this; }

void VungleAdHandler_Quorin::Start() {
    engine::VungleClient* client = engine::VungleClient::Installed();
    if (!client) return;
    // The client keeps the callbacks beyond this call, so they hold a Ref and test it before use
    // instead of relying on a bare this.
    const engine::Ref<VungleAdHandler_Quorin> self(this);
    engine::VungleClient::Listener listener;
    listener.adPlayable = [self](const std::string& placementId, bool playable) {
        if (self) self->OnAdPlayable(placementId, playable);
    };
    listener.adFinished = [self](const std::string& placementId, const engine::VungleClient::AdFinished& finished) {
        if (self) self->OnAdFinished(placementId, finished);
    };
    client->SetListener(std::move(listener));
}

void VungleAdHandler_Quorin::Initialize() {
    engine::VungleClient* client = engine::VungleClient::Installed();
    if (!client) return;
    client->Init(appID, {RewardedVideoPlacementID, SkippableAdPlacementID});
    isInitialized = true;
}

void VungleAdHandler_Quorin::OnApplicationPause(bool paused) {
    engine::VungleClient* client = engine::VungleClient::Installed();
    if (!client) return;
    if (paused) client->OnPause();
    else client->OnResume();
}

void VungleAdHandler_Quorin::RequestInterstitial() {
    PluginManager* hub = PluginManager::Instance.get();
    engine::VungleClient* client = engine::VungleClient::Installed();
    // These cases end the request without advancing it: offline or with adverts bought off, no
    // other network should be tried either. The rewarded request has no such gate.
    if (!hub || !PluginManager::isInternetAvailable || NoAdsBought()) return;
    if (!client) {
        engine::Debug::LogError("Vungle Request Failed");
        hub->AdvanceInterstitialRequest();
        return;
    }
    if (client->IsAdvertAvailable(SkippableAdPlacementID)) {
        hub->LoadedAd = ADS::ADS_VUNGLE;
        InterstialIsLoaded = true;
        engine::Debug::LogError("Vungle Ad Loaded");
        return;
    }
    // The slot stays as it is until OnAdPlayable reports on this placement.
    client->LoadAd(SkippableAdPlacementID);
}

void VungleAdHandler_Quorin::RequestRewardedVideo() {
    PluginManager* hub = PluginManager::Instance.get();
    engine::VungleClient* client = engine::VungleClient::Installed();
    if (!hub) return;
    if (!client) {
        engine::Debug::LogError("Vungle Rewarded Ad Failed");
        hub->AdvanceRewardedRequest();
        return;
    }
    if (client->IsAdvertAvailable(RewardedVideoPlacementID)) {
        engine::Debug::LogError("Vungle Rewarded Ad Loaded");
        hub->LoadedRewardedAd = ADS::ADS_VUNGLE;
        return;
    }
    client->LoadAd(RewardedVideoPlacementID);
}

// Settles a load started by either request method. The placement id decides which slot is filled
// or advanced, and an id matching neither placement is ignored.
void VungleAdHandler_Quorin::OnAdPlayable(const std::string& placementId, bool playable) {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    if (placementId == SkippableAdPlacementID) {
        if (playable) {
            engine::Debug::LogError("Vungle Request Loaded");
            hub->LoadedAd = ADS::ADS_VUNGLE;
        } else {
            engine::Debug::LogError("Vungle Request Failed");
            hub->AdvanceInterstitialRequest();
        }
        InterstialIsLoaded = playable;
    } else if (placementId == RewardedVideoPlacementID) {
        if (playable) {
            engine::Debug::LogError("Vungle Rewarded Ad Loaded");
            hub->LoadedRewardedAd = ADS::ADS_VUNGLE;
        } else {
            engine::Debug::LogError("Vungle Rewarded Ad Failed");
            hub->AdvanceRewardedRequest();
        }
    }
}

void VungleAdHandler_Quorin::OnAdFinished(const std::string& placementId, const engine::VungleClient::AdFinished& finished) {
    PluginManager* hub = PluginManager::Instance.get();
    // Only rewarded videos have an outcome to report; the end of an interstitial is ignored here.
    if (!hub || placementId != RewardedVideoPlacementID) return;
    if (finished.IsCompletedView) hub->OnRewardedVideoFinished();
    else hub->OnRewardVideoMiddleClosed();
}

void VungleAdHandler_Quorin::ShowInterstitial() {
    engine::VungleClient* client = engine::VungleClient::Installed();
    if (!InterstialIsLoaded || !client) return;
    // Cleared before playing, so one loaded advert is shown at most once: a second call returns
    // early until a request or OnAdPlayable sets the flag again.
    InterstialIsLoaded = false;
    client->PlayAd(SkippableAdPlacementID);
}

void VungleAdHandler_Quorin::ShowRewardedVideo() {
    // No flag is kept here for rewarded videos; the hub's LoadedRewardedAd is the record of a
    // loaded one, and the outcome returns through OnAdFinished.
    if (engine::VungleClient* client = engine::VungleClient::Installed()) client->PlayAd(RewardedVideoPlacementID);
}
