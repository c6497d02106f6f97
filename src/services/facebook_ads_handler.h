#pragma once
// The Facebook Audience Network: one interstitial and one rewarded video object, each for its
// placement. The library reports on its own thread; every report is queued on the main-loop
// queue before it touches the hub. A rewarded video pays only once the publisher's server has
// validated it.
#include <memory>
#include <string>

#include "platform/audience_network.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "services/advert_network.h"

class FacebookAdsHandler : public engine::Component, public AdvertNetwork {
public:
    inline static engine::Ref<FacebookAdsHandler> Instance;

    // The network's placements; settings.
    std::string interstitial_placement_id, rewarded_placement_id;

    bool isLoaded = false;
    bool isRewardedLoaded = false;
    bool didClose = false;
    std::shared_ptr<engine::AudienceNetworkAd> interstitialAd, rewardedVideoAd;

    void Awake() override;

    // Makes both advert objects and listens to them.
    void Initialize();
    // Declines without internet or after the no-ads pack.
    void RequestInterstitial() override;
    void RequestRewardedVideo() override;
    [[nodiscard]] bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    void ShowRewardedVideo() override;

private:
    void MakeInterstitial();
    void MakeRewardedVideo();
    // A load asked of an object that a close releases before it answers is made again on a new
    // object, so the request is not lost with the old one.
    bool interstitialLoadAsked_ = false;
    bool rewardedLoadAsked_ = false;
};
