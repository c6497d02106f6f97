/*
 * Simulates full-screen adverts and banners whose loads and endings arrive later through the
 * shared core. A full-screen advert moves from loading to loaded to showing and back to idle, and
 * each delayed step has two halves: the first updates the flags and the screen on the main loop,
 * the second calls the listener on the library thread. The outcome drawn in Show decides how long
 * the advert stays and which callbacks follow, in which order. Banners skip the queue and only
 * record their changes.
 */
#include <mutex>

#include "platform/log.h"
#include "sandbox/ad_network_sandboxes.h"

namespace sandbox {
namespace {

// One full-screen unit. Its state is kept on the main thread; only the listener is read on the
// library thread, under the lock.
class FullScreenAd final : public engine::AdMobFullScreenAd, public std::enable_shared_from_this<FullScreenAd> {
public:
    FullScreenAd(std::shared_ptr<AdNetworkCore> core, AdKind kind) : core_(std::move(core)), kind_(kind) {}

    void SetListener(engine::AdMobListener listener) override {
        std::lock_guard lock(listenerMutex_);
        listener_ = std::move(listener);
    }
    void LoadAd() override {
        // A call in any of these states is dropped without a report, so one load is under way at a
        // time and draws a single fill result.
        if (destroyed_ || loading_ || loaded_ || showing_) return;
        loading_ = true;
        // Queued closures hold the advert weakly, so a pending report does not keep alive an
        // advert that its owner has dropped.
        std::weak_ptr<FullScreenAd> weak = weak_from_this();
        // A library that cannot start fills nothing.
        const bool fills = core_->behaviour().initializes && core_->DrawFill(kind_);
        core_->After(
            core_->Kind(kind_).loadLatency,
            [weak, fills] {
                if (auto self = weak.lock()) {
                    self->loading_ = false;
                    // An advert destroyed during its load does not become loaded, even when the
                    // draw was a fill.
                    self->loaded_ = fills && !self->destroyed_;
                }
            },
            [weak, fills] {
                auto self = weak.lock();
                if (!self) return;
                // Works on a copy taken under the lock and calls it after the lock is released, so
                // a handler can call SetListener without deadlocking.
                const engine::AdMobListener l = self->Listener();
                if (fills && l.loaded) l.loaded();
                if (!fills && l.failedToLoad) l.failedToLoad("No fill");
            });
    }
    [[nodiscard]] bool IsLoaded() const override { return loaded_ && !destroyed_; }
    void Show() override {
        if (!IsLoaded()) return;
        loaded_ = false;
        showing_ = true;
        const AdOutcome outcome = core_->NextOutcome(kind_);
        const std::string what = kind_ == AdKind::Rewarded ? "rewarded video" : "interstitial";
        std::weak_ptr<FullScreenAd> weak = weak_from_this();
        const bool rewarded = kind_ == AdKind::Rewarded;
        // A failed advert does not go through AdvertShown, so the focus stays with the game. On
        // the next frame at the earliest the failure is recorded and the listener gets closed,
        // with no opening and no reward.
        if (outcome == AdOutcome::Failed) {
            core_->After(
                0,
                [weak, what, core = core_.get()] {
                    if (auto self = weak.lock()) self->showing_ = false;
                    AdScreen::Record(core->name(), what + " failed to play");
                },
                [weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (const auto l = self->Listener(); l.closed) l.closed();
                });
            return;
        }
        core_->AdvertShown(what);
        {
            // The opening callback is copied at show time, while the later ones are looked up when
            // they are delivered.
            const engine::AdMobListener l = Listener();
            if (l.opening) core_->After(0, {}, [l] { l.opening(); });
        }
        const double duration = core_->Kind(kind_).duration;
        // Closing early cuts the stay to a third: a 30 second advert goes after 10. The closure
        // takes the core as a raw pointer because it is stored in that core's own queue, where a
        // shared pointer would form a cycle.
        core_->After(
            outcome == AdOutcome::ClosedEarly ? duration / 3 : duration,
            [weak, what, outcome, core = core_.get()] {
                // The screen half runs even if the advert object is gone; otherwise the advert
                // would stay on record and the game would not get its focus back.
                if (auto self = weak.lock()) self->showing_ = false;
                core->AdvertGone(what + " gone: " + ToString(outcome));
            },
            [weak, outcome, rewarded] {
                auto self = weak.lock();
                if (!self) return;
                const engine::AdMobListener l = self->Listener();
                // NotValidated still pays here, so the listener sees the same calls as for a
                // watched advert. ClosedEarly gets closed alone.
                const bool pays =
                    outcome == AdOutcome::Watched || outcome == AdOutcome::ReportedTwice || outcome == AdOutcome::NotValidated;
                // The one outcome that reverses the usual order: closed comes first and the reward
                // after it. Elsewhere the reward, if there is one, precedes closed.
                if (outcome == AdOutcome::ClosedBeforeReward) {
                    if (l.closed) l.closed();
                    if (rewarded && l.rewarded) l.rewarded("coins", 1);
                    return;
                }
                if (rewarded && pays && l.rewarded) {
                    l.rewarded("coins", 1);
                    if (outcome == AdOutcome::ReportedTwice) l.rewarded("coins", 1);
                }
                if (l.closed) l.closed();
            });
    }
    // Clearing the listener silences reports looked up later. An advert already on the screen
    // still leaves it when its time is up.
    void Destroy() override {
        destroyed_ = true;
        SetListener({});
    }

private:
    engine::AdMobListener Listener() {
        std::lock_guard lock(listenerMutex_);
        return listener_;
    }
    std::shared_ptr<AdNetworkCore> core_;
    AdKind kind_;
    bool loading_ = false, loaded_ = false, showing_ = false, destroyed_ = false;
    std::mutex listenerMutex_;
    engine::AdMobListener listener_;
};

// Records changes only, so a repeated Show or Hide adds no event. A banner does not count as
// full-screen and leaves the focus alone.
class Banner final : public engine::AdMobBanner {
public:
    Banner(std::string network, std::string what) : network_(std::move(network)), what_(std::move(what)) {}
    void Show() override {
        if (!shown_) AdScreen::Record(network_, what_ + " on screen");
        shown_ = true;
    }
    void Hide() override {
        if (shown_) AdScreen::Record(network_, what_ + " hidden");
        shown_ = false;
    }
    [[nodiscard]] bool IsShown() const override { return shown_; }

private:
    std::string network_, what_;
    bool shown_ = false;
};

}  // namespace

AdMobSandbox::AdMobSandbox(const AdNetworkBehaviour& behaviour) : AdNetworkStandIn("AdMob", behaviour, true) {}

void AdMobSandbox::Initialize(const std::string& appId) {
    engine::Debug::Log("[device] AdMob starting for " + appId);
    initialized_ = core_->behaviour().initializes;
}

std::shared_ptr<engine::AdMobFullScreenAd> AdMobSandbox::CreateInterstitial(const std::string&) {
    return std::make_shared<FullScreenAd>(core_, AdKind::Interstitial);
}

// Hands out the same object on each call, whatever the unit id, so its listener and load state are
// shared by all callers.
std::shared_ptr<engine::AdMobFullScreenAd> AdMobSandbox::RewardedVideo(const std::string&) {
    if (!rewarded_) rewarded_ = std::make_shared<FullScreenAd>(core_, AdKind::Rewarded);
    return rewarded_;
}

std::shared_ptr<engine::AdMobBanner> AdMobSandbox::CreateBanner(const std::string&, BannerSize size) {
    return std::make_shared<Banner>(core_->name(), size == BannerSize::Banner ? "small banner" : "banner");
}

}  // namespace sandbox
