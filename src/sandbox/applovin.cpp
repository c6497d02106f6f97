/*
 * Plays the AppLovin client: the game preloads an advert, shows it, and hears of each step as a
 * text message sent to a named game object. Delays, fill draws and outcomes come from core_. For
 * each kind a loading flag and a ready flag carry the state: a load sets ready, and a show uses it
 * up.
 */
#include "platform/log.h"
#include "platform/object.h"
#include "sandbox/ad_network_sandboxes.h"

namespace sandbox {
namespace {
constexpr double kStartTime = 0.5;
}

AppLovinSandbox::AppLovinSandbox(const AdNetworkBehaviour& behaviour) : AdNetworkStandIn("AppLovin", behaviour, false) {}

void AppLovinSandbox::InitializeSdk() {
    engine::Debug::Log("[device] AppLovin starting" + std::string(sdkKey_.empty() ? " without an SDK key" : ""));
    // The key is read when the timer fires, so one set within the half second after this call
    // still counts.
    core_->After(kStartTime, [this] { initialized_ = core_->behaviour().initializes && !sdkKey_.empty(); });
}

// Looks the listener up by name for every message, so the object may be created after the load was
// asked for. With no such object the message is lost with a warning.
void AppLovinSandbox::Send(const std::string& message) {
    engine::GameObject* target = listenerObject_.empty() ? nullptr : engine::GameObject::Find(listenerObject_);
    if (!target) {
        engine::Debug::LogWarning("[device] AppLovin has no object \"" + listenerObject_ + "\" to tell " + message);
        return;
    }
    target->SendMessage(kEventMessage, message);
}

void AppLovinSandbox::PreloadInterstitial() {
    // A repeated request is ignored without a message and without using up a fill draw.
    if (interstitialLoading_ || interstitialReady_) return;
    interstitialLoading_ = true;
    // Drawn at the request, so the draws follow the order of the calls whatever the latencies.
    const bool fills = core_->DrawFill(AdKind::Interstitial);
    core_->After(core_->Kind(AdKind::Interstitial).loadLatency, [this, fills] {
        interstitialLoading_ = false;
        // initialized_ is read at the answer: a load of 1 s begun together with InitializeSdk can
        // succeed, as starting takes 0.5 s, while one of 0.2 s ends in LOADFAILED.
        interstitialReady_ = fills && initialized_;
        Send(interstitialReady_ ? "LOADEDINTER" : "LOADFAILED");
    });
}

void AppLovinSandbox::LoadIncentInterstitial() {
    if (rewardedLoading_ || rewardedReady_) return;
    rewardedLoading_ = true;
    const bool fills = core_->DrawFill(AdKind::Rewarded);
    core_->After(core_->Kind(AdKind::Rewarded).loadLatency, [this, fills] {
        rewardedLoading_ = false;
        rewardedReady_ = fills && initialized_;
        Send(rewardedReady_ ? "LOADEDREWARDED" : "LOADFAILED");
    });
}

void AppLovinSandbox::ShowInterstitial() {
    if (!interstitialReady_) return;
    interstitialReady_ = false;
    const AdOutcome outcome = core_->NextOutcome(AdKind::Interstitial);
    core_->AdvertShown("interstitial");
    Send("DISPLAYEDINTER");
    const double duration = core_->Kind(AdKind::Interstitial).duration;
    // Closing early cuts the time to a third: a duration of 3 s becomes 1 s. Other outcomes change
    // only the recorded text here.
    core_->After(outcome == AdOutcome::ClosedEarly ? duration / 3 : duration, [this, outcome] {
        core_->AdvertGone(std::string("interstitial gone: ") + ToString(outcome));
        Send("HIDDENINTER");
    });
}

void AppLovinSandbox::ShowRewardedInterstitial() {
    if (!rewardedReady_) return;
    rewardedReady_ = false;
    const AdOutcome outcome = core_->NextOutcome(AdKind::Rewarded);
    // A failed video never opens, so AdvertShown and AdvertGone are both skipped and
    // VIDEOPLAYBACKFAILED is the only message.
    if (outcome == AdOutcome::Failed) {
        core_->After(0, [this] {
            AdScreen::Record(core_->name(), "rewarded video failed to play");
            Send("VIDEOPLAYBACKFAILED");
        });
        return;
    }
    core_->AdvertShown("rewarded video");
    Send("VIDEOBEGAN");
    const double duration = core_->Kind(AdKind::Rewarded).duration;
    core_->After(outcome == AdOutcome::ClosedEarly ? duration / 3 : duration, [this, outcome] {
        core_->AdvertGone(std::string("rewarded video gone: ") + ToString(outcome));
        switch (outcome) {
            case AdOutcome::ClosedEarly: Send("USERCLOSEDEARLY"); break;
            case AdOutcome::NotValidated: Send("REWARDREJECTED"); break;
            // Falls through to send the approval a second time; Watched takes the default and
            // sends it once.
            case AdOutcome::ReportedTwice: Send("REWARDAPPROVED"); [[fallthrough]];
            default: Send("REWARDAPPROVED"); break;
        }
        // The verdict comes before these two, so a video closed early gives VIDEOBEGAN,
        // USERCLOSEDEARLY, VIDEOSTOPPED, HIDDENINTER.
        Send("VIDEOSTOPPED");
        Send("HIDDENINTER");
    });
}

}  // namespace sandbox
