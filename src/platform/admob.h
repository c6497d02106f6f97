#pragma once
// The AdMob client library: interstitials, a rewarded video and banners, each an object made
// for one of the publisher's advert unit ids. Loads take time and report back through the
// object's listener; the library delivers those reports on a thread of its own, never on the
// main loop, so a listener must not touch the game (hand the report to the main-loop queue).
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the network is not part of the build. Calls: main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/service_slot.h"

namespace engine {

// Reports of a full-screen AdMob advert. Any member may be empty. Library thread.
struct AdMobListener {
    std::function<void()> loaded;
    std::function<void(const std::string& error)> failedToLoad;
    std::function<void()> opening;
    std::function<void()> closed;
    // Rewarded video only: the player has earned the reward.
    std::function<void(const std::string& type, double amount)> rewarded;
};

// One full-screen advert unit: an interstitial, or the rewarded video.
class AdMobFullScreenAd {
public:
    virtual ~AdMobFullScreenAd() = default;
    // Replaces the listener; an empty one stops the reports. Safe while a report is under way.
    virtual void SetListener(AdMobListener listener) = 0;
    // Starts a load; `loaded` or `failedToLoad` follows.
    virtual void LoadAd() = 0;
    [[nodiscard]] virtual bool IsLoaded() const = 0;
    // Puts a loaded advert on screen (nothing otherwise); `opening`, later `closed` follow. A
    // shown advert must be loaded again before the next show.
    virtual void Show() = 0;
    // Releases the advert; no report follows.
    virtual void Destroy() = 0;
};

class AdMobBanner {
public:
    virtual ~AdMobBanner() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    [[nodiscard]] virtual bool IsShown() const = 0;
};

class AdMobClient : public ServiceSlot<AdMobClient> {
public:
    enum class BannerSize { Banner, SmartBanner };

    virtual ~AdMobClient() = default;
    virtual void Initialize(const std::string& appId) = 0;
    virtual std::shared_ptr<AdMobFullScreenAd> CreateInterstitial(const std::string& adUnitId) = 0;
    // The one rewarded video object of the application, for the unit given with each load.
    virtual std::shared_ptr<AdMobFullScreenAd> RewardedVideo(const std::string& adUnitId) = 0;
    virtual std::shared_ptr<AdMobBanner> CreateBanner(const std::string& adUnitId, BannerSize size) = 0;
};

}  // namespace engine
