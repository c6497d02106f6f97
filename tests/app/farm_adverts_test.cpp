// The farm's adverts-alive check: which result pages promise an interstitial, and what keeps or
// ends that promise.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/farm_adverts.h"

namespace {

// A launch as steps at real game time T (the game's clock G runs with it unless paused):
//   T scene | T result | T interstitial | T rewarded | T removed   what the transcript said
//   T pause | T resume                                             time stands, or runs again
//   T frame | T frame!                                             the frames up to T ran clean, or
//                                                                  ("frame!") the check failed in them
struct Launch {
    const char* name;
    bool applies, noAds;
    std::vector<const char*> steps;
};

const Launch kLaunches[] = {
    {"a result page long after the last interstitial must get one within its grace",
     true,
     false,
     {"0 scene", "40 result", "47 frame", "48.5 frame!"}},
    {"an interstitial within the grace keeps it", true, false, {"0 scene", "40 result", "46 interstitial", "60 frame"}},
    {"a rewarded video started first ends that page's promise", true, false, {"0 scene", "40 result", "42 rewarded", "60 frame"}},
    {"within the advert delay of the last interstitial a page promises none",
     true,
     false,
     {"0 scene", "20 interstitial", "40 result", "60 frame"}},
    {"the delay runs on the game's clock: a pause does not count toward it",
     true,
     false,
     {"0 scene", "10 interstitial", "20 pause", "50 resume", "50 result", "70 frame"}},
    {"the grace waits out the pause page",
     true,
     false,
     {"0 scene", "40 result", "42 pause", "52 resume", "55 frame", "57 frame", "59 frame!"}},
    {"a page right after its scene loaded promises none", true, false, {"0 scene", "40 scene", "45 result", "60 frame"}},
    {"advert removal owned at the start, or bought, promises none", true, true, {"0 scene", "40 result", "60 frame"}},
    {"advert removal bought during the launch", true, false, {"0 scene", "30 removed", "40 result", "60 frame"}},
    {"networks that do not all fill, or offline, promise none", false, false, {"0 scene", "40 result", "60 frame"}},
};

TEST(FarmAdvertsTest, AResultPagePromisesAnInterstitialOnlyWhenTheDelaysAllow) {
    for (const Launch& launch : kLaunches) {
        SCOPED_TRACE(launch.name);
        app::farm::InterstitialWatch watch(launch.applies, launch.noAds);
        double clock = 0, game = 0;
        bool paused = false;
        std::optional<std::string> failed;
        for (const char* step : launch.steps) {
            std::istringstream in(step);
            double t = 0;
            std::string what;
            in >> t >> what;
            // The frames up to the step, a tenth of a second each.
            while (clock + 0.1 <= t + 1e-9) {
                clock += 0.1;
                if (!paused) game += 0.1;
                if (auto f = watch.Frame(clock, 0.1, paused, "GRGame"); f && !failed) failed = f;
            }
            EXPECT_EQ(failed.has_value(), what == "frame!") << step << " -> " << failed.value_or("no failure");
            failed.reset();
            if (what == "scene") watch.SceneLoaded(t);
            else if (what == "result") watch.ResultPageShown(t, game, false);
            else if (what == "interstitial") watch.InterstitialShown(t, game);
            else if (what == "rewarded") watch.RewardedShown();
            else if (what == "removed") watch.AdvertsRemoved();
            else if (what == "pause") paused = true;
            else if (what == "resume") paused = false;
            else if (what != "frame" && what != "frame!") FAIL() << "unknown step " << step;
        }
    }
}

}  // namespace
