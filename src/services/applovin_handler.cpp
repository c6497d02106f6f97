/*
 * Drives the AppLovin client for the mediation and turns its text messages into calls on the hub.
 * A request either finds an advert already loaded and records AppLovin in the hub at once, or sets
 * a preloading flag and waits. The message that answers it clears the flag and either records
 * AppLovin or calls the hub's matching Advance method. Reward and closing messages of a shown
 * advert arrive through the same entry point.
 */
#include "services/applovin_handler.h"

#include "platform/applovin.h"
#include "platform/log.h"
#include "services/plugin_manager.h"

void AppLovinAdsHandler::Awake() {
    Instance = this;
    OnMessage(engine::AppLovinClient::kEventMessage, [this](const engine::MessageArg& arg) {
        if (const auto* text = std::get_if<std::string>(&arg)) onAppLovinEventReceived(*text);
    });
}

void AppLovinAdsHandler::Start() {
    engine::AppLovinClient* client = engine::AppLovinClient::Installed();
    if (!client) return;
    client->SetSdkKey(SDK_KEY);
    client->InitializeSdk();
    client->SetTestAdsEnabled("false");
    // Messages are addressed to an object by name, so this must be the object carrying this
    // component; otherwise the subscription made in Awake hears nothing and a pending preload is
    // never answered.
    client->SetUnityAdListener("PluginManager");
}

void AppLovinAdsHandler::RequestInterstitial() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    engine::AppLovinClient* client = engine::AppLovinClient::Installed();
    if (!client) {
        engine::Debug::LogError("Applovin Request Failed");
        hub->AdvanceInterstitialRequest();
        return;
    }
    if (client->HasPreloadedInterstitial()) {
        IsPreloadingInterstitial = false;
        engine::Debug::LogError("Applovin interstial loaded");
        hub->LoadedAd = ADS::ADS_APPLOVIN;
        return;
    }
    engine::Debug::LogError("App Lovin Loading...");
    // Set before the preload starts, so that a report arriving during the call is still taken as
    // the answer to this request.
    IsPreloadingInterstitial = true;
    client->PreloadInterstitial();
}

void AppLovinAdsHandler::RequestRewardedVideo() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    engine::AppLovinClient* client = engine::AppLovinClient::Installed();
    if (!client) {
        engine::Debug::LogError("AppLovin Rewarded Ad Failed");
        hub->AdvanceRewardedRequest();
        return;
    }
    if (client->IsIncentInterstitialReady()) {
        IsPreloadingRewardedVideo = false;
        engine::Debug::LogError("Applovin Rewarded Ad Loaded");
        hub->LoadedRewardedAd = ADS::ADS_APPLOVIN;
        return;
    }
    engine::Debug::LogError("Applovin Rewarded Ad Loading");
    IsPreloadingRewardedVideo = true;
    client->LoadIncentInterstitial();
}

void AppLovinAdsHandler::onAppLovinEventReceived(const std::string& ev) {
    engine::Debug::LogError("AppLovin Event:::::::::::::" + ev);
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    // LOADFAILED does not say which kind of advert it means, so the flags tell. With only
    // IsPreloadingRewardedVideo set, it passes this branch by and advances the rewarded request
    // below.
    if (IsPreloadingInterstitial && (ev == "LOADEDINTER" || ev == "LOADFAILED")) {
        IsPreloadingInterstitial = false;
        if (ev == "LOADEDINTER") {
            engine::Debug::LogError("Applovin Request Loaded");
            hub->LoadedAd = ADS::ADS_APPLOVIN;
        } else {
            engine::Debug::LogError("Applovin Request Failed");
            hub->AdvanceInterstitialRequest();
        }
    } else if (IsPreloadingRewardedVideo && (ev == "LOADEDREWARDED" || ev == "LOADFAILED")) {
        IsPreloadingRewardedVideo = false;
        if (ev == "LOADEDREWARDED") {
            engine::Debug::LogError("Applovin Rewarded Ad Loaded");
            hub->LoadedRewardedAd = ADS::ADS_APPLOVIN;
        } else {
            engine::Debug::LogError("AppLovin Rewarded Ad Failed");
            hub->AdvanceRewardedRequest();
        }
    } else if (ev == "REWARDAPPROVED") {
        hub->OnRewardedVideoFinished();
    } else if (ev == "HIDDENINTER") {
        hub->OnRewardedVideoClosed();  // nothing when it was an interstitial
    }
}

bool AppLovinAdsHandler::IsInterstitialReady() const {
    engine::AppLovinClient* client = engine::AppLovinClient::Installed();
    return client && client->HasPreloadedInterstitial();
}

void AppLovinAdsHandler::ShowInterstitial() {
    // A true answer implies that a client is installed, which is why the pointer is used here
    // without a null check of its own.
    if (IsInterstitialReady()) engine::AppLovinClient::Installed()->ShowInterstitial();
}

void AppLovinAdsHandler::ShowRewardedVideo() {
    if (engine::AppLovinClient* client = engine::AppLovinClient::Installed()) client->ShowRewardedInterstitial();
}
