#pragma once
// The IronSource client library: an interstitial unit the game loads and a rewarded video unit
// the library keeps loaded by itself (the game only asks whether one is available). Reports are
// delivered on the main loop. The library is told when the application pauses and resumes.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the network is not part of the build. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/service_slot.h"

namespace engine {

class IronSourceClient : public ServiceSlot<IronSourceClient> {
public:
    enum class AdUnit { REWARDED_VIDEO, INTERSTITIAL };
    struct Listener {
        std::function<void()> interstitialReady;
        std::function<void(const std::string& error)> interstitialLoadFailed;
        std::function<void()> interstitialClosed;
        std::function<void(bool available)> rewardedVideoAvailabilityChanged;
        std::function<void(const std::string& placement)> rewardedVideoRewarded;
        std::function<void()> rewardedVideoClosed;
    };

    virtual ~IronSourceClient() = default;
    virtual void Init(const std::string& appKey, const std::vector<AdUnit>& adUnits) = 0;
    // Writes the integration check to the device log.
    virtual void ValidateIntegration() = 0;
    virtual void SetListener(Listener listener) = 0;
    [[nodiscard]] virtual bool IsInterstitialReady() const = 0;
    virtual void LoadInterstitial() = 0;
    virtual void ShowInterstitial() = 0;
    [[nodiscard]] virtual bool IsRewardedVideoAvailable() const = 0;
    virtual void ShowRewardedVideo() = 0;
    virtual void OnApplicationPause(bool paused) = 0;
};

}  // namespace engine
