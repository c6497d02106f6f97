#pragma once
// The Facebook Audience Network client library: an interstitial and a rewarded video object per
// placement id. Loads and shows report through the object's listener on the library's own
// thread, never on the main loop, so a listener must not touch the game (hand the report to the
// main-loop queue). A rewarded video is checked with the publisher's server when it ends:
// validated means the reward is due.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the network is not part of the build. Calls: main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/service_slot.h"

namespace engine {

// Reports of one advert object; any member may be empty. Library thread.
struct AudienceNetworkListener {
    std::function<void()> didLoad;
    std::function<void(const std::string& error)> didFailWithError;
    std::function<void()> didClose;
    // Interstitial: the advert's activity went away without a close.
    std::function<void()> activityDestroyed;
    // Rewarded video: the server's verdict once it has been watched.
    std::function<void()> serverValidated;
    std::function<void()> serverNotValidated;
};

class AudienceNetworkAd {
public:
    virtual ~AudienceNetworkAd() = default;
    virtual void SetListener(AudienceNetworkListener listener) = 0;
    virtual void LoadAd() = 0;
    // Loaded and not shown yet.
    [[nodiscard]] virtual bool IsValid() const = 0;
    // Puts a valid advert on screen; false when there was none.
    virtual bool Show() = 0;
    // Releases the advert; no report follows and it cannot be loaded again.
    virtual void Dispose() = 0;
};

class AudienceNetworkClient : public ServiceSlot<AudienceNetworkClient> {
public:
    virtual ~AudienceNetworkClient() = default;
    virtual std::shared_ptr<AudienceNetworkAd> CreateInterstitial(const std::string& placementId) = 0;
    virtual std::shared_ptr<AudienceNetworkAd> CreateRewardedVideo(const std::string& placementId) = 0;
};

}  // namespace engine
