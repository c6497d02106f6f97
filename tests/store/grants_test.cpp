// What owned products grant: at the purchase, again at every store start, once per store
// transaction however often the store reports it (a crash included); subscriptions with their
// type and expiry, and the benefits given while one is live.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/store.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "store_fixture.h"

namespace {

using PriceType = PluginManager::InAppPriceType;
using store_test::StoreTest;

class GrantsTest : public StoreTest {};

TEST_F(GrantsTest, OwnedNonConsumablesAreGrantedAgainSilentlyAtEveryStart) {
    BootStore();
    Buy(0);
    Buy(1);
    ASSERT_TRUE(Data().NoadsPurchased);
    ASSERT_EQ(engine::PlayerPrefs::GetInt(PrefKeys::UnlockAll), 1);
    // The grants are lost on the device (a record reset, the unlock key deleted) ...
    Data().NoadsPurchased = false;
    GameDataHandler::Instance->OnApplicationPause(true);
    engine::PlayerPrefs::DeleteKey(PrefKeys::UnlockAll);
    // ... and the next start grants them again, without a word to the player.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        engine::LogBook::Clear();
        BootStore();
        EXPECT_TRUE(Data().NoadsPurchased);
        EXPECT_EQ(engine::PlayerPrefs::GetInt(PrefKeys::UnlockAll), 1);
        EXPECT_TRUE(GameManager::IsVUnLocked("C33"));
        EXPECT_TRUE(Toasts().empty());
        EXPECT_EQ(PaymentSheets(), 0);
    }
}

TEST_F(GrantsTest, AReinstallRestoresWhatThePlayerOwnsFromTheStoreAccount) {
    NewStoreCase();
    BootStore();
    Buy(0);
    Buy(1);
    GameDataHandler::Instance->OnApplicationPause(true);
    // The account's ledger lies outside the data folder, which a reinstall deletes.
    const std::string ledger = Sandbox().LedgerFile();
    EXPECT_NE(ledger.rfind(caseDir_ + "/", 0), 0u) << ledger;
    // The game is closed (a run on another folder ends this one), then its data folder deleted.
    const std::string installed = caseDir_;
    NewStoreCase();
    BootStore(false);
    std::filesystem::remove_all(installed);
    caseDir_ = installed;
    engine::LogBook::Clear();
    BootStore();
    EXPECT_TRUE(Data().NoadsPurchased);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(PrefKeys::UnlockAll), 1);
    EXPECT_TRUE(GameManager::IsVUnLocked("C33"));
    EXPECT_EQ(PaymentSheets(), 0);
}

TEST_F(GrantsTest, ASecondCashPackBeforeTheFirstIsConsumedIsSoldAndPaid) {
    profile_.store.consumeDelay = 5;  // the store is slow to consume the first
    BootStore();
    Buy(3);
    Buy(3);
    EXPECT_EQ(GameManager::GetAvailableCash(), 40000);
    EXPECT_TRUE(Toasts().empty());  // never "Already Purchased"
    EXPECT_EQ(PaymentSheets(), 2);
}

TEST_F(GrantsTest, DiscountVariantGrantsTheOffersRow) {
    BootStore();
    Buy(7, PriceType::DisCount);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(PrefKeys::Discount), 1);
    EXPECT_EQ(engine::PlayerPrefs::GetInt(PrefKeys::UnlockAll), 0);
    EXPECT_TRUE(GameManager::IsVUnLocked("C33"));
}

TEST_F(GrantsTest, CashPackPaysOncePerTransactionEvenWhenReportedTwice) {
    profile_.store.repeatCallbacks = true;
    BootStore();
    const int before = GameManager::GetAvailableCash();
    Buy(2);
    Frames(8);
    EXPECT_EQ(GameManager::GetAvailableCash(), before + 10000);
    EXPECT_EQ(engine::LogBook::Count("was delivered already; not granted again"), 1);
    // A second pack is a new transaction and pays again.
    Buy(2);
    Frames(8);
    EXPECT_EQ(GameManager::GetAvailableCash(), before + 20000);
}

TEST_F(GrantsTest, CrashRightAfterAConsumablePurchaseKeepsTheCashAndNeverPaysTwice) {
    // The store consumes the purchase well after the game has granted it: the crash comes in
    // between, before the store has heard the purchase was delivered.
    profile_.store.consumeDelay = 5;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        BootStore();
        PluginManager::Instance->PurchaseProduct(2, PriceType::Normal);
        for (int frame = 0; frame < 120 && GameManager::GetAvailableCash() < 10000; ++frame) Frames(1);
        if (GameManager::GetAvailableCash() != 10000) ::_exit(2);
        ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    for (int waited = 0; waited < 600 && ::waitpid(child, &status, WNOHANG) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child never finished";
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child exit " << WEXITSTATUS(status);

    // The next launch: the cash is there, the store reports the purchase again, nothing more is paid.
    profile_.store.consumeDelay = 0.05;
    BootStore();
    EXPECT_EQ(engine::LogBook::Count("was delivered already; not granted again"), 1);
    Frames(10);
    EXPECT_EQ(GameManager::GetAvailableCash(), 10000);
    EXPECT_TRUE(Sandbox().Ledger().find("purchases")->asArray().empty());  // consumed now
    BootStore();
    EXPECT_EQ(GameManager::GetAvailableCash(), 10000);
}

TEST_F(GrantsTest, SubscriptionRecordsItsTypeAndTheStoresExpiry) {
    clock_ = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    BootStore();
    Buy(25, PriceType::Subscription);  // Gold yearly, with its 30-day trial
    EXPECT_TRUE(Data().IsSubscription50Purchased);
    EXPECT_EQ(Data().SubscriptionType, 6);
    const engine::DateTime expiry = Store().GetSubscriptionExpireDate("com.stuntline.vip.gold.yearly");
    EXPECT_EQ(expiry.Date(), clock_->AddDays(30).Date());
    EXPECT_EQ(Data().GoldSubScriptionExpiryDate.value_or(""), JsonDateTime(expiry).ToJson());
    // The perks come with the grant: no interstitials, and the tier's vehicle.
    EXPECT_TRUE(Data().NoadsPurchased);
    EXPECT_TRUE(GameManager::IsVUnLocked("C23"));

    BootStore();
    EXPECT_TRUE(Data().IsSubscription50Purchased);
    EXPECT_TRUE(Data().NoadsPurchased);
}

TEST_F(GrantsTest, SubscriptionEndingClearsTheFlagAndTheAdvertPerkUnlessAdvertRemovalWasBought) {
    const engine::DateTime bought = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    for (bool boughtRemoval : {false, true}) {
        SCOPED_TRACE(boughtRemoval);
        NewStoreCase();
        clock_ = bought;
        BootStore();
        if (boughtRemoval) Buy(0);
        Buy(23, PriceType::Subscription);  // Gold weekly: trial to day 3
        BootStore();
        ASSERT_TRUE(Data().NoadsPurchased);
        ASSERT_TRUE(Sandbox().CancelSubscription("com.stuntline.vip.gold.weekly"));
        GameDataHandler::Instance->OnApplicationPause(true);
        clock_ = bought.AddDays(4);
        BootStore();
        EXPECT_FALSE(Store().isAnyOneSubscribed);
        EXPECT_FALSE(Data().IsSubscription50Purchased);
        EXPECT_EQ(Data().NoadsPurchased, boughtRemoval);
        EXPECT_TRUE(SubscriptionHandler::Instance == nullptr);  // no page in this scene to open
    }
}

TEST_F(GrantsTest, DailyBenefitAtTheGrantThenOncePerDayWhileASubscriptionIsLive) {
    struct Case {
        int position;
        const char* toast;
        int cash;
    };
    const Case cases[] = {
        {23, "Subcription Benifit Given Successfully", 1000},  // Gold weekly
        {27, "Subcription Benifit Given Successfully", 2500},  // Diamond monthly
        {31, "Subcription Benfit Given Successfully", 5000},   // Platinum yearly
    };
    const engine::DateTime day1 = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        NewStoreCase();
        clock_ = day1;
        BootStore();
        Buy(c.position, PriceType::Subscription);
        const int afterFirst = GameManager::GetAvailableCash();
        EXPECT_EQ(afterFirst, c.cash);
        EXPECT_EQ(Toasts(), std::vector<std::string>{c.toast});
        const auto stamped = JsonDateTime::FromJson(Data().lastBenfitGivenDate.value_or(""));
        ASSERT_TRUE(stamped);
        EXPECT_EQ(stamped->ToDateTime().Date(), day1.Date());
        const auto reminders = services_.native->Texts(sandbox::DeviceEventKind::NotificationScheduled);
        ASSERT_EQ(reminders.size(), 1u);
        EXPECT_NE(reminders[0].find("in 86400000 ms"), std::string::npos) << reminders[0];
        EXPECT_NE(reminders[0].find("Hey!! Collect your subscription rewards for the day ..."), std::string::npos);
        GameDataHandler::Instance->OnApplicationPause(true);

        const auto launch = [&](engine::DateTime at) {
            clock_ = at;
            BootStore();
            const int cash = GameManager::GetAvailableCash();
            GameDataHandler::Instance->OnApplicationPause(true);
            return cash;
        };
        EXPECT_EQ(launch(day1.AddSeconds(7200)), afterFirst);  // later the same day: nothing more
        EXPECT_TRUE(Toasts().empty());
        EXPECT_EQ(launch(day1.AddDays(1)), afterFirst + c.cash);  // the next day
    }
}

TEST_F(GrantsTest, DailyBenefitPaysOnceADayThoughEveryStartIsKilledAfterItsToast) {
    const engine::DateTime day1 = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    // Each launch is a process of its own (forked before this one starts anything): the first
    // buys Gold (1,000 a day, the first at the grant) and goes to the background; then three
    // starts on the next day are each killed (no pause, no quit) once the toast is up.
    const auto launch = [&](engine::DateTime at, bool buy) {
        const pid_t child = ::fork();
        if (child == 0) {
            clock_ = at;
            BootStore();
            if (buy) Buy(23, PriceType::Subscription);
            if (Toasts() != std::vector<std::string>{"Subcription Benifit Given Successfully"}) ::_exit(2);
            if (buy) {
                GameDataHandler::Instance->OnApplicationPause(true);
                ::_exit(0);
            }
            ::raise(SIGKILL);
            ::_exit(3);
        }
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
        return status;
    };
    const int bought = launch(day1, true);
    ASSERT_TRUE(WIFEXITED(bought) && WEXITSTATUS(bought) == 0) << bought;
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        const int status = launch(day1.AddDays(1).AddSeconds(600.0 * start), false);
        // Only the first start of the day toasts (and is killed); the others exit at the check.
        if (start == 0) ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        else ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
    clock_ = day1.AddDays(1).AddSeconds(3600);
    BootStore();
    EXPECT_EQ(GameManager::GetAvailableCash(), 2000);
    EXPECT_TRUE(Toasts().empty());
}

TEST_F(GrantsTest, NoDailyBenefitWithoutTheNetworkTime) {
    const engine::DateTime day1 = *engine::DateTime::Make(2026, 12, 1, 9, 0, 0);
    clock_ = day1;
    networkTime_ = false;  // the time service is down: "now" is only the device's clock
    BootStore();
    Buy(23, PriceType::Subscription);
    EXPECT_TRUE(Data().IsSubscription50Purchased);
    EXPECT_TRUE(Data().NoadsPurchased);  // the other perks do not hang on the day
    GameDataHandler::Instance->OnApplicationPause(true);
    clock_ = day1.AddDays(1);
    BootStore();
    EXPECT_EQ(GameManager::GetAvailableCash(), 0);
    EXPECT_TRUE(Toasts().empty());
    EXPECT_TRUE(Data().lastBenfitGivenDate.value_or("").empty());
    EXPECT_GE(engine::LogBook::Count("there is no network time to date it by"), 1);
    // With the time service back, the day's benefit is paid.
    networkTime_ = true;
    BootStore();
    EXPECT_EQ(GameManager::GetAvailableCash(), 1000);
}

// A store whose answer at the start is fixed by the case: advert removal not owned, and the
// Gold weekly plan with the given receipt ("" for none).
class FixedStore final : public engine::StoreController, public engine::StoreExtensions {
public:
    explicit FixedStore(const std::string& goldReceipt) {
        auto removal = std::make_shared<engine::StoreProduct>();
        removal->id = removal->storeSpecificId = "com.stuntline.removeads";
        removal->type = engine::ProductType::NonConsumable;
        auto gold = std::make_shared<engine::StoreProduct>();
        gold->id = gold->storeSpecificId = "com.stuntline.vip.gold.weekly";
        gold->type = engine::ProductType::Subscription;
        gold->hasReceipt = !goldReceipt.empty();
        gold->receipt = goldReceipt;
        products_ = {removal, gold};
    }
    const std::vector<std::shared_ptr<const engine::StoreProduct>>& all() const override { return products_; }
    std::shared_ptr<const engine::StoreProduct> WithID(std::string_view id) const override {
        for (const auto& p : products_)
            if (p->id == id) return p;
        return nullptr;
    }
    void InitiatePurchase(const engine::StoreProduct&) override {}
    std::map<std::string, std::string> GetIntroductoryPriceDictionary() const override { return {}; }

private:
    std::vector<std::shared_ptr<const engine::StoreProduct>> products_;
};

TEST_F(GrantsTest, AnUnreadableSubscriptionReceiptLeavesTheAdvertPerkAsItIs) {
    const struct {
        const char* name;
        std::string receipt;
        bool perkKept;
    } cases[] = {
        {"a receipt without the purchase data", R"({"Store": "GooglePlay", "Payload": "{}"})", true},
        {"not JSON", "garbled", true},
        {"no receipt: the subscription has ended", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewStoreCase();
        BootStore(false);
        Data().NoadsPurchased = true;  // the perk of a subscription, not a bought advert removal
        FixedStore store(c.receipt);
        Store().OnInitialized(store, store);
        EXPECT_FALSE(Store().isAnyOneSubscribed);
        EXPECT_EQ(Data().NoadsPurchased, c.perkKept);
    }
}

}  // namespace
