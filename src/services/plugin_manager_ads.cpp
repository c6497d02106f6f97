// The hub's advert mediation: choosing the network for a request, handing failed loads on to
// the next network, showing what a slot holds, the level interstitials, and the hand-over of
// rewarded-video outcomes to the reward dispatcher.
//
// Everything here runs on the main loop. Network handlers whose libraries report on their own
// threads queue those reports on the main-loop queue before they touch a slot, so the slot
// fields need no lock.
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/log.h"
#include "progress/game_data_handler.h"
#include "services/advert_gates.h"
#include "services/advert_network.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/server_data_handler.h"

namespace {

// Fills and empties two advert slots, LoadedAd and LoadedRewardedAd, each moving from a free value
// through loading to the network whose advert it holds. A request picks a position in the base
// data's network list and asks that handler; a failed ask goes through an Advance method, which
// frees the slot and asks another position. TickAdverts must run regularly, because it moves on
// requests that get no answer, retries free slots and ends a video that reports no close. Showing
// empties the slot, and for rewarded videos a group of flags decides which of the later reports
// still count.
int Length(const std::vector<ADS>& list) { return static_cast<int>(list.size()); }

// Asks the network's handler for an interstitial. False when its handler is not on the service
// object, which the caller treats as a failed load.
bool AskInterstitial(ADS network) {
    AdvertNetwork* handler = AdvertNetworkFor(network);
    if (handler) handler->RequestInterstitial();
    return handler != nullptr;
}

// True means only that a handler took the request, not that a video will arrive. False makes
// RequestRewardedVideoAd(int) advance at once instead of waiting for the timeout.
bool AskRewarded(ADS network) {
    AdvertNetwork* handler = AdvertNetworkFor(network);
    if (handler) handler->RequestRewardedVideo();
    return handler != nullptr;
}

// Shows the network's ready interstitial, if it has one.
void ShowInterstitialOf(ADS network) {
    // A missing handler or an advert that is not ready is passed over silently. ShowInterstialAd
    // gets no result from this and empties its slot all the same, unless the slot is loading.
    if (AdvertNetwork* handler = AdvertNetworkFor(network); handler && handler->IsInterstitialReady())
        handler->ShowInterstitial();
}

// False when the network's handler is missing, so nothing went on screen.
bool ShowRewardedOf(ADS network) {
    AdvertNetwork* handler = AdvertNetworkFor(network);
    if (handler) handler->ShowRewardedVideo();
    return handler != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- requests

void PluginManager::RequestInterstitial() {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    if (base->InterstitialAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_NORMAL) {
        RequestInterstitial(0);
        return;
    }
    // The rotating types start one position after the last one used, so successive requests spread
    // over the list. With three networks and the preference at 2, it becomes 3 and wraps to 0
    // below.
    RotationInterstitialAdsPreference = RotationInterstitialAdsPreference + 1;
    if (base->InterstitialAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_BACKUP_ROTATIONAL) {
        // Restarts the count AdvanceInterstitialRequest uses to tell whether the leading backup
        // group has been tried. Only that group supplies starting positions: with a group of 2 in
        // a list of 4, requests start at 0, 1, 0, 1, and the other two are reached through
        // failures.
        BackupRotationalInterstitialAdsCountInGame = 1;
        if (RotationInterstitialAdsPreference >= base->BackupRotationalInterstitialAdsCount)
            RotationInterstitialAdsPreference = 0;
    }
    if (RotationInterstitialAdsPreference >= Length(base->InterstitialAds)) RotationInterstitialAdsPreference = 0;
    RequestInterstitial(RotationInterstitialAdsPreference);
}

// Chooses the starting position as RequestInterstitial does, but from the rewarded list with its
// own preference and group count, so the two kinds of advert rotate independently.
void PluginManager::RequestRewardedVideoAd() {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    if (base->RewardedAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_NORMAL) {
        RequestRewardedVideoAd(0);
        return;
    }
    RotationRewardedAdsPreference = RotationRewardedAdsPreference + 1;
    if (base->RewardedAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_BACKUP_ROTATIONAL) {
        BackupRotationalRewardedAdsCountInGame = 1;
        if (RotationRewardedAdsPreference >= base->BackupRotationalRewardedAdsCount) RotationRewardedAdsPreference = 0;
    }
    if (RotationRewardedAdsPreference >= Length(base->RewardVideoAds)) RotationRewardedAdsPreference = 0;
    RequestRewardedVideoAd(RotationRewardedAdsPreference);
}

void PluginManager::RequestInterstitial(int index) {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    // A slot that is loading or already holds an advert is left alone, so callers may ask
    // repeatedly without losing a loaded advert or starting a second request.
    if (LoadedAd != ADS::ADS_NONE && LoadedAd != ADS::ADS_NEWREQUEST) return;
    const int length = Length(base->InterstitialAds);
    // A network that answers inside the request re-enters here through the advance step; once
    // every position has been asked within one request, it ends with the slot free for the next.
    if (interstitialChain_ >= length && length > 0) {
        engine::Debug::LogError("No interstitial network of the list has an advert ready; the request ends here");
        LoadedAd = ADS::ADS_NEWREQUEST;
        return;
    }
    // Marked before the handler is asked, since a handler may answer inside the call.
    // OnInterstitialDeclinedForDelay, for one, frees the slot only if it finds it loading.
    LoadedAd = ADS::ADS_LOADING;
    // An empty list always ends here with the slot at ADS_NONE. TickAdverts does not retry an
    // interstitial slot in that state, so the next attempt must come from another caller.
    if (index < 0 || index >= length) {
        LoadedAd = ADS::ADS_NONE;
        return;
    }
    const ADS entry = base->InterstitialAds[static_cast<std::size_t>(index)];
    ++interstitialChain_;
    // Only the outermost call resets the chain, on whichever path it returns. With three networks
    // that all fail at once, the nested calls raise the chain to 3, the fourth call stops at the
    // check above, and the count is back at 0 when the first call returns.
    struct ChainEnd {
        int& chain;
        bool outermost;
        ~ChainEnd() {
            if (outermost) chain = 0;
        }
    } chainEnd{interstitialChain_, interstitialChain_ == 1};
    if (NamesAdvertNetwork(entry)) {
        RequestInterstitialIndex = index;
        // Gives this ask a number of its own, so TickAdverts restarts its waiting time even when
        // the slot goes from one loading network straight to another between two ticks.
        ++interstitialRequests_;
        if (!AskInterstitial(entry)) {
            engine::Debug::LogError(std::string("PluginManager: no ") + AdvertNetworkName(entry) +
                                    " handler on the service object; its interstitial counts as failed");
            AdvanceInterstitialRequest();
        }
        return;
    }
    // An entry that names no network (the house advert, for one) sends the request to the head.
    LoadedAd = ADS::ADS_NEWREQUEST;
    // The slot had to be freed first, because the nested call returns at once on a loading slot.
    // The chain has already counted this entry, so a list whose head names no network still comes
    // to an end.
    RequestInterstitialIndex = 0;
    RequestInterstitial(0);
}

void PluginManager::RequestRewardedVideoAd(int index) {
    // Offline, the slot keeps its state, so a free slot is tried again by TickAdverts after each
    // retry interval.
    if (!isInternetAvailable) return;
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    if (LoadedRewardedAd != ADS::ADS_NONE && LoadedRewardedAd != ADS::ADS_NEWREQUEST) return;
    const int length = Length(base->RewardVideoAds);
    if (rewardedChain_ >= length && length > 0) {
        engine::Debug::LogError("No rewarded network of the list has a video ready; the request ends here");
        LoadedRewardedAd = ADS::ADS_NEWREQUEST;
        return;
    }
    LoadedRewardedAd = ADS::ADS_LOADING;
    if (index < 0 || index >= length) {
        LoadedRewardedAd = ADS::ADS_NONE;
        return;
    }
    const ADS entry = base->RewardVideoAds[static_cast<std::size_t>(index)];
    // Stored before the entry is checked, so that when TickAdverts gives up on an entry that names
    // no network, AdvanceRewardedRequest continues from this position and not from an older one.
    RewardedVideoAdIndex = index;
    // An entry that names no network leaves the slot loading.
    if (!NamesAdvertNetwork(entry)) return;
    ++rewardedChain_;
    struct ChainEnd {
        int& chain;
        bool outermost;
        ~ChainEnd() {
            if (outermost) chain = 0;
        }
    } chainEnd{rewardedChain_, rewardedChain_ == 1};
    ++rewardedRequests_;
    if (!AskRewarded(entry)) {
        engine::Debug::LogError(std::string("PluginManager: no ") + AdvertNetworkName(entry) +
                                " handler on the service object; its rewarded video counts as failed");
        AdvanceRewardedRequest();
    }
}

// Treats the current position as failed and asks the next. In backup rotation the rest of the
// leading group comes before the tail: with a group of 2 in a list of 4, starting at 1, the order
// is 1, 0, 2, 3. The first failure gives index 2 with count 1, so it wraps to 0; the second finds
// count 2 and jumps to 2.
void PluginManager::AdvanceInterstitialRequest() {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    // Without this the request below would return at once, as it accepts only a free slot.
    LoadedAd = ADS::ADS_NEWREQUEST;
    ++RequestInterstitialIndex;
    const int backup = base->BackupRotationalInterstitialAdsCount;
    const int length = Length(base->InterstitialAds);
    if (base->InterstitialAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_BACKUP_ROTATIONAL) {
        if (RequestInterstitialIndex == backup && BackupRotationalInterstitialAdsCountInGame < backup)
            RequestInterstitialIndex = 0;
        else if (BackupRotationalInterstitialAdsCountInGame == backup) RequestInterstitialIndex = backup;
        if (BackupRotationalInterstitialAdsCountInGame == length) BackupRotationalInterstitialAdsCountInGame = 1;
        else ++BackupRotationalInterstitialAdsCountInGame;
    }
    if (RequestInterstitialIndex >= length) RequestInterstitialIndex = 0;
    // The next fresh request rotates on from the position reached here, not from where this one
    // started. It is stored before the call because nested advances write it too, and the deepest
    // one must win.
    RotationInterstitialAdsPreference = RequestInterstitialIndex;
    RequestInterstitial(RequestInterstitialIndex);
}

// Follows the same order as AdvanceInterstitialRequest on the rewarded fields. Offline, the
// position still moves on but nothing is asked, and the slot stays free for TickAdverts.
void PluginManager::AdvanceRewardedRequest() {
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    LoadedRewardedAd = ADS::ADS_NEWREQUEST;
    ++RewardedVideoAdIndex;
    const int backup = base->BackupRotationalRewardedAdsCount;
    const int length = Length(base->RewardVideoAds);
    if (base->RewardedAdsShowingType == ADSHOWINGTYPE::ADSHOWINGTYPE_BACKUP_ROTATIONAL) {
        // While the group count is below the group size, running off the group's end returns to
        // its head. Once the count equals the size, the group is used up and the index jumps to
        // the first entry after it.
        if (RewardedVideoAdIndex == backup && BackupRotationalRewardedAdsCountInGame < backup) RewardedVideoAdIndex = 0;
        else if (BackupRotationalRewardedAdsCountInGame == backup) RewardedVideoAdIndex = backup;
        if (BackupRotationalRewardedAdsCountInGame == length) BackupRotationalRewardedAdsCountInGame = 1;
        else ++BackupRotationalRewardedAdsCountInGame;
    }
    if (RewardedVideoAdIndex >= length) RewardedVideoAdIndex = 0;
    RotationRewardedAdsPreference = RewardedVideoAdIndex;
    RequestRewardedVideoAd(RewardedVideoAdIndex);
}

// ---------------------------------------------------------------- showing

void PluginManager::ShowInterstialAd() {
    if (!isInternetAvailable || !GameDataHandler::Instance || !GameDataHandler::Instance->GameData || NoAdsBought()) return;
    if (rewardedOnScreen_) {
        // The slot keeps its advert for the next page that shows one.
        engine::Debug::Log("An interstitial does not go up over the rewarded video on screen");
        return;
    }
    ShowInterstitialOf(LoadedAd);
    // A loading slot keeps its state because its request is still open. Any other state becomes
    // ADS_NONE, which lets the next request through.
    if (LoadedAd != ADS::ADS_LOADING) LoadedAd = ADS::ADS_NONE;
}

// Starts a video and arms the flags that the three report methods below check. The placement is
// stored and passed to the dispatcher before the handler is called, so it is known if an outcome
// arrives during that call.
void PluginManager::ShowRewardedVideoAd(RewardType_Quorin placement) {
    if (!isInternetAvailable) {
        ShowToast("Network Not Available");
        return;
    }
    if (LoadedRewardedAd == ADS::ADS_NONE || LoadedRewardedAd == ADS::ADS_LOADING || LoadedRewardedAd == ADS::ADS_NEWREQUEST) {
        ShowToast("No Ads please try later...");
        if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnNoRewardedVideoAdsFound();
        return;
    }
    const ::BaseData* base = LoadedBaseData();
    if (!base) return;
    RewardPlacement = placement;
    RewardedVideoAdsCount = Length(base->RewardVideoAds);
    // The network to show is looked up by the position last requested, not taken from the slot, so
    // the position must still lie within the current list.
    if (RewardedVideoAdIndex >= RewardedVideoAdsCount || RewardedVideoAdIndex < 0) return;
    const ADS network = base->RewardVideoAds[static_cast<std::size_t>(RewardedVideoAdIndex)];
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnRewardedVideoShown(placement);
    // Set before the handler is called, because the report methods ignore a video that is not
    // marked as showing. The first flag means a reward can still be paid, the second that the
    // video covers the screen.
    rewardedVideoShowing_ = rewardedOnScreen_ = true;
    rewardedOutcomeReported_ = false;
    rewardedOnScreenFor_ = 0;
    // With no handler nothing will ever report an end, so both flags are taken back; otherwise
    // interstitials would be held off until the longest-video limit ran out.
    if (!ShowRewardedOf(network)) rewardedVideoShowing_ = rewardedOnScreen_ = false;
    if (LoadedRewardedAd != ADS::ADS_LOADING) LoadedRewardedAd = ADS::ADS_NONE;
}

void PluginManager::OnRewardedVideoFinished() {
    // The first reward clears the flag, so a repeat stops here. A reward after a close still
    // passes, since neither close method clears it.
    if (!rewardedVideoShowing_) {
        engine::Debug::LogWarning("A rewarded video reported its reward again (or without being shown); it pays once");
        return;
    }
    rewardedVideoShowing_ = rewardedOnScreen_ = false;
    rewardedOutcomeReported_ = true;
    MainThread::Call([] {
        if (RewardDispatcher::Instance) RewardDispatcher::Instance->MainThreadOnRewardedFinished();
    });
}

void PluginManager::OnRewardVideoMiddleClosed() {
    // Reported once per video; the video's reward may still follow (AdMob does not fix the
    // order of its close and its reward), so it stays payable until the next video is shown.
    if (!rewardedVideoShowing_ || rewardedOutcomeReported_) return;
    rewardedOnScreen_ = false;
    rewardedOutcomeReported_ = true;
    if (RewardDispatcher::Instance) RewardDispatcher::Instance->OnRewardVideoMiddleClosed();
}

// Ends a video that has reported neither a reward nor an early close, and asks for the next. After
// either of those the screen flag is already down, so this does nothing and TickAdverts makes the
// next request.
void PluginManager::OnRewardedVideoClosed() {
    if (!rewardedOnScreen_) return;
    rewardedOnScreen_ = false;
    if (!rewardedOutcomeReported_) RequestRewardedVideoAd();
}

void PluginManager::OnInterstitialDeclinedForDelay() {
    if (LoadedAd == ADS::ADS_LOADING) LoadedAd = ADS::ADS_NEWREQUEST;
    interstitialAfterDelay_ = true;
}

void PluginManager::TickAdverts(float unscaledSeconds) {
    if (!LoadedBaseData()) return;
    if (interstitialAfterDelay_ && lastShown > LoadedBaseData()->AdsDelay.AdToAdDelay) {
        // Cleared before the request, because a network may decline again inside it and set the
        // flag anew.
        interstitialAfterDelay_ = false;
        if (LoadedAd == ADS::ADS_NEWREQUEST) RequestInterstitial();
    }
    // Counts how long the slot has stayed in one state since the last network was asked.
    const auto wait = [unscaledSeconds](SlotWait& w, ADS state, int request) -> float {
        // A change of state or request number starts again from zero, and that tick's own time is
        // not counted.
        if (w.state != state || w.request != request) w = {state, request, 0};
        else w.seconds += unscaledSeconds;
        return w.seconds;
    };
    const auto network = [](const std::vector<ADS>& list, int index) {
        return index >= 0 && index < Length(list) ? AdvertNetworkName(list[static_cast<std::size_t>(index)]) : "no network";
    };
    const ::BaseData& base = *LoadedBaseData();

    const float interstitial = wait(interstitialWait_, LoadedAd, interstitialRequests_);
    if (LoadedAd == ADS::ADS_LOADING && interstitial >= kUnansweredSeconds) {
        engine::Debug::LogWarning(std::string("No interstitial from ") + network(base.InterstitialAds, RequestInterstitialIndex) +
                                  " within " + std::to_string(static_cast<int>(kUnansweredSeconds)) +
                                  " s; the request moves on as after a failed load");
        interstitialWait_.seconds = 0;
        AdvanceInterstitialRequest();
    } else if (LoadedAd == ADS::ADS_NEWREQUEST && interstitial >= kRetrySeconds) {
        interstitialWait_.seconds = 0;
        RequestInterstitial();
    }

    // Time is added only while a video is on screen. Closing it here clears the flag, so the check
    // below lets the rewarded slot be handled in the same tick.
    if (rewardedOnScreen_ && (rewardedOnScreenFor_ += unscaledSeconds) >= kLongestVideoSeconds) {
        engine::Debug::LogWarning("The rewarded video on screen reported no end; it counts as closed");
        OnRewardedVideoClosed();
    }
    if (rewardedOnScreen_) return;  // the next video is asked for when this one ends
    const float rewarded = wait(rewardedWait_, LoadedRewardedAd, rewardedRequests_);
    if (LoadedRewardedAd == ADS::ADS_LOADING && rewarded >= kUnansweredSeconds) {
        engine::Debug::LogWarning(std::string("No rewarded video from ") + network(base.RewardVideoAds, RewardedVideoAdIndex) +
                                  " within " + std::to_string(static_cast<int>(kUnansweredSeconds)) +
                                  " s; the request moves on as after a failed load");
        // Needed when the advance lands on an entry that names no network: state and request
        // number then stay the same, and without the reset the next tick would advance again at
        // once.
        rewardedWait_.seconds = 0;
        AdvanceRewardedRequest();
    } else if ((LoadedRewardedAd == ADS::ADS_NEWREQUEST || LoadedRewardedAd == ADS::ADS_NONE) && rewarded >= kRetrySeconds) {
        rewardedWait_.seconds = 0;
        RequestRewardedVideoAd();
    }
}

void PluginManager::OnNoAdsFound() { DismissLoading(); }

// ---------------------------------------------------------------- level interstitials

void PluginManager::ShowLevelCompletedInterstitialAd() {
    StartCoroutine(LevelCompletedSequence());
    SetReachedPage(AnalyticsHandler_Quorin::Page::Level_Completed);
}

// Shares the level-completed sequence, so it also waits LevelCompletedDelay. The page is reported
// whether or not an advert goes up.
void PluginManager::ShowPauseToHomeInterstitalAd() {
    StartCoroutine(LevelCompletedSequence());
    SetReachedPage(AnalyticsHandler_Quorin::Page::Pause_To_Home);
}

void PluginManager::ShowLevelFailedInterstitialAd() {
    const ::BaseData* base = LoadedBaseData();
    if (base && base->isalterAds) {
        // With alternation on, even counts show the advert: from 0, the first, third and fifth
        // failures do. The skipped failures report no page either, but they are still counted.
        if (LevelFailCount % 2 == 0) {
            StartCoroutine(LevelFailedSequence());
            engine::Debug::LogError("Level Failed Ad Called");
            SetReachedPage(AnalyticsHandler_Quorin::Page::Level_Failed);
        }
    } else {
        StartCoroutine(LevelFailedSequence());
        SetReachedPage(AnalyticsHandler_Quorin::Page::Level_Failed);
    }
    LevelFailCount = LevelFailCount + 1;
}

engine::Coroutine PluginManager::LevelCompletedSequence() {
    if (!isInternetAvailable) co_return;
    const ::BaseData* base = LoadedBaseData();
    // The base data is read only before the wait, so the pointer is not used after the coroutine
    // resumes. Connection, purchase and slot are checked by ShowInterstialAd at the end of the
    // delay, as they may have changed meanwhile.
    co_await engine::WaitForSeconds{base ? base->AdsDelay.LevelCompletedDelay : 0.0f};
    ShowInterstialAd();
}

engine::Coroutine PluginManager::LevelFailedSequence() {
    if (!isInternetAvailable) co_return;
    const ::BaseData* base = LoadedBaseData();
    // Without base data the wait is zero seconds and the attempt to show still goes ahead.
    co_await engine::WaitForSeconds{base ? base->AdsDelay.LevelFailedDelay : 0.0f};
    ShowInterstialAd();
}
