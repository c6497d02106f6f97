#pragma once
// The Unity Ads network: a skippable video placement serves interstitials and a rewarded video
// placement serves rewarded videos. The network loads both by itself once initialised, so a
// request only asks whether the placement is ready and answers at once.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "services/advert_network.h"

class UnityAdsHandler_Quorin : public engine::Component, public AdvertNetwork {
public:
    inline static engine::Ref<UnityAdsHandler_Quorin> Instance;

    static constexpr const char* REWARDED_VIDEO = "rewardedVideo";
    static constexpr const char* SKIPPABLE_VIDEO = "video";

    std::string AdID;       // the network's game id; a setting
    bool testMode = false;  // serve test adverts only; a setting
    bool isIntialized = false;

    void Awake() override;

    // Starts the network (when the device supports it and it has not started yet) and counts the
    // handler as initialised either way. The store start calls it.
    void Initialize();

    // Fills the hub's interstitial slot when the skippable placement is ready, otherwise hands the
    // request on to the next network.
    void RequestInterstitial() override;
    // The same for the rewarded slot with the rewarded placement.
    void RequestRewardedVideo() override;
    [[nodiscard]] bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    // Watched through: the hub's OnRewardedVideoFinished; skipped: OnRewardVideoMiddleClosed;
    // failed to play: nothing.
    void ShowRewardedVideo() override;
};
