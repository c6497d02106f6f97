#pragma once
// What the hub hands back to the reward dispatcher: the outcome of a rewarded video, a product
// the store reports as owned, a sign-in change. The dispatcher itself (BridgeManager_Quorin)
// sits above the hub with the store; it registers itself here when it wakes, so the hub reaches
// it without depending on the store. An empty slot means no dispatcher: nothing is paid.
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/ref.h"

// What a rewarded video pays for. The hub keeps it in RewardPlacement from the moment the video
// is shown until the next one is.
enum class RewardType_Quorin : std::int32_t { None = 0, Coins = 1, Unlock = 2, WatchToResume = 3, DoubleReward = 4 };

// The name of a reward type as the log writes it ("DoubleReward"); the number for any other value.
std::string RewardTypeName(RewardType_Quorin type);

class RewardDispatcher : public engine::Component {
public:
    inline static engine::Ref<RewardDispatcher> Instance;

    // A rewarded video paying for `placement` is going on screen. The dispatcher notes what the
    // reward is worth now, so a video that ends after its page has gone still pays what the
    // player was shown.
    virtual void OnRewardedVideoShown(RewardType_Quorin placement) = 0;
    // The player watched a rewarded video to the end. Main loop only: the hub queues it on the
    // main-loop queue whatever thread the network reported on.
    virtual void MainThreadOnRewardedFinished() = 0;
    // The player left a rewarded video before it paid.
    virtual void OnRewardVideoMiddleClosed() = 0;
    // A rewarded video was asked for and none was loaded; the player has been told already.
    virtual void OnNoRewardedVideoAdsFound() = 0;
    // The store product at catalogue position `index` counts as owned (bought now, or found again
    // when the store starts). Main loop only.
    virtual void RestorePurchases(int index) = 0;
    // The play-services sign-in changed.
    virtual void OnSignInEvent(bool isSignIn) = 0;
    // A Facebook share of the game's link went through; `signIn` is the sign-in purpose that
    // led to it (FacebookHandler_Quorin::SignIn).
    virtual void OnFacebookShare(std::int32_t signIn) = 0;
};
