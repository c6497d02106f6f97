/*
 * Imitates the IronSource ad library with timers in place of real adverts. Start-up, loading and
 * playback are each scheduled on the shared core, which also supplies the fill draws and outcomes,
 * and the results go to the listener. Rewarded videos reload by themselves once started, whereas
 * an interstitial must be requested again for each showing.
 */
#include "platform/log.h"
#include "sandbox/ad_network_sandboxes.h"

namespace sandbox {
namespace {
constexpr double kStartTime = 0.5;
}

IronSourceSandbox::IronSourceSandbox(const AdNetworkBehaviour& behaviour) : AdNetworkStandIn("IronSource", behaviour, false) {}

void IronSourceSandbox::Init(const std::string& appKey, const std::vector<AdUnit>& adUnits) {
    if (initialized_) return;
    engine::Debug::Log("[device] IronSource starting for " + appKey);
    bool rewarded = false;
    for (AdUnit u : adUnits) rewarded = rewarded || u == AdUnit::REWARDED_VIDEO;
    core_->After(kStartTime, [this, rewarded] {
        // The profile is read when the timer fires. If it says start-up fails, the rewarded
        // loading cycle never begins from here.
        initialized_ = core_->behaviour().initializes;
        if (initialized_ && rewarded) LoadRewarded();
    });
}

void IronSourceSandbox::ValidateIntegration() {
    engine::Debug::Log("[device] IronSource integration: SDK present, adapters verified");
}

// An unfilled draw schedules another full attempt without telling the listener, so a fill on the
// third draw arrives after three load latencies.
void IronSourceSandbox::LoadRewarded() {
    core_->After(core_->Kind(AdKind::Rewarded).loadLatency, [this] {
        if (!core_->DrawFill(AdKind::Rewarded)) {
            LoadRewarded();  // the library keeps trying by itself
            return;
        }
        rewardedAvailable_ = true;
        if (listener_.rewardedVideoAvailabilityChanged) listener_.rewardedVideoAvailabilityChanged(true);
    });
}

void IronSourceSandbox::LoadInterstitial() {
    // One interstitial at a time: a call during a load, or while one is ready, is ignored and
    // brings no callback.
    if (interstitialLoading_ || interstitialReady_) return;
    interstitialLoading_ = true;
    // The fill is settled at the call and reported after the latency. Before start-up has
    // succeeded no fill is drawn at all, and the load fails.
    const bool fills = initialized_ && core_->DrawFill(AdKind::Interstitial);
    core_->After(core_->Kind(AdKind::Interstitial).loadLatency, [this, fills] {
        // Cleared before the listener is told, so a failure handler may start the next load
        // straight away.
        interstitialLoading_ = false;
        interstitialReady_ = fills;
        if (fills && listener_.interstitialReady) listener_.interstitialReady();
        if (!fills && listener_.interstitialLoadFailed)
            listener_.interstitialLoadFailed(initialized_ ? "No Fill" : "Init failed");
    });
}

void IronSourceSandbox::ShowInterstitial() {
    if (!interstitialReady_) return;
    // Used up on showing, so a second call does nothing until another load has filled.
    interstitialReady_ = false;
    const AdOutcome outcome = core_->NextOutcome(AdKind::Interstitial);
    core_->AdvertShown("interstitial");
    const double duration = core_->Kind(AdKind::Interstitial).duration;
    // An advert closed early stays up for a third of its time: 10 seconds of a 30-second one.
    core_->After(outcome == AdOutcome::ClosedEarly ? duration / 3 : duration, [this, outcome] {
        core_->AdvertGone(std::string("interstitial gone: ") + ToString(outcome));
        if (listener_.interstitialClosed) listener_.interstitialClosed();
    });
}

void IronSourceSandbox::ShowRewardedVideo() {
    if (!rewardedAvailable_) return;
    rewardedAvailable_ = false;
    if (listener_.rewardedVideoAvailabilityChanged) listener_.rewardedVideoAvailabilityChanged(false);
    const AdOutcome outcome = core_->NextOutcome(AdKind::Rewarded);
    // Nothing reaches the screen here, so there is no AdvertShown or AdvertGone pair. The listener
    // gets a close without a reward, and the next load starts.
    if (outcome == AdOutcome::Failed) {
        core_->After(0, [this] {
            AdScreen::Record(core_->name(), "rewarded video failed to play");
            if (listener_.rewardedVideoClosed) listener_.rewardedVideoClosed();
            LoadRewarded();
        });
        return;
    }
    core_->AdvertShown("rewarded video");
    const double duration = core_->Kind(AdKind::Rewarded).duration;
    core_->After(outcome == AdOutcome::ClosedEarly ? duration / 3 : duration, [this, outcome] {
        core_->AdvertGone(std::string("rewarded video gone: ") + ToString(outcome));
        // Only closing early forfeits the reward. ReportedTwice delivers it twice for one showing,
        // and the reward always comes before the close.
        const bool pays = outcome != AdOutcome::ClosedEarly;
        if (pays && listener_.rewardedVideoRewarded) {
            listener_.rewardedVideoRewarded("DefaultRewardedVideo");
            if (outcome == AdOutcome::ReportedTwice) listener_.rewardedVideoRewarded("DefaultRewardedVideo");
        }
        if (listener_.rewardedVideoClosed) listener_.rewardedVideoClosed();
        LoadRewarded();
    });
}

}  // namespace sandbox
