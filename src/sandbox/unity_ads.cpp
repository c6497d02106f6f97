/*
 * Takes each placement through a cycle of loading, being ready, being shown and loading again,
 * with the timed steps scheduled through core_. A successful Initialize starts the cycle for two
 * placements, and before that IsReady is false and Show reports a failure. Show uses up the ready
 * advert, and the next load starts without the game asking for it.
 */
#include "platform/log.h"
#include "sandbox/ad_network_sandboxes.h"

namespace sandbox {
namespace {

constexpr double kStartTime = 0.5;  // seconds the library takes to start

// An id other than "rewardedVideo" is treated as an interstitial, unknown ids included.
AdKind KindOf(const std::string& placementId) { return placementId == "rewardedVideo" ? AdKind::Rewarded : AdKind::Interstitial; }
const char* What(AdKind kind) { return kind == AdKind::Rewarded ? "rewarded video" : "interstitial"; }

}  // namespace

UnityAdsSandbox::UnityAdsSandbox(const AdNetworkBehaviour& behaviour) : AdNetworkStandIn("Unity Ads", behaviour, false) {}

void UnityAdsSandbox::Initialize(const std::string& gameId, bool testMode) {
    ++initializeCalls_;
    // A repeated call is counted but does not start a second set of loads. After a failed start
    // both flags are false, so a later call tries again.
    if (initializing_ || initialized_) return;
    initializing_ = true;
    engine::Debug::Log("[device] Unity Ads starting for game " + gameId + (testMode ? " (test adverts)" : ""));
    core_->After(kStartTime, [this] {
        initializing_ = false;
        if (!core_->behaviour().initializes) {
            engine::Debug::Log("[device] Unity Ads could not start");
            return;
        }
        initialized_ = true;
        Load("video");
        Load("rewardedVideo");
    });
}

void UnityAdsSandbox::Load(const std::string& placementId) {
    const AdKind kind = KindOf(placementId);
    core_->After(core_->Kind(kind).loadLatency, [this, placementId, kind] {
        // Each retry waits the full load latency again, so an unfilled request only delays the
        // advert.
        if (core_->DrawFill(kind)) ready_[placementId] = true;
        else Load(placementId);  // no advert this time: the library asks again
    });
}

bool UnityAdsSandbox::IsReady(const std::string& placementId) {
    auto it = ready_.find(placementId);
    return initialized_ && it != ready_.end() && it->second;
}

void UnityAdsSandbox::Show(const std::string& placementId, std::function<void(ShowResult)> resultCallback) {
    if (!IsReady(placementId)) {
        if (resultCallback) resultCallback(ShowResult::Failed);
        return;
    }
    // Cleared before the outcome is drawn, so another Show before the next load completes reports
    // Failed.
    ready_[placementId] = false;
    const AdKind kind = KindOf(placementId);
    const AdOutcome outcome = core_->NextOutcome(kind);
    if (outcome == AdOutcome::Failed) {
        core_->After(
            0, [this, kind] { AdScreen::Record(core_->name(), std::string(What(kind)) + " failed to play"); },
            [resultCallback] {
                if (resultCallback) resultCallback(ShowResult::Failed);
            });
        // A failed play has also spent the advert, so loading starts again at once.
        Load(placementId);
        return;
    }
    core_->AdvertShown(What(kind));
    const double duration = core_->Kind(kind).duration;
    // An advert closed early stays for a third of its length: 10 seconds of a 30-second one.
    const double shown = outcome == AdOutcome::ClosedEarly ? duration / 3 : duration;
    core_->After(
        shown,
        [this, kind, outcome, placementId] {
            core_->AdvertGone(std::string(What(kind)) + " gone: " + ToString(outcome));
            Load(placementId);
        },
        [resultCallback, outcome] {
            if (!resultCallback) return;
            const ShowResult result = outcome == AdOutcome::ClosedEarly ? ShowResult::Skipped : ShowResult::Finished;
            resultCallback(result);
            // This outcome delivers Finished twice, so the game's callback must cope with a
            // repeated result.
            if (outcome == AdOutcome::ReportedTwice) resultCallback(result);
        });
}

}  // namespace sandbox
