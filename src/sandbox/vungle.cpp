/*
 * Tracks for each placement whether an advert is available and reports loads and plays to the
 * listener. Init registers the placements, LoadAd makes one available if the draw allows it, and
 * PlayAd uses it up. Nothing reloads by itself, so the game must call LoadAd again after a play.
 */
#include "platform/log.h"
#include "sandbox/ad_network_sandboxes.h"

namespace sandbox {

VungleSandbox::VungleSandbox(const AdNetworkBehaviour& behaviour) : AdNetworkStandIn("Vungle", behaviour, false) {}

void VungleSandbox::Init(const std::string& appId, const std::vector<std::string>& placementIds) {
    engine::Debug::Log("[device] Vungle starting for " + appId);
    initialized_ = core_->behaviour().initializes;
    // The first placement the game names is its rewarded one.
    if (!placementIds.empty()) rewardedPlacement_ = placementIds.front();
    // emplace leaves an existing entry alone, so a second Init does not discard an advert that is
    // already available.
    for (const std::string& p : placementIds) available_.emplace(p, false);
}

AdKind VungleSandbox::KindOf(const std::string& placementId) const {
    return placementId == rewardedPlacement_ ? AdKind::Rewarded : AdKind::Interstitial;
}

bool VungleSandbox::IsAdvertAvailable(const std::string& placementId) const {
    auto it = available_.find(placementId);
    return it != available_.end() && it->second;
}

void VungleSandbox::LoadAd(const std::string& placementId) {
    // A second request during a load is dropped, so the pair gets a single adPlayable report.
    if (loading_[placementId]) return;
    loading_[placementId] = true;
    const AdKind kind = KindOf(placementId);
    const bool known = initialized_ && available_.count(placementId) != 0;
    // Decided when the load is requested, not when it ends. An unknown placement or a library that
    // did not start skips the draw, but still gets its report, with false.
    const bool playable = known && core_->DrawFill(kind);
    core_->After(core_->Kind(kind).loadLatency, [this, placementId, playable] {
        loading_[placementId] = false;
        // Without the count test, the assignment would register a placement that Init never named.
        if (available_.count(placementId)) available_[placementId] = playable;
        if (listener_.adPlayable) listener_.adPlayable(placementId, playable);
    });
}

void VungleSandbox::PlayAd(const std::string& placementId) {
    // Returns without any listener call, so the game must not wait for adFinished here.
    if (!IsAdvertAvailable(placementId)) return;
    available_[placementId] = false;
    const AdKind kind = KindOf(placementId);
    const AdOutcome outcome = core_->NextOutcome(kind);
    const std::string what = kind == AdKind::Rewarded ? "rewarded video" : "interstitial";
    if (outcome == AdOutcome::Failed) {
        core_->After(0, [this, placementId, what] {
            AdScreen::Record(core_->name(), what + " failed to play");
            // A failed play sends a default AdFinished and no adStarted.
            if (listener_.adFinished) listener_.adFinished(placementId, {});
        });
        return;
    }
    core_->AdvertShown(what);
    if (listener_.adStarted) listener_.adStarted(placementId);
    const double duration = core_->Kind(kind).duration;
    // Closing early counts a third of the length: 5 seconds watched of a 15-second advert.
    const double watched = outcome == AdOutcome::ClosedEarly ? duration / 3 : duration;
    core_->After(watched, [this, placementId, what, outcome, watched] {
        core_->AdvertGone(what + " gone: " + ToString(outcome));
        AdFinished finished;
        finished.IsCompletedView = outcome != AdOutcome::ClosedEarly;
        finished.TimeWatched = watched;
        if (!listener_.adFinished) return;
        listener_.adFinished(placementId, finished);
        // The same result is sent again, so a game that pays out on each report would pay twice.
        if (outcome == AdOutcome::ReportedTwice) listener_.adFinished(placementId, finished);
    });
}

}  // namespace sandbox
