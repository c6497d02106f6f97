#pragma once
// The Vungle client library: video adverts in the publisher's placements. The game loads a
// placement and learns from the playable event when it can be played; a played advert reports
// how it ended. The library forwards the application's pause and resume. Reports are delivered
// on the main loop.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the network is not part of the build. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/service_slot.h"

namespace engine {

class VungleClient : public ServiceSlot<VungleClient> {
public:
    struct AdFinished {
        bool IsCompletedView = false;  // watched through
        bool WasCallToActionClicked = false;
        double TimeWatched = 0;  // seconds
    };
    struct Listener {
        std::function<void(const std::string& placementId, bool playable)> adPlayable;
        std::function<void(const std::string& placementId)> adStarted;
        std::function<void(const std::string& placementId, const AdFinished& finished)> adFinished;
    };

    virtual ~VungleClient() = default;
    virtual void Init(const std::string& appId, const std::vector<std::string>& placementIds) = 0;
    virtual void SetListener(Listener listener) = 0;
    [[nodiscard]] virtual bool IsAdvertAvailable(const std::string& placementId) const = 0;
    // Loads the placement; the playable event follows.
    virtual void LoadAd(const std::string& placementId) = 0;
    // Plays an available advert (nothing otherwise); started, then finished follow.
    virtual void PlayAd(const std::string& placementId) = 0;
    virtual void OnPause() = 0;
    virtual void OnResume() = 0;
};

}  // namespace engine
