#pragma once
// How the six advert networks of the sandbox behave: the "ads" section of the sandbox profile.
//
//   "ads": {
//     "unity": {                      (also "admob", "vungle", "ironsource", "facebook", "applovin")
//       "enabled": true,              the network's library is part of the build
//       "initializes": true,          initialisation succeeds (otherwise nothing ever loads)
//       "interstitial": {
//         "fill": 0.85,               share of loads that get an advert, drawn with the run's seed;
//                                     or a sequence such as ["fill", "nofill"], repeated
//         "loadLatency": 1.5,         seconds (unscaled game time) from a load to its answer
//         "outcome": "watched",       how a shown advert ends: "watched", "closedEarly",
//                                     "failed", "notValidated" (watched, the server says no),
//                                     "reportedTwice" (watched, the network reports it twice),
//                                     "closedBeforeReward" (watched, the close is reported
//                                     before the reward: AdMob's order is not fixed; the other
//                                     networks report it as "watched");
//                                     or a sequence of these, repeated
//         "duration": 3               seconds the advert stays on screen
//       },
//       "rewarded": { ... }
//     }
//   }
//
// Every member is optional; a missing one keeps the default below.
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace sandbox {

enum class AdOutcome { Watched, ClosedEarly, Failed, NotValidated, ReportedTwice, ClosedBeforeReward };
const char* ToString(AdOutcome outcome);

struct AdKindBehaviour {
    std::vector<bool> fillSequence;  // when not empty, used in place of the rate
    double fillRate = 0.85;
    double loadLatency = 1.0;
    std::vector<AdOutcome> outcomes{AdOutcome::Watched};
    double duration = 3.0;
};

struct AdNetworkBehaviour {
    bool enabled = true;
    bool initializes = true;
    AdKindBehaviour interstitial, rewarded;
};

// One member per network; the table of stand-ins (sandbox/ad_networks.h) names the section each
// is read from.
struct AdsProfile {
    AdNetworkBehaviour unity, admob, vungle, ironsource, facebook, applovin;
};

// Reads the "ads" section into `ads` (members missing from it keep their values). False, with
// the reason (naming the member, "ads.unity.rewarded.fill") in `error`, for a bad section.
bool ReadAdsProfile(const engine::JsonValue& section, AdsProfile& ads, std::string& error);

}  // namespace sandbox
