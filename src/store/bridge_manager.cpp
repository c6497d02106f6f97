/*
 * Turns finished videos and owned products into cash, unlocks, flags and subscription records. For
 * a video, OnRewardedVideoShown notes what is at stake, then either MainThreadOnRewardedFinished
 * pays by the hub's placement or OnRewardVideoMiddleClosed drops the note; both ask for the next
 * video. Products take a separate path through RestorePurchases, which passes subscription
 * positions on to GrantSubscription.
 */
#include "store/bridge_manager.h"

#include <string>
#include <utility>

#include "level/level_complete.h"
#include "menus/vehicle_gate.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/time.h"
#include "progress/game_data_handler.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "services/catalogue.h"
#include "services/plugin_manager.h"
#include "store/subscription_benefits.h"

namespace {

void RequestNextVideo() {
    if (PluginManager::Instance) PluginManager::Instance->RequestRewardedVideoAd();
}

}  // namespace

// Registers under both types, so callers that know just the RewardDispatcher interface reach the
// same object.
void BridgeManager_Quorin::Awake() {
    Instance = this;
    RewardDispatcher::Instance = this;
}

std::int32_t BridgeManager_Quorin::CashPackAmount(int position) {
    switch (position) {
        case catalogue::CashPack1: return 10000;
        case catalogue::CashPack2: return 20000;
        case catalogue::CashPack3: return 50000;
        case catalogue::CashPack4: return 75000;
        case catalogue::CashPack5: return 100000;
        default: return 0;
    }
}

// UnlockAll and UnlockAllOffer unlock the same vehicles but set different preferences, so the two
// purchases can be told apart later. Subscription positions are caught in the default branch by
// range.
void BridgeManager_Quorin::RestorePurchases(int index) {
    switch (index) {
        case catalogue::RemoveAds:
            if (::GameData* data = LoadedGameData()) data->NoadsPurchased = true;
            else engine::Debug::LogError("BridgeManager_Quorin: no game data record, so the advert removal cannot be recorded");
            return;
        case catalogue::UnlockAll:
            engine::PlayerPrefs::SetInt(PrefKeys::UnlockAll, 1);
            GameManager::UnlockAllVehicles();
            return;
        case catalogue::CashPack1:
        case catalogue::CashPack2:
        case catalogue::CashPack3:
        case catalogue::CashPack4:
        case catalogue::CashPack5: GameManager::AddCash(CashPackAmount(index)); return;
        case catalogue::UnlockAllOffer:
            engine::PlayerPrefs::SetInt(PrefKeys::Discount, 1);
            GameManager::UnlockAllVehicles();
            return;
        default:
            if (index >= catalogue::kFirstSubscription && index <= catalogue::kLastSubscription) GrantSubscription(index);
            return;
    }
}

void BridgeManager_Quorin::GrantSubscription(int position) {
    ::GameData* data = LoadedGameData();
    // Without a record nothing is granted, and OnSubscriptionGranted is not called either.
    if (!data) {
        engine::Debug::LogError("BridgeManager_Quorin: no game data record, so the subscription at catalogue position " +
                                std::to_string(position) + " cannot be recorded");
        return;
    }
    data->IsSubscription50Purchased = true;
    // The expiry date is optional: with no source or no date the tier's field keeps its earlier
    // value, and the subscription is still recorded.
    if (SubscriptionInfoSource::Instance) {
        if (const auto expiry = SubscriptionInfoSource::Instance->SubscriptionExpiryDate(position)) {
            // A reference into the record, picked by tier, so the assignment below writes the date
            // straight into the game data. The comparisons rely on the catalogue listing Gold,
            // then Diamond, then Platinum.
            std::optional<std::string>& field = position <= catalogue::GoldYearly      ? data->GoldSubScriptionExpiryDate
                                                : position <= catalogue::DiamondYearly ? data->DiamondSubScriptionExpiryDate
                                                                                       : data->PlatinumSubScriptionExpiryDate;
            field = JsonDateTime(*expiry).ToJson();
        }
    }
    // 23 (Gold weekly) is code 4, on to 31 (Platinum yearly), code 12.
    data->SubscriptionType = position - 19;
    // Called last, once the flag, date and type code are in the record. Position 27, for example,
    // has by then been stored as 27 - 19 = 8, Diamond_Monthly.
    SubscriptionBenefits::OnSubscriptionGranted();
}

void BridgeManager_Quorin::OnRewardedVideoShown(RewardType_Quorin placement) {
    // Cleared first, so a note left from an earlier video cannot be paid for this one.
    shownStuntCash_.reset();
    shownVehicle_.clear();
    if (placement == RewardType_Quorin::DoubleReward && LevelComplete::obj) shownStuntCash_ = LevelComplete::obj->earnedStuntCash;
    if (placement == RewardType_Quorin::Unlock) shownVehicle_ = PurchaseChecr::vname.get();
}

void BridgeManager_Quorin::MainThreadOnRewardedFinished() {
    // Only a fully stopped game is set running again; any other time scale is left as it is.
    if (engine::Time::timeScale() == 0) engine::Time::SetTimeScale(1);
    RequestNextVideo();
    // With no hub the placement is None, which pays nothing.
    const RewardType_Quorin placement =
        PluginManager::Instance ? PluginManager::Instance->RewardPlacement : RewardType_Quorin::None;
    engine::Debug::LogError("On Rewarded Video Finished:::" + RewardTypeName(placement));

    // Each video pays once: what was noted when it went on screen is used up here.
    const std::optional<int> shownCash = std::exchange(shownStuntCash_, std::nullopt);
    const std::string shownVehicle = std::exchange(shownVehicle_, std::string());
    switch (placement) {
        case RewardType_Quorin::DoubleReward: {
            LevelComplete* page = LevelComplete::obj.get();
            if (!shownCash && !page) {
                engine::Debug::LogError(
                    "BridgeManager_Quorin: the level page is gone and its earnings are unknown; the double reward pays nothing");
                return;
            }
            // The amount noted when the video was shown wins even if the page is still open. With
            // 300 noted and 0 on the page now, the player gets 300; the page's figure is used just
            // when nothing was noted.
            const int n = shownCash ? *shownCash : page->earnedStuntCash;
            GameManager::AddCash(n);
            if (page) page->UpdateCash();
            Toast(std::to_string(n) + " Cash Added Successfully!");
            return;
        }
        case RewardType_Quorin::Unlock:
            // The vehicle noted at show time is preferred, because the name at the gate may have
            // changed while the video played.
            GameManager::DecVideoCount(shownVehicle.empty() ? PurchaseChecr::vname.get() : shownVehicle);
            return;
        case RewardType_Quorin::Coins:
            GameManager::AddCash(500);
            Toast("500 Cash Added Successfully");
            return;
        case RewardType_Quorin::None:
        case RewardType_Quorin::WatchToResume:
        default: return;
    }
}

// A video closed early forgets its notes, so they cannot pay out with a later one.
void BridgeManager_Quorin::OnRewardVideoMiddleClosed() {
    shownStuntCash_.reset();
    shownVehicle_.clear();
    RequestNextVideo();
}

void BridgeManager_Quorin::OnNoRewardedVideoAdsFound() {}

void BridgeManager_Quorin::OnFacebookShare(std::int32_t /*signIn*/) {}

void BridgeManager_Quorin::OnSignInEvent(bool /*isSignIn*/) {}
