#pragma once
// The six advert network stand-ins. See ad_networks.h for what they share.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/admob.h"
#include "platform/applovin.h"
#include "platform/audience_network.h"
#include "platform/ironsource.h"
#include "platform/unity_ads.h"
#include "platform/vungle.h"
#include "sandbox/ad_networks.h"

namespace sandbox {

class AdNetworkStandIn {
public:
    AdNetworkStandIn(std::string name, const AdNetworkBehaviour& behaviour, bool reportsOnLibraryThread)
        : core_(std::make_shared<AdNetworkCore>(std::move(name), behaviour, reportsOnLibraryThread)) {}
    [[nodiscard]] AdNetworkCore& core() { return *core_; }
    [[nodiscard]] std::shared_ptr<AdNetworkCore> sharedCore() const { return core_; }

protected:
    std::shared_ptr<AdNetworkCore> core_;
};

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

}  // namespace sandbox
