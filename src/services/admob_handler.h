#pragma once
// The AdMob network: an interstitial (which can also be the opening advert of "BaseScene"), a
// rewarded video, and two banners the game may offer. The library reports on its own thread;
// every report is queued on the main-loop queue before it touches the hub.
#include <memory>
#include <string>

#include "platform/admob.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "services/advert_network.h"
#include "services/native_enums.h"

class AdmobHandler_Quorin : public engine::Component, public AdvertNetwork {
public:
    inline static engine::Ref<AdmobHandler_Quorin> Instance;

    // The network's identifiers; settings.
    std::string appID, InterstitialAdID, rewardedVideoAdID, BannerAdId;

    bool isIntialized = false;
    // Made by Initialize; without it an interstitial request counts as a failed load.
    std::shared_ptr<engine::AdMobFullScreenAd> interstitial;
    std::shared_ptr<engine::AdMobBanner> bannerView, MiniBannerView;
    // Taken when the handler starts.
    std::shared_ptr<engine::AdMobFullScreenAd> rewardBasedVideo;

    void Awake() override;
    void Start() override;

    // Starts the network and makes the interstitial object; when the opening advert list leads
    // with AdMob, loads it at once for the base scene.
    void Initialize();

    // Game page: loads the interstitial once the advert delay has passed (not after the no-ads
    // pack); menu page: loads it without the delay check. Declines without internet.
    void RequestInterstitial(RequestPage requestPage);
    // The mediation's request: for the game page.
    void RequestInterstitial() override { RequestInterstitial(RequestPage::Game_Page); }
    void RequestRewardedVideo() override;
    [[nodiscard]] bool IsInterstitialReady() const override;
    void ShowInterstitial() override;
    void ShowRewardedVideo() override;

    // Banners: only while online and while the configuration makes them available.
    void ShowBanner();
    void HideBanner();
    [[nodiscard]] bool IsBannerAvailable() const;
    void ShowMiniBanner();
    void HideMiniBanner();
    [[nodiscard]] bool IsMiniBannerAvailable() const;

private:
    void OnInterstitialLoaded();
    void OnInterstitialFailed(const std::string& error);
    void OnInterstitialClosed();
    void OnRewardedLoaded();
    void OnRewardedFailed(const std::string& error);
    void OnRewarded();
    void OnRewardedClosed();
    void ListenToInterstitial();
    void ListenToRewardedVideo();

    // Main-thread view of which reports are awaited; the library's listener only queues.
    bool awaitingInterstitial_ = false;
    bool awaitingRewarded_ = false;
    bool rewardEarned_ = false;
};
