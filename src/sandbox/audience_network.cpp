/*
 * Makes advert objects that the game loads, shows and disposes of, hearing the results through
 * listener callbacks. Each timed step given to the shared core has two parts: the first updates
 * the advert's state or the screen, and the second calls the listener. A load makes the advert
 * valid, and a show uses that up, so each show needs a load of its own.
 */
#include <mutex>

#include "sandbox/ad_network_sandboxes.h"

namespace sandbox {
namespace {

// One advert object. Its state is kept on the main thread; the listener is read on the library
// thread, under the lock.
class AudienceAd final : public engine::AudienceNetworkAd, public std::enable_shared_from_this<AudienceAd> {
public:
    AudienceAd(std::shared_ptr<AdNetworkCore> core, AdKind kind) : core_(std::move(core)), kind_(kind) {}

    void SetListener(engine::AudienceNetworkListener listener) override {
        std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }
    void LoadAd() override {
        if (disposed_ || loading_ || valid_) return;
        loading_ = true;
        // The && stops early, so a network that does not initialise uses up no fill draw; its
        // loads still answer, with "No fill".
        const bool fills = core_->behaviour().initializes && core_->DrawFill(kind_);
        // A weak reference, so a pending load does not keep alive an advert the game has let go.
        // It needs the object to be owned by a shared_ptr, hence make_shared in the Create
        // methods.
        std::weak_ptr<AudienceAd> weak = weak_from_this();
        core_->After(
            core_->Kind(kind_).loadLatency,
            [weak, fills] {
                if (auto self = weak.lock()) {
                    self->loading_ = false;
                    // Dispose may have come between the request and this answer.
                    self->valid_ = fills && !self->disposed_;
                }
            },
            [weak, fills] {
                auto self = weak.lock();
                if (!self || self->disposed_) return;
                const auto l = self->Listener();
                if (fills && l.didLoad) l.didLoad();
                if (!fills && l.didFailWithError) l.didFailWithError("No fill");
            });
    }
    [[nodiscard]] bool IsValid() const override { return valid_ && !disposed_; }
    bool Show() override {
        if (!IsValid()) return false;
        // Cleared at once, so the next advert can be loaded while this one is still on screen.
        valid_ = false;
        const AdOutcome outcome = core_->NextOutcome(kind_);
        const bool rewarded = kind_ == AdKind::Rewarded;
        const std::string what = rewarded ? "rewarded video" : "interstitial";
        core_->AdvertShown(what);
        const double duration = core_->Kind(kind_).duration;
        std::weak_ptr<AudienceAd> weak = weak_from_this();
        core_->After(
            outcome == AdOutcome::ClosedEarly ? duration / 3 : duration,
            [what, outcome, core = core_.get()] { core->AdvertGone(what + " gone: " + ToString(outcome)); },
            [weak, outcome, rewarded] {
                auto self = weak.lock();
                if (!self) return;
                const auto l = self->Listener();
                // An advert closed early or failed gets no verdict, only didClose. ReportedTwice
                // gives serverValidated, serverValidated, didClose; NotValidated gives
                // serverNotValidated, didClose.
                if (rewarded && outcome != AdOutcome::ClosedEarly && outcome != AdOutcome::Failed) {
                    if (outcome == AdOutcome::NotValidated) {
                        if (l.serverNotValidated) l.serverNotValidated();
                    } else if (l.serverValidated) {
                        l.serverValidated();
                        if (outcome == AdOutcome::ReportedTwice) l.serverValidated();
                    }
                }
                if (l.didClose) l.didClose();
            });
        return true;
    }
    // Emptying the listener also silences a show under way, whose callback step does not look at
    // disposed_. valid_ can stay as it is, since IsValid tests both flags.
    void Dispose() override {
        disposed_ = true;
        SetListener({});
    }

private:
    // Returns a copy, so callbacks run without the lock: one may call SetListener or Dispose
    // without deadlock, and the functions being run outlive the replacement.
    engine::AudienceNetworkListener Listener() {
        std::lock_guard lock(mutex_);
        return listener_;
    }
    std::shared_ptr<AdNetworkCore> core_;
    AdKind kind_;
    bool loading_ = false, valid_ = false, disposed_ = false;
    std::mutex mutex_;
    engine::AudienceNetworkListener listener_;
};

}  // namespace

AudienceNetworkSandbox::AudienceNetworkSandbox(const AdNetworkBehaviour& behaviour)
    : AdNetworkStandIn("Facebook Audience Network", behaviour, true) {}

// The string argument is ignored here and in CreateRewardedVideo; every advert draws its fills and
// outcomes from the one core.
std::shared_ptr<engine::AudienceNetworkAd> AudienceNetworkSandbox::CreateInterstitial(const std::string&) {
    return std::make_shared<AudienceAd>(core_, AdKind::Interstitial);
}

std::shared_ptr<engine::AudienceNetworkAd> AudienceNetworkSandbox::CreateRewardedVideo(const std::string&) {
    return std::make_shared<AudienceAd>(core_, AdKind::Rewarded);
}

}  // namespace sandbox
