// The farm's adverts-alive check (app/farm_adverts.h).
#include "app/farm_adverts.h"

#include <cmath>

namespace app::farm {

void InterstitialWatch::ResultPageShown(double now, double gameTime, bool backgrounded) {
    // The level-completed interstitial is asked for at every result page; the level-failed one
    // only at every other failure when the configuration alternates them, so a fail page
    // promises none.
    if (applies_ && !noAds_ && !backgrounded && gameTime - lastGameTime_ > kDelay && now - sceneAt_ > kSettle && due_ < 0)
        due_ = now + kGrace;
}

void InterstitialWatch::InterstitialShown(double now, double gameTime) {
    lastAt_ = now;
    lastGameTime_ = gameTime;
    due_ = -1;
}

std::optional<std::string> InterstitialWatch::Frame(double now, double dt, bool timeStands, const std::string& scene) {
    if (due_ < 0) return std::nullopt;
    if (timeStands) {
        due_ += dt;
        return std::nullopt;
    }
    if (now <= due_) return std::nullopt;
    due_ = -1;
    return "no interstitial within 8 s of the " + scene + " run's end, with every network filling and the last one " +
           std::to_string(static_cast<long>(std::lround(now - lastAt_))) + " s ago";
}

}  // namespace app::farm
