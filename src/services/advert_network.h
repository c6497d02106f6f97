#pragma once
// One advert network as the mediation sees it. Each network handler on the service object
// implements this, and one table (services/advert_network.cpp) says which handler an ADS entry
// of the configuration names. A request a network cannot serve (no internet, the no-adverts pack,
// the network not started) is declined by the handler, which reports it like a failed load.
#include "services/server_data.h"

class AdvertNetwork {
public:
    virtual ~AdvertNetwork() = default;

    virtual void RequestInterstitial() = 0;
    virtual void RequestRewardedVideo() = 0;
    [[nodiscard]] virtual bool IsInterstitialReady() const = 0;
    virtual void ShowInterstitial() = 0;
    virtual void ShowRewardedVideo() = 0;
};

// Whether `entry` names one of the networks of the table.
[[nodiscard]] bool NamesAdvertNetwork(ADS entry);
// The handler of the network `entry` names; null when it names none or the handler is not on
// the service object.
[[nodiscard]] AdvertNetwork* AdvertNetworkFor(ADS entry);
// The network's name for the log; "no network" for an entry that names none.
[[nodiscard]] const char* AdvertNetworkName(ADS entry);
