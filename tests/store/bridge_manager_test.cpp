// The reward dispatcher: what each watched video pays, and what each catalogue position grants.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "level/level_complete.h"
#include "menus/vehicle_gate.h"
#include "platform/prefs.h"
#include "platform/time.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "services/hub_fixture.h"
#include "store/bridge_manager.h"

namespace {

using engine::PlayerPrefs;

// The store's subscription information, as the store handler would give it.
class FakeSubscriptionInfo : public SubscriptionInfoSource {
public:
    // The answer a test prepares; an empty value means the store does not know the date.
    std::optional<engine::DateTime> expiry;
    // Keeps the last position asked about; -1 means no question has come yet.
    int askedFor = -1;
    // Registering here makes the fake available to the dispatcher through the shared Instance
    // pointer.
    void Awake() override { Instance = this; }
    // The interface method is const, so noting the position needs the cast. The component itself
    // is created non-const.
    std::optional<engine::DateTime> SubscriptionExpiryDate(int position) const override {
        const_cast<FakeSubscriptionInfo*>(this)->askedFor = position;
        return expiry;
    }
};

// Calls the dispatcher directly in place of the advert and store code, then checks cash, toasts,
// preferences and the game record.
class RewardDispatchTest : public hub_test::HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        Boot();
        // Boot must come first, as it creates the "PluginManager" object. The one component then
        // answers under both Instance pointers, which the two checks below confirm.
        bridge = engine::GameObject::Find("PluginManager")->AddComponent<BridgeManager_Quorin>();
        ASSERT_EQ(BridgeManager_Quorin::Instance.get(), bridge);
        ASSERT_EQ(RewardDispatcher::Instance.get(), bridge);
        // Toasts shown during the boot must not count as reward messages.
        services_.native->ClearEvents();
    }
    std::vector<std::string> Toasts() { return services_.native->Texts(sandbox::DeviceEventKind::Toast); }
    LevelComplete* MakeLevelPage(int earned) {
        auto* page = engine::GameObject::Create("LevelComplete")->AddComponent<LevelComplete>();
        page->earnedStuntCash = earned;
        Frames(1);  // the page registers when it starts
        return page;
    }
    // The hub's rewarded slot, freed so that a re-request is visible.
    void FreeRewardedSlot() { PluginManager::Instance->LoadedRewardedAd = ADS::ADS_NONE; }
    // A slot that was freed and is filled again shows that a new video was requested, so call
    // FreeRewardedSlot beforehand.
    bool ReRequested() const { return PluginManager::Instance->LoadedRewardedAd != ADS::ADS_NONE; }

    // The game object owns the component; a test that boots again has to use the newly added one.
    BridgeManager_Quorin* bridge = nullptr;
};

TEST_F(RewardDispatchTest, EachRewardTypePaysItsAmountResetsTheTimeScaleAndRequestsTheNextVideo) {
    struct Case {
        RewardType_Quorin type;
        int earned;  // the level page's earnings (-1: no page)
        int cashAdded;
        std::vector<std::string> toasts;
    };
    // A double reward pays the page's earnings once more, so 1500 earned adds 1500, and a page
    // with 0 still shows its toast. The last row casts a bare number: like the two types above it,
    // it pays nothing and stays silent, yet must still reset the time scale and request a video.
    const std::vector<Case> cases = {
        {RewardType_Quorin::Coins, -1, 500, {"500 Cash Added Successfully"}},
        {RewardType_Quorin::DoubleReward, 1500, 1500, {"1500 Cash Added Successfully!"}},
        {RewardType_Quorin::DoubleReward, 0, 0, {"0 Cash Added Successfully!"}},
        {RewardType_Quorin::None, 800, 0, {}},
        {RewardType_Quorin::WatchToResume, 800, 0, {}},
        {static_cast<RewardType_Quorin>(7), 800, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RewardTypeName(c.type) + " earned " + std::to_string(c.earned));
        // An earned value of 0 still makes a page; only -1 means none.
        LevelComplete* page = c.earned >= 0 ? MakeLevelPage(c.earned) : nullptr;
        services_.native->ClearEvents();
        FreeRewardedSlot();
        // Starting from a stopped clock makes the reset to 1 visible.
        engine::Time::SetTimeScale(0);
        const int before = GameManager::GetAvailableCash();
        // The finish call takes no argument; it reads the type to pay from this placement.
        PluginManager::Instance->RewardPlacement = c.type;

        bridge->MainThreadOnRewardedFinished();

        EXPECT_EQ(GameManager::GetAvailableCash() - before, c.cashAdded);
        EXPECT_EQ(Toasts(), c.toasts);
        EXPECT_EQ(engine::Time::timeScale(), 1.0f);
        EXPECT_TRUE(ReRequested());
        EXPECT_EQ(PluginManager::Instance->RewardPlacement, c.type) << "the placement is kept after paying";
        // The frame lets the destruction take effect, so that the next row's page is the one in
        // use.
        if (page) {
            engine::GameObject::Destroy(page->gameObject());
            Frames(1);
        }
    }
}

TEST_F(RewardDispatchTest, ThreeUnlockVideosUnlockAVehicleThatNeedsThree) {
    // The unlock reward goes to the vehicle named here.
    PurchaseChecr::vname = "C14";
    ASSERT_EQ(GameManager::GetVideoCount("C14"), 3);
    ASSERT_FALSE(GameManager::IsVUnLocked("C14"));
    PluginManager::Instance->RewardPlacement = RewardType_Quorin::Unlock;
    // The count goes 2, 1, 0 over the three passes, and the vehicle opens when it reaches 0.
    for (int i = 0; i < 3; ++i) {
        bridge->OnRewardedVideoShown(RewardType_Quorin::Unlock);
        bridge->MainThreadOnRewardedFinished();
        EXPECT_EQ(GameManager::GetVideoCount("C14"), 2 - i);
    }
    EXPECT_TRUE(GameManager::IsVUnLocked("C14"));
    EXPECT_TRUE(Toasts().empty()) << "the lock gate shows the new count itself";
}

TEST_F(RewardDispatchTest, AnEarlyCloseOnlyRequestsTheNextVideo) {
    MakeLevelPage(1200);
    PluginManager::Instance->RewardPlacement = RewardType_Quorin::DoubleReward;
    // The video is reported as shown but never as finished, so the 1200 on the page must stay
    // unpaid.
    bridge->OnRewardedVideoShown(RewardType_Quorin::DoubleReward);
    FreeRewardedSlot();
    engine::Time::SetTimeScale(0);
    const int before = GameManager::GetAvailableCash();

    bridge->OnRewardVideoMiddleClosed();

    EXPECT_EQ(GameManager::GetAvailableCash(), before);
    EXPECT_TRUE(Toasts().empty());
    EXPECT_TRUE(ReRequested());
    EXPECT_EQ(engine::Time::timeScale(), 0.0f) << "an early close leaves the time scale alone";
    // The time scale is global, so it is put back to 1 for whatever runs next.
    engine::Time::SetTimeScale(1);
}

TEST_F(RewardDispatchTest, ADoubleRewardWhoseVideoEndsAfterThePageIsGonePaysWhatThePageShowed) {
    LevelComplete* page = MakeLevelPage(640);
    PluginManager::Instance->RewardPlacement = RewardType_Quorin::DoubleReward;
    // The page is still there at this point, so its 640 can be noted for the time when the video
    // ends.
    bridge->OnRewardedVideoShown(RewardType_Quorin::DoubleReward);
    engine::GameObject::Destroy(page->gameObject());
    Frames(1);
    // The page must be gone before the finish call; otherwise the test would pass by reading the
    // live page.
    ASSERT_FALSE(LevelComplete::obj);
    const int before = GameManager::GetAvailableCash();

    bridge->MainThreadOnRewardedFinished();
    EXPECT_EQ(GameManager::GetAvailableCash() - before, 640);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"640 Cash Added Successfully!"});

    // Without a page and without a video that was shown for it, there is nothing to double.
    bridge->MainThreadOnRewardedFinished();
    EXPECT_EQ(GameManager::GetAvailableCash() - before, 640);
}

TEST_F(RewardDispatchTest, RestorePurchasesGrantsByCataloguePosition) {
    struct Case {
        int position;
        int cashAdded;
        bool noAds, unlockAll, discount;
    };
    // Position 0 removes adverts, 1 unlocks everything, 2 to 6 are cash packs and 7 is the
    // discount offer. The remaining positions, -1 included, must grant nothing and cause no
    // failure.
    const std::vector<Case> cases = {
        {0, 0, true, false, false},       {1, 0, false, true, false},      {2, 10000, false, false, false},
        {3, 20000, false, false, false},  {4, 50000, false, false, false}, {5, 75000, false, false, false},
        {6, 100000, false, false, false}, {7, 0, false, false, true},      {8, 0, false, false, false},
        {22, 0, false, false, false},     {32, 0, false, false, false},    {-1, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        // Each row starts from a fresh state and a new hub, so a dispatcher is added to that hub
        // and the one from SetUp is left alone.
        NewCase();
        Boot();
        auto* dispatcher = engine::GameObject::Find("PluginManager")->AddComponent<BridgeManager_Quorin>();
        const int before = GameManager::GetAvailableCash();
        // A copy, taken before the grant, to compare the whole record with afterwards.
        const ::GameData recordBefore = Data();

        dispatcher->RestorePurchases(c.position);

        EXPECT_EQ(GameManager::GetAvailableCash() - before, c.cashAdded);
        EXPECT_EQ(Data().NoadsPurchased, c.noAds);
        EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::UnlockAll), c.unlockAll ? 1 : 0);
        EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::Discount), c.discount ? 1 : 0);
        // The two offers set different keys but open the same vehicles.
        const bool allUnlocked = c.unlockAll || c.discount;
        if (allUnlocked) {
            // Empty names are unused places in the table and have no vehicle to check.
            for (std::string_view name : GameManager::DefinedNames)
                EXPECT_TRUE(name.empty() || GameManager::IsVUnLocked(name)) << name;
            EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::SharedFB), 1);
        } else {
            EXPECT_FALSE(GameManager::IsVUnLocked("C33"));
        }
        // The cash rows pass this check too, so the cash balance is not part of the record.
        if (!c.noAds) {
            EXPECT_EQ(Data().ToJson(), recordBefore.ToJson()) << "only the no-ads grant touches the record";
        }
    }
}

TEST_F(RewardDispatchTest, RepeatedRestoresPayCashPacksEachTimeAndFlagsOnce) {
    const int before = GameManager::GetAvailableCash();
    // The dispatcher does not recognise a repeat: two calls for position 2 pay 10000 each, 20000
    // in all. Position 1 only sets a flag, so a second call changes nothing.
    bridge->RestorePurchases(2);
    bridge->RestorePurchases(2);
    EXPECT_EQ(GameManager::GetAvailableCash() - before, 20000);
    bridge->RestorePurchases(1);
    bridge->RestorePurchases(1);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::UnlockAll), 1);
    EXPECT_TRUE(GameManager::IsVUnLocked("C33"));
    EXPECT_EQ(GameManager::GetAvailableCash() - before, 20000) << "unlocking costs nothing";
}

TEST_F(RewardDispatchTest, SubscriptionsRecordTheTierTypeAndTheStoresExpiryDate) {
    const engine::DateTime expiry = *engine::DateTime::Make(2027, 3, 14, 9, 30, 0);
    struct Case {
        int position;
        std::int32_t type;
        // A pointer to the member lets one loop check the date field of whichever tier the row
        // names.
        std::optional<std::string> GameData::*field;
    };
    // In these rows the type is the position minus 19, for example 23 gives 4 and 31 gives 12.
    // Positions 23 to 25 write the Gold date, 26 and 28 the Diamond date, 29 and 31 the Platinum
    // date.
    const std::vector<Case> cases = {
        {23, 4, &GameData::GoldSubScriptionExpiryDate},      {24, 5, &GameData::GoldSubScriptionExpiryDate},
        {25, 6, &GameData::GoldSubScriptionExpiryDate},      {26, 7, &GameData::DiamondSubScriptionExpiryDate},
        {28, 9, &GameData::DiamondSubScriptionExpiryDate},   {29, 10, &GameData::PlatinumSubScriptionExpiryDate},
        {31, 12, &GameData::PlatinumSubScriptionExpiryDate},
    };
    auto* store = engine::GameObject::Create("Store")->AddComponent<FakeSubscriptionInfo>();
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        for (bool storeKnowsIt : {true, false}) {
            // A new record removes the date written in the first pass, which would otherwise hide
            // a wrong result in the second.
            Data() = ::GameData();
            store->expiry = storeKnowsIt ? std::optional(expiry) : std::nullopt;

            bridge->RestorePurchases(c.position);

            EXPECT_TRUE(Data().IsSubscription50Purchased);
            EXPECT_EQ(Data().SubscriptionType, c.type);
            // The store is asked with the catalogue position itself, not with the type derived
            // from it.
            EXPECT_EQ(store->askedFor, c.position);
            const std::optional<std::string>& field = Data().*c.field;
            if (storeKnowsIt) {
                ASSERT_TRUE(field.has_value());
                // The field holds JSON text, so it is parsed back and compared as a date.
                const auto stored = JsonDateTime::FromJson(*field);
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->ToDateTime(), expiry);
            } else {
                EXPECT_FALSE(field.has_value()) << "the expiry keeps its value without the store's information";
            }
        }
    }
    // No store information at all: the flag and the type only.
    engine::GameObject::Destroy(store->gameObject());
    // The destroyed source goes away with this frame, leaving the dispatcher with nobody to ask.
    Frames(1);
    Data() = ::GameData();
    bridge->RestorePurchases(25);
    EXPECT_TRUE(Data().IsSubscription50Purchased);
    EXPECT_EQ(Data().SubscriptionType, 6);
    EXPECT_FALSE(Data().GoldSubScriptionExpiryDate.has_value());
}

}  // namespace
