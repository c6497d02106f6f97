#pragma once
// The IronSource network: an interstitial unit loaded on request, and a rewarded unit the
// library keeps loaded (a request only asks whether a video is available, and answers at once).
// Reports come on the main loop.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "services/advert_network.h"

class IronSourceHandler : public engine::Component, public AdvertNetwork {
public:
    inline static engine::Ref<IronSourceHandler> Instance;

    std::string App_ID;  // the network's app key; a setting

    bool isInitialized = false;
    // The shown video has paid; its close reports the reward.
    bool isRewardAvailable = false;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;

    void Initialize();
    // Declines without internet or after the no-ads pack.
    void RequestInterstitial() override;
    void RequestRewardedVideo() override;
    [[nodiscard]] bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    void ShowRewardedVideo() override;
};
