#pragma once
// The AppLovin client library: a preloaded interstitial and an incentivised (rewarded)
// interstitial. The library reports as text messages ("LOADEDINTER", "LOADEDREWARDED",
// "LOADFAILED", "REWARDAPPROVED", "DISPLAYEDINTER", "HIDDENINTER", ...) sent on the main loop as
// the named message "onAppLovinEventReceived" to the scene object it was told about.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the network is not part of the build. Main thread only.
#include <string>

#include "platform/service_slot.h"

namespace engine {

class AppLovinClient : public ServiceSlot<AppLovinClient> {
public:
    static constexpr const char* kEventMessage = "onAppLovinEventReceived";

    virtual ~AppLovinClient() = default;
    virtual void SetSdkKey(const std::string& sdkKey) = 0;
    virtual void InitializeSdk() = 0;
    // "true" or "false".
    virtual void SetTestAdsEnabled(const std::string& enabled) = 0;
    // The scene object that receives the library's messages, by name.
    virtual void SetUnityAdListener(const std::string& objectName) = 0;
    [[nodiscard]] virtual bool HasPreloadedInterstitial() const = 0;
    virtual void PreloadInterstitial() = 0;
    virtual void ShowInterstitial() = 0;
    [[nodiscard]] virtual bool IsIncentInterstitialReady() const = 0;
    virtual void LoadIncentInterstitial() = 0;
    virtual void ShowRewardedInterstitial() = 0;
};

}  // namespace engine
