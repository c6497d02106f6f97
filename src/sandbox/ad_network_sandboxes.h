#pragma once
// The six advert network stand-ins. See ad_networks.h for what they share and the table that
// installs them.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/admob.h"
#include "platform/applovin.h"
#include "platform/audience_network.h"
#include "platform/ironsource.h"
#include "platform/unity_ads.h"
#include "platform/vungle.h"
#include "sandbox/ad_networks.h"

namespace sandbox {

// Loads its two placements by itself once initialised, and again after each show; a load that
// finds no advert tries again after the latency.
class UnityAdsSandbox final : public engine::UnityAdsClient, public AdNetworkStandIn {
public:
    explicit UnityAdsSandbox(const AdNetworkBehaviour& behaviour);
    [[nodiscard]] bool isSupported() const override { return true; }
    [[nodiscard]] bool isInitialized() const override { return initialized_; }
    void Initialize(const std::string& gameId, bool testMode) override;
    [[nodiscard]] bool IsReady(const std::string& placementId) override;
    void Show(const std::string& placementId, std::function<void(ShowResult)> resultCallback) override;
    // Initialise calls made (for tests).
    [[nodiscard]] int initializeCalls() const { return initializeCalls_; }

private:
    void Load(const std::string& placementId);
    bool initializing_ = false, initialized_ = false;
    int initializeCalls_ = 0;
    std::map<std::string, bool> ready_;
};

// Full-screen adverts report on the library thread; a shown advert must be loaded again.
class AdMobSandbox final : public engine::AdMobClient, public AdNetworkStandIn {
public:
    explicit AdMobSandbox(const AdNetworkBehaviour& behaviour);
    void Initialize(const std::string& appId) override;
    std::shared_ptr<engine::AdMobFullScreenAd> CreateInterstitial(const std::string& adUnitId) override;
    std::shared_ptr<engine::AdMobFullScreenAd> RewardedVideo(const std::string& adUnitId) override;
    std::shared_ptr<engine::AdMobBanner> CreateBanner(const std::string& adUnitId, BannerSize size) override;
    [[nodiscard]] bool initialized() const { return initialized_; }

private:
    bool initialized_ = false;
    std::shared_ptr<engine::AdMobFullScreenAd> rewarded_;
};

// Placements load on request and report whether they are playable.
class VungleSandbox final : public engine::VungleClient, public AdNetworkStandIn {
public:
    explicit VungleSandbox(const AdNetworkBehaviour& behaviour);
    void Init(const std::string& appId, const std::vector<std::string>& placementIds) override;
    void SetListener(Listener listener) override { listener_ = std::move(listener); }
    [[nodiscard]] bool IsAdvertAvailable(const std::string& placementId) const override;
    void LoadAd(const std::string& placementId) override;
    void PlayAd(const std::string& placementId) override;
    void OnPause() override { paused_ = true; }
    void OnResume() override { paused_ = false; }
    [[nodiscard]] bool paused() const { return paused_; }

private:
    [[nodiscard]] AdKind KindOf(const std::string& placementId) const;
    bool initialized_ = false, paused_ = false;
    std::string rewardedPlacement_;
    std::map<std::string, bool> available_, loading_;
    Listener listener_;
};

// The interstitial loads on request; the rewarded video is kept loaded by the library.
class IronSourceSandbox final : public engine::IronSourceClient, public AdNetworkStandIn {
public:
    explicit IronSourceSandbox(const AdNetworkBehaviour& behaviour);
    void Init(const std::string& appKey, const std::vector<AdUnit>& adUnits) override;
    void ValidateIntegration() override;
    void SetListener(Listener listener) override { listener_ = std::move(listener); }
    [[nodiscard]] bool IsInterstitialReady() const override { return interstitialReady_; }
    void LoadInterstitial() override;
    void ShowInterstitial() override;
    [[nodiscard]] bool IsRewardedVideoAvailable() const override { return rewardedAvailable_; }
    void ShowRewardedVideo() override;
    void OnApplicationPause(bool paused) override { paused_ = paused; }
    [[nodiscard]] bool paused() const { return paused_; }

private:
    void LoadRewarded();
    bool initialized_ = false, paused_ = false, interstitialReady_ = false, interstitialLoading_ = false;
    bool rewardedAvailable_ = false;
    Listener listener_;
};

// Advert objects report on the library thread; rewarded videos are validated by a server.
class AudienceNetworkSandbox final : public engine::AudienceNetworkClient, public AdNetworkStandIn {
public:
    explicit AudienceNetworkSandbox(const AdNetworkBehaviour& behaviour);
    std::shared_ptr<engine::AudienceNetworkAd> CreateInterstitial(const std::string& placementId) override;
    std::shared_ptr<engine::AudienceNetworkAd> CreateRewardedVideo(const std::string& placementId) override;
};

// Reports as text messages to the scene object it was given.
class AppLovinSandbox final : public engine::AppLovinClient, public AdNetworkStandIn {
public:
    explicit AppLovinSandbox(const AdNetworkBehaviour& behaviour);
    void SetSdkKey(const std::string& sdkKey) override { sdkKey_ = sdkKey; }
    void InitializeSdk() override;
    void SetTestAdsEnabled(const std::string& enabled) override { testAds_ = enabled == "true"; }
    void SetUnityAdListener(const std::string& objectName) override { listenerObject_ = objectName; }
    [[nodiscard]] bool HasPreloadedInterstitial() const override { return interstitialReady_; }
    void PreloadInterstitial() override;
    void ShowInterstitial() override;
    [[nodiscard]] bool IsIncentInterstitialReady() const override { return rewardedReady_; }
    void LoadIncentInterstitial() override;
    void ShowRewardedInterstitial() override;
    [[nodiscard]] bool testAdsEnabled() const { return testAds_; }
    [[nodiscard]] const std::string& listenerObject() const { return listenerObject_; }

private:
    void Send(const std::string& message);
    std::string sdkKey_, listenerObject_;
    bool initialized_ = false, testAds_ = true;
    bool interstitialReady_ = false, interstitialLoading_ = false;
    bool rewardedReady_ = false, rewardedLoading_ = false;
};

}  // namespace sandbox
