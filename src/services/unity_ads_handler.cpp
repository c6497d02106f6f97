/*
 * Serves the hub's interstitial and rewarded slots from two Unity Ads placements. A request asks
 * whether the placement is ready: if so it marks the hub's slot as ADS_UNITY, otherwise it has the
 * hub advance the request. Nothing is loaded or awaited here, so each request is settled within
 * the call. The show methods play the placement, and only the rewarded one reports its result to
 * the hub.
 */
#include "services/unity_ads_handler.h"

#include "platform/log.h"
#include "platform/unity_ads.h"
#include "services/plugin_manager.h"

void UnityAdsHandler_Quorin::Awake() { Instance = this; }

void UnityAdsHandler_Quorin::Initialize() {
    engine::UnityAdsClient* client = engine::UnityAdsClient::Installed();
    if (client && client->isSupported() && !client->isInitialized()) client->Initialize(AdID, testMode);
    // Set even when there is no client or the device is unsupported, so the flag means that this
    // step has run, not that adverts can be served.
    isIntialized = true;
}

void UnityAdsHandler_Quorin::RequestInterstitial() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    if (IsInterstitialReady()) {
        engine::Debug::LogError("Unity Request Loaded");
        hub->LoadedAd = ADS::ADS_UNITY;
        return;
    }
    engine::Debug::LogError("Unity Request Failed");
    hub->AdvanceInterstitialRequest();
}

void UnityAdsHandler_Quorin::RequestRewardedVideo() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    engine::UnityAdsClient* client = engine::UnityAdsClient::Installed();
    if (client && client->IsReady(REWARDED_VIDEO)) {
        engine::Debug::LogError("Unity Rewarded Video Request Loaded");
        hub->LoadedRewardedAd = ADS::ADS_UNITY;
        return;
    }
    engine::Debug::LogError("Unity Rewarded Video Request Failed");
    hub->AdvanceRewardedRequest();
}

bool UnityAdsHandler_Quorin::IsInterstitialReady() const {
    engine::UnityAdsClient* client = engine::UnityAdsClient::Installed();
    return client && client->IsReady(SKIPPABLE_VIDEO);
}

void UnityAdsHandler_Quorin::ShowInterstitial() {
    engine::UnityAdsClient* client = engine::UnityAdsClient::Installed();
    // Readiness is asked again because time may pass between request and show. The empty callback
    // means the hub hears nothing about how an interstitial ended.
    if (client && client->IsReady(SKIPPABLE_VIDEO)) client->Show(SKIPPABLE_VIDEO, [](engine::UnityAdsClient::ShowResult) {});
}

void UnityAdsHandler_Quorin::ShowRewardedVideo() {
    engine::UnityAdsClient* client = engine::UnityAdsClient::Installed();
    if (!client) return;
    // The result arrives later, so the hub is looked up inside the callback rather than captured;
    // if it has gone by then, the result is dropped.
    client->Show(REWARDED_VIDEO, [](engine::UnityAdsClient::ShowResult result) {
        PluginManager* hub = PluginManager::Instance.get();
        if (!hub) return;
        switch (result) {
            case engine::UnityAdsClient::ShowResult::Finished: hub->OnRewardedVideoFinished(); break;
            case engine::UnityAdsClient::ShowResult::Skipped: hub->OnRewardVideoMiddleClosed(); break;
            case engine::UnityAdsClient::ShowResult::Failed: hub->OnRewardedVideoClosed(); break;
        }
    });
}
