#pragma once
// The reward dispatcher: the one place where a watched video or an owned store product becomes
// something the player has (cash, a video step towards a vehicle, a second helping of a level's
// earnings, unlocks, the no-ads flag, a subscription). It lives on the "PluginManager" service
// object for the whole run and keeps no state between videos: the reward in flight is the
// hub's RewardPlacement.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "services/reward_dispatch.h"

// What the store purchasing handler can tell about a subscription it sells. The handler derives
// from this and registers in `Instance` once it has started; an empty slot means no information.
class SubscriptionInfoSource : public engine::Component {
public:
    inline static engine::Ref<SubscriptionInfoSource> Instance;
    // The expiry date the store reports for the subscription product at catalogue position
    // `position`; nothing when its information table is empty or has no entry for that product.
    [[nodiscard]] virtual std::optional<engine::DateTime> SubscriptionExpiryDate(int position) const = 0;
};

class BridgeManager_Quorin : public RewardDispatcher {
public:
    inline static engine::Ref<BridgeManager_Quorin> Instance;

    // Subscription type codes kept in GameData::SubscriptionType; 0 is none. Only the tier codes
    // 4 to 12 are ever written.
    enum SubscriptionType : std::int32_t {
        Weekly = 1,
        Monthly = 2,
        Yearly = 3,
        Gold_Weekly = 4,
        Gold_Monthly = 5,
        Gold_Yearly = 6,
        Diamond_Weekly = 7,
        Diamond_Monthly = 8,
        Diamond_Yearly = 9,
        Platinum_Weekly = 10,
        Platinum_Monthly = 11,
        Platinum_Yearly = 12,
    };

    // The cash a pack position adds; 0 for any other position.
    static std::int32_t CashPackAmount(int position);

    void Awake() override;

    // Grants what the product at catalogue position `index` stands for; positions without a
    // grant (8 to 22, anything outside the catalogue, -1) do nothing. It does not remember
    // earlier grants: a cash pack pays on every call, the unlocks and flags are the same twice.
    // Writes stored preferences at once; the game data record is saved by its owner.
    void RestorePurchases(int index) override;

    // Notes the level's earnings and the vehicle at the lock gate as the video goes on screen.
    void OnRewardedVideoShown(RewardType_Quorin placement) override;
    // Queued by the hub when a video was watched to the end: resets a zero time scale, asks for
    // the next rewarded video, then pays by the hub's RewardPlacement.
    void MainThreadOnRewardedFinished() override;
    // Nothing is paid; the next rewarded video starts loading.
    void OnRewardVideoMiddleClosed() override;
    // Hooks without effect: whoever calls them has already told the player what they need.
    void OnNoRewardedVideoAdsFound() override;
    // signIn: the Facebook handler's sign-in purpose, as its 32-bit value.
    void OnFacebookShare(std::int32_t signIn) override;
    void OnSignInEvent(bool isSignIn) override;

    // ------------------------------------------------------------ subscription benefits
    // (store/subscription_benefits.cpp; when they run: store/subscription_benefits.h)
    // No subscription is live any more. A hook without effect of its own: the store start has
    // cleared the record's subscription flag before calling it.
    void OnSubscriptionExpire();
    // Adverts come back for a player whose advert removal was a subscription perk: when the
    // started store returned the remove-adverts product without a receipt.
    void RemoveAdsFree();
    // Offline only, for a recorded subscription (codes 4 to 12): when its tier's stored expiry
    // is not later than the trusted now, OnSubscriptionExpire. A missing date skips the check.
    void Give_OfflineSubscriptionBenifit();
    // A daily benefit: stamps lastBenfitGivenDate with the trusted now, toasts, and schedules one
    // reminder for the next day. The zone is not used.
    void Weekly_Subscription_DailyBenifit(int subscriptionZone);
    void Monthly_Subscription_DailyBenifit(int subcriptionZone);
    void Yearly_Subscription_DailyBenifit(int subcriptionZone);
    // Benefit hooks without effect.
    void WeeklyBenfit(int index);
    void Weekly_Subscription_Benfit(int subcriptionZone);
    void MonthlyBenfit(int subcriptionZone);
    void Monthly_Subscription_Benfit(int subcriptionZone);
    void YearlyBenfit(int subcriptionZone);
    void Yearly_Subscription_Benfit(int subcriptionZone);
    // ------------------------------------------------------------ end of subscription benefits

private:
    void GrantSubscription(int position);

    // What the video on screen was shown for: the level's earnings for a double reward, the
    // vehicle for an unlock step. Used only when the page or gate has gone by the time it ends.
    std::optional<int> shownStuntCash_;
    std::string shownVehicle_;
};
