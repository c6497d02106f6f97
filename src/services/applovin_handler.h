#pragma once
// The AppLovin network: a preloaded interstitial and an incentivised video. The library reports
// as text messages sent to the service object "PluginManager", where this handler lives.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "services/advert_network.h"

class AppLovinAdsHandler : public engine::Component, public AdvertNetwork {
public:
    inline static engine::Ref<AppLovinAdsHandler> Instance;

    // The network's identifiers; settings.
    std::string SDK_KEY, InterstitialZoneID, RewardedZoneID;

    bool IsPreloadingInterstitial = false;
    bool IsPreloadingRewardedVideo = false;

    void Awake() override;
    // Starts the network, with test adverts off, reporting to "PluginManager".
    void Start() override;

    void RequestInterstitial() override;
    void RequestRewardedVideo() override;
    [[nodiscard]] bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    void ShowRewardedVideo() override;
    // One message of the library.
    void onAppLovinEventReceived(const std::string& ev);
};
