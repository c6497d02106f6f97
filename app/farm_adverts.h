#pragma once
// The farm's adverts-alive check: with every network filling, online and without advert removal,
// a result page shown at least the advert-to-advert delay after the last interstitial gets one
// within a grace, unless the player starts a rewarded video first (no interstitial goes up over a
// video). The launch player feeds it what the transcript says and the frames' times.
#include <optional>
#include <string>

namespace app::farm {

class InterstitialWatch {
public:
    // The advert delay the configuration gives, with a margin; the grace a shown advert has.
    static constexpr double kDelay = 32, kGrace = 8;
    // A result page this soon after its scene loaded promises nothing (the run was not played).
    static constexpr double kSettle = 8;

    // `applies`: every interstitial network fills and the device is online; `noAds`: the player
    // owns advert removal or a subscription at the start.
    InterstitialWatch(bool applies, bool noAds) : applies_(applies), noAds_(noAds) {}

    // `now` is the launch's real game time (it runs on over the pause page); `gameTime` the
    // game's clock, which stands still there: the advert delay runs on it.
    void SceneLoaded(double now) { sceneAt_ = now; }
    void ResultPageShown(double now, double gameTime, bool backgrounded);
    void InterstitialShown(double now, double gameTime);
    void RewardedShown() { due_ = -1; }
    void AdvertsRemoved() { noAds_ = true; }
    // After each frame of `dt` seconds; `timeStands`: the pause page or the background, when no
    // advert can show. What broke the rule, or nothing.
    std::optional<std::string> Frame(double now, double dt, bool timeStands, const std::string& scene);

    [[nodiscard]] bool pending() const { return due_ >= 0; }

private:
    bool applies_, noAds_;
    double sceneAt_ = 0, lastAt_ = -1000, lastGameTime_ = -1000, due_ = -1;
};

}  // namespace app::farm
