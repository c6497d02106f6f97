/*
 * Applies what a subscription brings, which is the advert-free flag, the tier's vehicles and a
 * daily cash payment, and checks whether it still holds. OnSubscriptionGranted does the giving,
 * OnStoreStarted may take the advert-free flag back, and OnOfflineMenu compares the stored expiry
 * date while there is no connection. They share the loaded game data, whose subscription code
 * gives both tier and period, and change nothing when it is not loaded.
 */
#include "store/subscription_benefits.h"

#include <optional>
#include <string>

#include "platform/log.h"
#include "progress/game_constants.h"
#include "progress/game_data_handler.h"
#include "progress/game_manager.h"
#include "services/catalogue.h"
#include "services/local_notification_handler.h"
#include "services/plugin_manager.h"
#include "store/bridge_manager.h"
#include "store/inapp_purchase_handler.h"

namespace {

// Falls back to the device clock when there is no hub, so unlike NetworkNow it gives a date in
// every case.
engine::DateTime TrustedNow() {
    return PluginManager::Instance ? PluginManager::Instance->CurrentDateTime() : engine::DeviceClock::Now();
}

// "Now" by the network time; nothing while the time service has not answered.
std::optional<engine::DateTime> NetworkNow() {
    if (!PluginManager::Instance || !PluginManager::Instance->hasNetworkTime) return std::nullopt;
    return PluginManager::Instance->CurrentDateTime();
}

// Adds no cash: OnSubscriptionGranted has done that by the time it calls here. This part dates the
// benefit, shows the toast and schedules the reminder.
void GiveDailyBenefit(const std::string& toast) {
    ::GameData* data = LoadedGameData();
    if (!data) return;
    data->lastBenfitGivenDate = JsonDateTime(TrustedNow()).ToJson();
    if (PluginManager::Instance) PluginManager::Instance->ShowToast(toast);
    if (LocalNotificationHandler_Quorin::Instance)
        LocalNotificationHandler_Quorin::Instance->ScheduleNotification(
            1, "Hey!! Collect your subscription rewards for the day ...");
}

// The stored date of a recorded text field; nothing for a missing, empty or unreadable one.
std::optional<engine::DateTime> StoredDate(const std::optional<std::string>& field) {
    if (!field || field->empty()) return std::nullopt;
    const std::optional<JsonDateTime> date = JsonDateTime::FromJson(*field);
    if (!date) {
        // At most the first 64 characters of the unreadable text are logged, which keeps a long
        // damaged field out of the log.
        engine::Debug::LogWarning("A stored subscription date is not readable: " + field->substr(0, 64));
        return std::nullopt;
    }
    return date->ToDateTime();
}

}  // namespace

// ---------------------------------------------------------------- BridgeManager_Quorin

void BridgeManager_Quorin::OnSubscriptionExpire() {}

void BridgeManager_Quorin::RemoveAdsFree() {
    InappPurchaseHandler* store = InappPurchaseHandler::Instance.get();
    if (!store || store->InAppProducts.empty()) return;
    auto it = store->products.find(store->InAppProducts[catalogue::RemoveAds]);
    // The flag is cleared only when the store returned the product and it carries no receipt. A
    // product the store did not return proves nothing, so the flag then stays.
    if (it == store->products.end() || !it->second || it->second->hasReceipt) return;
    if (::GameData* data = LoadedGameData()) data->NoadsPurchased = false;
}

void BridgeManager_Quorin::Give_OfflineSubscriptionBenifit() {
    if (PluginManager::isInternetAvailable) return;
    ::GameData* data = LoadedGameData();
    if (!data || !data->IsSubscription50Purchased || data->SubscriptionType < Gold_Weekly ||
        data->SubscriptionType > Platinum_Yearly)
        return;
    // The comparisons rely on the codes rising from Gold through Diamond to Platinum; the range
    // test above has already excluded codes outside them.
    const std::optional<std::string>& field = data->SubscriptionType <= Gold_Yearly      ? data->GoldSubScriptionExpiryDate
                                              : data->SubscriptionType <= Diamond_Yearly ? data->DiamondSubScriptionExpiryDate
                                                                                         : data->PlatinumSubScriptionExpiryDate;
    const std::optional<engine::DateTime> expiry = StoredDate(field);
    // A missing or unreadable date does not count as expired, while an expiry exactly equal to now
    // does.
    if (expiry && *expiry <= TrustedNow()) OnSubscriptionExpire();
}

// The tier argument is unused in the three daily methods, because the amount that depends on it is
// paid by the caller.
void BridgeManager_Quorin::Weekly_Subscription_DailyBenifit(int) { GiveDailyBenefit("Subcription Benifit Given Successfully"); }
void BridgeManager_Quorin::Monthly_Subscription_DailyBenifit(int) { GiveDailyBenefit("Subcription Benifit Given Successfully"); }
void BridgeManager_Quorin::Yearly_Subscription_DailyBenifit(int) { GiveDailyBenefit("Subcription Benfit Given Successfully"); }

void BridgeManager_Quorin::WeeklyBenfit(int) {}
void BridgeManager_Quorin::Weekly_Subscription_Benfit(int) {}
void BridgeManager_Quorin::MonthlyBenfit(int) {}
void BridgeManager_Quorin::Monthly_Subscription_Benfit(int) {}
void BridgeManager_Quorin::YearlyBenfit(int) {}
void BridgeManager_Quorin::Yearly_Subscription_Benfit(int) {}

// ---------------------------------------------------------------- when they run

namespace SubscriptionBenefits {

// Tiers run from 0 to 2; another number pays 0.
std::int32_t DailyCash(int tier) {
    switch (tier) {
        case 0: return 1000;
        case 1: return 2500;
        case 2: return 5000;
        default: return 0;
    }
}

void OnSubscriptionGranted() {
    BridgeManager_Quorin* bridge = BridgeManager_Quorin::Instance.get();
    ::GameData* data = LoadedGameData();
    if (!bridge || !data) return;
    // Set before the code is checked, so a grant with a code outside the range still turns adverts
    // off.
    data->NoadsPurchased = true;
    const int code = data->SubscriptionType;
    if (code < BridgeManager_Quorin::Gold_Weekly || code > BridgeManager_Quorin::Platinum_Yearly) return;
    // The codes form three tiers of three periods. An offset of 5 from Gold_Weekly gives tier 5 /
    // 3 = 1 and period 5 % 3 = 2, the yearly Diamond subscription.
    const int tier = (code - BridgeManager_Quorin::Gold_Weekly) / 3;
    const int period = (code - BridgeManager_Quorin::Gold_Weekly) % 3;
    // Runs on every grant, even without network time, since vehicles already unlocked are skipped.
    // A tier beyond the authored lists unlocks nothing.
    if (InappPurchaseHandler* store = InappPurchaseHandler::Instance.get();
        store && static_cast<std::size_t>(tier) < store->TierVehicles.size())
        for (const std::string& vehicle : store->TierVehicles[static_cast<std::size_t>(tier)])
            if (!GameManager::IsVUnLocked(vehicle)) GameManager::UnLockVehicle(vehicle);

    // Network time is required here so that moving the device clock forward does not earn another
    // day's cash.
    const std::optional<engine::DateTime> now = NetworkNow();
    if (!now) {
        engine::Debug::LogWarning("The daily subscription benefit is not given: there is no network time to date it by");
        return;
    }
    // Whole calendar dates are compared, not 24 hours: paid at 23:50 on the 1st, it can be paid
    // again at 00:10 on the 2nd. A stored date in the future blocks payment too, and a missing or
    // unreadable one counts as never paid.
    const std::optional<engine::DateTime> last = StoredDate(data->lastBenfitGivenDate);
    if (last && last->Date() >= now->Date()) return;  // given today already
    // Stamped and saved first: a run killed after this never pays this day again.
    data->lastBenfitGivenDate = JsonDateTime(*now).ToJson();
    if (!GameDataHandler::Instance->SetLocalData(GameConstants_Quorin::LocalGameDataPath(),
                                                 GameDataHandler::Instance->GameData)) {
        engine::Debug::LogError("The daily subscription benefit is not given: its date could not be saved");
        return;
    }
    GameManager::AddCash(DailyCash(tier));
    if (period == 0) bridge->Weekly_Subscription_DailyBenifit(tier);
    else if (period == 1) bridge->Monthly_Subscription_DailyBenifit(tier);
    else bridge->Yearly_Subscription_DailyBenifit(tier);
}

// OnSubscriptionGranted sets the same flag that buying the removal of adverts relates to, so
// without a live subscription RemoveAdsFree checks that product's receipt. An unreadable
// subscription might still be running, so the flag is then left alone.
void OnStoreStarted(bool live, bool unreadable) {
    BridgeManager_Quorin* bridge = BridgeManager_Quorin::Instance.get();
    if (!bridge || live || unreadable) return;  // a live one's perks came with its grant
    bridge->RemoveAdsFree();
}

// The connection test is in the called method, so calling this while online has no effect.
void OnOfflineMenu() {
    if (BridgeManager_Quorin::Instance) BridgeManager_Quorin::Instance->Give_OfflineSubscriptionBenifit();
}

}  // namespace SubscriptionBenefits
