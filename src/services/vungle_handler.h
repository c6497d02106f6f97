#pragma once
// The Vungle network: a skippable placement serves interstitials and a rewarded placement
// serves rewarded videos. A request plays from the cache when the placement is available and
// loads it otherwise; the playable event answers the load. Reports come on the main loop.
#include <string>

#include "platform/object.h"
#include "platform/ref.h"
#include "platform/vungle.h"
#include "services/advert_network.h"

class VungleAdHandler_Quorin : public engine::Component, public AdvertNetwork {
public:
    inline static engine::Ref<VungleAdHandler_Quorin> Instance;

    // The network's identifiers; settings.
    std::string appID, RewardedVideoPlacementID, SkippableAdPlacementID;

    bool isInitialized = false;
    bool InterstialIsLoaded = false;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;

    void Initialize();
    // Declines without internet or after the no-ads pack.
    void RequestInterstitial() override;
    void RequestRewardedVideo() override;
    [[nodiscard]] bool IsInterstitialReady() const override { return InterstialIsLoaded; }
    void ShowInterstitial() override;
    void ShowRewardedVideo() override;

private:
    void OnAdPlayable(const std::string& placementId, bool playable);
    void OnAdFinished(const std::string& placementId, const engine::VungleClient::AdFinished& finished);
};
