#pragma once
// The Unity Ads client library: video adverts in named placements. Once initialised, the
// library loads every placement by itself in the background and again after each show; the
// game only asks whether a placement is ready and shows it. Readiness is answered at once,
// from what has loaded so far.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and the network is not part of the build. Main thread only: the show
// result is delivered on the main loop.
#include <functional>
#include <string>

#include "platform/service_slot.h"

namespace engine {

class UnityAdsClient : public ServiceSlot<UnityAdsClient> {
public:
    // How a shown advert ended: it failed to play, the player skipped it, or watched it through.
    enum class ShowResult { Failed, Skipped, Finished };

    virtual ~UnityAdsClient() = default;
    // Whether the device can play this network's adverts at all.
    [[nodiscard]] virtual bool isSupported() const = 0;
    [[nodiscard]] virtual bool isInitialized() const = 0;
    // Starts the library for the publisher's game id; loading begins once it has started. In test
    // mode the network serves test adverts only.
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    // Whether the placement has an advert loaded and ready to show, now.
    [[nodiscard]] virtual bool IsReady(const std::string& placementId) = 0;
    // Puts the placement's advert on screen; `resultCallback` runs on the main loop when it is
    // gone (at once with Failed when nothing was ready).
    virtual void Show(const std::string& placementId, std::function<void(ShowResult)> resultCallback) = 0;
};

}  // namespace engine
