/*
 * Turns the Audience Network's callbacks into calls on the hub, for one interstitial and one
 * rewarded video. A request reuses a loaded advert or starts a load on the current object, which
 * is made on demand. The listener's later report either records this network in the hub as the one
 * holding an advert or tells the hub to advance its request. Each close disposes of its object, so
 * an object serves one showing at most. Reports pass through Queue, so flags and advert pointers
 * are changed on the main loop and need no lock.
 */
#include "services/facebook_ads_handler.h"

#include "platform/log.h"
#include "progress/game_data_handler.h"
#include "services/advert_gates.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"

namespace {

// Library thread to main loop: `report` runs there if the handler and the hub still exist.
template <class F>
void Queue(const engine::Ref<FacebookAdsHandler>& self, F report) {
    // Both references are tested when the queued call runs, not when it is queued, because either
    // object may be destroyed in between. A report that finds one of them gone is dropped.
    MainThread::Call([self, report] {
        if (self && PluginManager::Instance) report(*self.get(), *PluginManager::Instance.get());
    });
}

}  // namespace

void FacebookAdsHandler::Awake() { Instance = this; }

void FacebookAdsHandler::Initialize() {
    MakeInterstitial();
    MakeRewardedVideo();
}

// Without an installed client this returns early and leaves interstitialAd as it was.
// RequestInterstitial relies on that: a pointer still null after this call means that no load is
// possible.
void FacebookAdsHandler::MakeInterstitial() {
    engine::AudienceNetworkClient* client = engine::AudienceNetworkClient::Installed();
    if (!client) return;
    interstitialAd = client->CreateInterstitial(interstitial_placement_id);
    const engine::Ref<FacebookAdsHandler> self(this);
    engine::AudienceNetworkListener l;
    l.didLoad = [self] {
        Queue(self, [](FacebookAdsHandler& h, PluginManager& hub) {
            h.interstitialLoadAsked_ = false;
            engine::Debug::LogError("Interstitial ad loaded.");
            // Cleared for each newly loaded advert, so that activityDestroyed judges this advert
            // and not the close of the one before.
            h.didClose = false;
            h.isLoaded = true;
            hub.LoadedAd = ADS::ADS_FACEBOOK;
            engine::Debug::LogError("Facebook Ad Request Loaded");
        });
    };
    l.didFailWithError = [self](const std::string& error) {
        // The error text is captured by value, since the reference belongs to the library's
        // callback and the queued report runs after that has returned.
        Queue(self, [error](FacebookAdsHandler& h, PluginManager& hub) {
            h.interstitialLoadAsked_ = false;
            engine::Debug::LogError("Facebook Interstitial ad failed to load with error: " + error);
            hub.AdvanceInterstitialRequest();
        });
    };
    l.didClose = [self] {
        Queue(self, [](FacebookAdsHandler& h, PluginManager&) {
            engine::Debug::LogError("Interstitial ad did close.");
            h.didClose = true;
            // The shown advert is used up; the next request loads a new one.
            h.isLoaded = false;
            if (h.interstitialAd) h.interstitialAd->Dispose();
            h.interstitialAd.reset();
            // Still set when a load was asked of the object just disposed of and no answer has
            // been handled. The load is repeated on the new object, and the flag stays set until
            // that one reports.
            if (h.interstitialLoadAsked_) {
                h.MakeInterstitial();
                if (h.interstitialAd) h.interstitialAd->LoadAd();
            }
        });
    };
    l.activityDestroyed = [self] {
        Queue(self, [](FacebookAdsHandler& h, PluginManager&) {
            // A destroyed activity is normal after a close; only one without a close is logged.
            if (h.didClose) return;
            engine::Debug::LogError("Interstitial activity destroyed without being closed first.");
            engine::Debug::LogError("Game should resume.");
        });
    };
    interstitialAd->SetListener(std::move(l));
}

void FacebookAdsHandler::MakeRewardedVideo() {
    engine::AudienceNetworkClient* client = engine::AudienceNetworkClient::Installed();
    if (!client) return;
    rewardedVideoAd = client->CreateRewardedVideo(rewarded_placement_id);
    const engine::Ref<FacebookAdsHandler> self(this);
    engine::AudienceNetworkListener l;
    l.didLoad = [self] {
        Queue(self, [](FacebookAdsHandler& h, PluginManager& hub) {
            h.rewardedLoadAsked_ = false;
            engine::Debug::LogError("Facebook RewardedVideo ad loaded.");
            h.isRewardedLoaded = true;
            hub.LoadedRewardedAd = ADS::ADS_FACEBOOK;
        });
    };
    l.didFailWithError = [self](const std::string& error) {
        Queue(self, [error](FacebookAdsHandler& h, PluginManager& hub) {
            h.rewardedLoadAsked_ = false;
            engine::Debug::LogError("Facebook RewardedVideo ad failed to load with error: " + error);
            hub.AdvanceRewardedRequest();
        });
    };
    // The reward hangs on the server's verdict, not on the close: this report and the next tell
    // the hub the outcome, while didClose only ends the showing.
    l.serverValidated = [self] {
        Queue(self, [](FacebookAdsHandler&, PluginManager& hub) {
            engine::Debug::LogError("Rewarded video ad validated by server");
            hub.OnRewardedVideoFinished();
        });
    };
    l.serverNotValidated = [self] {
        Queue(self, [](FacebookAdsHandler&, PluginManager& hub) {
            engine::Debug::LogError("Rewarded video ad not validated, or no response from server");
            hub.OnRewardVideoMiddleClosed();
        });
    };
    l.didClose = [self] {
        Queue(self, [](FacebookAdsHandler& h, PluginManager& hub) {
            h.isRewardedLoaded = false;
            if (h.rewardedVideoAd) h.rewardedVideoAd->Dispose();
            h.rewardedVideoAd.reset();
            if (h.rewardedLoadAsked_) {
                h.MakeRewardedVideo();
                if (h.rewardedVideoAd) h.rewardedVideoAd->LoadAd();
            }
            // Told last, so that a new request made from within this call finds the used object
            // already gone.
            hub.OnRewardedVideoClosed();
        });
    };
    rewardedVideoAd->SetListener(std::move(l));
}

void FacebookAdsHandler::RequestInterstitial() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub || !PluginManager::isInternetAvailable || NoAdsBought()) return;
    // True from the load report until the close, so repeated requests in that time only name this
    // network to the hub again and start no second load.
    if (isLoaded) {
        engine::Debug::LogError("Facebook Ad Request Loaded");
        hub->LoadedAd = ADS::ADS_FACEBOOK;
        return;
    }
    // The object goes with each closed advert; a new load needs a new one.
    if (!interstitialAd) MakeInterstitial();
    if (!interstitialAd) {
        engine::Debug::LogError("Facebook Interstitial ad failed to load with error: the network is not part of this build");
        // A network that cannot load counts as a failed load, so the hub advances just as it does
        // after didFailWithError.
        hub->AdvanceInterstitialRequest();
        return;
    }
    interstitialLoadAsked_ = true;
    interstitialAd->LoadAd();
}

void FacebookAdsHandler::RequestRewardedVideo() {
    PluginManager* hub = PluginManager::Instance.get();
    if (!hub) return;
    // Asks the advert object itself, where the interstitial request goes by its isLoaded flag.
    if (rewardedVideoAd && rewardedVideoAd->IsValid()) {
        engine::Debug::LogError("Facebook RewardedVideo ad loaded.");
        hub->LoadedRewardedAd = ADS::ADS_FACEBOOK;
        return;
    }
    if (!rewardedVideoAd) MakeRewardedVideo();
    if (!rewardedVideoAd) {
        engine::Debug::LogError("Facebook RewardedVideo ad failed to load with error: the network is not part of this build");
        hub->AdvanceRewardedRequest();
        return;
    }
    rewardedLoadAsked_ = true;
    rewardedVideoAd->LoadAd();
}

bool FacebookAdsHandler::IsInterstitialReady() const { return interstitialAd && interstitialAd->IsValid(); }

void FacebookAdsHandler::ShowInterstitial() {
    if (IsInterstitialReady()) interstitialAd->Show();
}

void FacebookAdsHandler::ShowRewardedVideo() {
    if (rewardedVideoAd) rewardedVideoAd->Show();
}
