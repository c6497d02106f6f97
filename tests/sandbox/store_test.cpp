// The sandbox store: price strings per currency, subscription information from receipts
// against the clock, and the ledger that keeps purchases across launches.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/json.h"
#include "sandbox/store.h"
#include "test_support.h"

namespace {

using engine::DateTime;
using engine::JsonValue;
using engine::SubscriptionResult;
using R = SubscriptionResult;

// Checks the sandbox store in two ways: price, subscription and ledger-path functions are called
// directly, while the SandboxStoreRun tests play whole launches on one data folder. Launch builds
// a new store and a new Listener, then runs frames until the start-up answer has arrived. Buy
// works through the controller that answer handed over, so a purchase needs a launch that
// succeeded. The ledger file is what carries purchases from one launch to the next, so a test that
// plants or edits it writes the file before calling Launch. Expectations compare the listener's
// recorded events, the receipts on the products and the files left on disk.
TEST(SandboxStorePrices, FormattedAsTheStoreDoesForEachCurrency) {
    struct Case {
        double usd;
        const char* currency;
        const char* text;
    };
    // Each row pins one layout: the euro sign follows the amount and the comma is the decimal
    // mark, rupees have a space after the sign, yen have no decimals, and an unknown code falls
    // back to the dollar form. Local amounts are not a plain multiple of the dollar price: 79 /
    // 0.99 is about 79.8, but 399 / 4.99 is about 79.96.
    const Case cases[] = {
        {0.99, "USD", "$0.99"},   {19.99, "USD", "$19.99"},  {0.99, "EUR", "0,99 €"}, {0.99, "GBP", "£0.99"},
        {0.99, "INR", "₹ 79.00"}, {4.99, "INR", "₹ 399.00"}, {0.99, "JPY", "¥119"},   {0.99, "XYZ", "$0.99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.currency) + " " + std::to_string(c.usd));
        EXPECT_EQ(sandbox::FormatPrice(c.usd, c.currency), c.text);
    }
}

constexpr std::int64_t kDayMs = 86'400'000;

// File time counts steps of 100 ns from 1601, so the start of 1970 is subtracted first and the
// rest divided by 10,000 steps per millisecond. One second past 1970 leaves 10,000,000 steps,
// which gives 1000.
std::int64_t Ms(DateTime t) { return (t.ToFileTimeUtc() - 116'444'736'000'000'000) / 10'000; }

// A Google Play subscription receipt as the store writes it.
std::string SubscriptionReceipt(std::int64_t purchaseMs, const std::string& period, const std::string& trial, bool freeTrial,
                                bool autoRenewing, std::int64_t cancelledMs = 0, const std::string& type = "subs") {
    // The receipt is JSON inside strings: dev is dumped into data, data and sku are dumped into
    // payload, and payload is dumped into the receipt. Setting one of them as an object instead of
    // its Dump() would give a shape the reader is not being tested on.
    JsonValue dev = JsonValue::MakeObject();
    dev.set("developerPayload", "");
    dev.set("is_free_trial", freeTrial);
    dev.set("has_introductory_price_trial", false);
    JsonValue data = JsonValue::MakeObject();
    data.set("productId", "com.stuntline.vip.gold.weekly");
    data.set("purchaseTime", purchaseMs);
    data.set("autoRenewing", autoRenewing);
    data.set("developerPayload", dev.Dump());
    // Zero stands for not cancelled and leaves the field out altogether, so a cancellation at
    // exactly the start of 1970 can't be built with this helper.
    if (cancelledMs) data.set("userCancellationTimeMillis", cancelledMs);
    JsonValue sku = JsonValue::MakeObject();
    sku.set("type", type);
    sku.set("subscriptionPeriod", period);
    sku.set("freeTrialPeriod", trial);
    JsonValue payload = JsonValue::MakeObject();
    payload.set("json", data.Dump());
    payload.set("signature", "x");
    payload.set("skuDetails", sku.Dump());
    JsonValue r = JsonValue::MakeObject();
    r.set("Store", "GooglePlay");
    r.set("TransactionID", "t");
    r.set("Payload", payload.Dump());
    return r.Dump();
}

// The expiry is the end of the period that holds the clock, counted from the end of a granted
// trial. With a 3-day trial and weekly periods the ends fall on days 3, 10, 17 and so on: on day
// 60, eight paid weeks reach day 59, so the ninth applies and expiry is 3 + 63 = day 66. A
// cancelled plan stops at the end of the period in which it was cancelled.
TEST(SandboxSubscriptionInfo, WorkedOutFromPurchaseDataPlanAndClock) {
    const DateTime bought = *DateTime::Make(2026, 12, 1, 10, 0, 0);
    const std::int64_t t0 = Ms(bought);
    struct Case {
        const char* name;
        std::string receipt;
        double nowDays;  // after the purchase
        // Rows are filled by position, so these four answers keep this order. A running trial
        // counts as not subscribed, and a cancelled plan stays subscribed until its expiry.
        R freeTrial, subscribed, expired, cancelled;
        DateTime expiry;
    };
    const std::string weeklyTrial = SubscriptionReceipt(t0, "P1W", "P3D", true, true);
    // Day 5 lies in the first paid week, days 3 to 10, so this plan ends on day 10. The one below
    // is cancelled on day 1, inside the trial, and ends on day 3 without a paid week.
    const std::string weeklyCancelled = SubscriptionReceipt(t0, "P1W", "P3D", true, false, t0 + 5 * kDayMs);
    const std::string cancelledInTrial = SubscriptionReceipt(t0, "P1W", "P3D", true, false, t0 + kDayMs);
    // Without a granted trial the first week starts at the purchase and ends on day 7, even though
    // the plan offers P3D. One month from 31 January 2027 is cut to 28 February, the last day that
    // month has.
    const Case cases[] = {
        {"in the free trial", weeklyTrial, 1, R::True, R::False, R::False, R::False, bought.AddDays(3)},
        {"paying after the trial", weeklyTrial, 5, R::False, R::True, R::False, R::False, bought.AddDays(10)},
        {"renewed many times", weeklyTrial, 60, R::False, R::True, R::False, R::False, bought.AddDays(66)},
        {"cancelled, not expired", weeklyCancelled, 8, R::False, R::True, R::False, R::True, bought.AddDays(10)},
        {"cancelled and expired", weeklyCancelled, 11, R::False, R::False, R::True, R::True, bought.AddDays(10)},
        {"cancelled in the trial ends with it", cancelledInTrial, 4, R::False, R::False, R::True, R::True, bought.AddDays(3)},
        {"trial not granted (bought before)", SubscriptionReceipt(t0, "P1W", "P3D", false, true), 1, R::False, R::True, R::False,
         R::False, bought.AddDays(7)},
        {"monthly from the 31st", SubscriptionReceipt(Ms(*DateTime::Make(2027, 1, 31, 12, 0, 0)), "P1M", "", false, true), 10,
         R::False, R::True, R::False, R::False, *DateTime::Make(2027, 2, 28, 12, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The monthly row has a purchase date of its own and is found by its name, so renaming
        // that row means changing this text too. Both the clock and the expected purchase date are
        // taken from this value.
        const auto from = c.name == std::string("monthly from the 31st") ? *DateTime::Make(2027, 1, 31, 12, 0, 0) : bought;
        const auto info = sandbox::ReadSubscriptionInfo(c.receipt, "", from.AddDays(c.nowDays));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->freeTrial, c.freeTrial);
        EXPECT_EQ(info->subscribed, c.subscribed);
        EXPECT_EQ(info->expired, c.expired);
        EXPECT_EQ(info->cancelled, c.cancelled);
        EXPECT_EQ(info->expireDate, c.expiry) << info->expireDate.ToString();
        EXPECT_EQ(info->purchaseDate, from);
    }
}

// An empty result is the answer for a one-time product, a period that can't be used and text that
// lacks the expected fields. P0W is well formed, but adding zero weeks never moves an expiry
// forward, and "1 week" is not in the P-notation the other periods use.
TEST(SandboxSubscriptionInfo, NothingForReceiptsItCannotRead) {
    const std::int64_t t0 = Ms(*DateTime::Make(2026, 12, 1));
    const DateTime now = *DateTime::Make(2026, 12, 2);
    EXPECT_FALSE(sandbox::ReadSubscriptionInfo(SubscriptionReceipt(t0, "P1W", "", false, true, 0, "inapp"), "", now));
    EXPECT_FALSE(sandbox::ReadSubscriptionInfo(SubscriptionReceipt(t0, "P0W", "", false, true), "", now));
    EXPECT_FALSE(sandbox::ReadSubscriptionInfo(SubscriptionReceipt(t0, "1 week", "", false, true), "", now));
    EXPECT_FALSE(sandbox::ReadSubscriptionInfo("{\"Store\":\"GooglePlay\",\"Payload\":\"{}\"}", "", now));
    EXPECT_FALSE(sandbox::ReadSubscriptionInfo("not json", "", now));
    // The trial may come from the introductory-price text when the product details lack it.
    const auto withIntro =
        sandbox::ReadSubscriptionInfo(SubscriptionReceipt(t0, "P1W", "", true, true), "{\"freeTrialPeriod\":\"P3D\"}", now);
    // The clock is one day after the purchase, inside the three days given by the second argument.
    // The receipt's own freeTrialPeriod is empty, so a trial can be reported here just because of
    // that argument.
    ASSERT_TRUE(withIntro);
    EXPECT_EQ(withIntro->freeTrial, R::True);
}

// ---------------------------------------------------------------- the store in a run

// Records what the store tells it; answers processing as told.
class Listener final : public engine::StoreListener {
public:
    // Not owned, and null until OnInitialized. After a failed start it stays null, so Buy and Owns
    // must not be called then.
    engine::StoreController* controller = nullptr;
    std::vector<std::string> events;
    // Pending leaves the purchase unprocessed in the ledger, while Complete lets the store finish
    // it. Each launch gets a new Listener, so the answer is back to Complete after a relaunch.
    engine::PurchaseProcessingResult answer = engine::PurchaseProcessingResult::Complete;

    void OnInitialized(engine::StoreController& c, engine::StoreExtensions&) override {
        controller = &c;
        // The number counts the products the store returned, not those asked for: Launch
        // configures four and one is unknown to the store, which gives "initialized 3".
        events.push_back("initialized " + std::to_string(c.all().size()));
    }
    void OnInitializeFailed(engine::InitializationFailureReason r) override {
        events.push_back("failed " + std::string(engine::ToString(r)));
    }
    engine::PurchaseProcessingResult ProcessPurchase(const engine::StoreProduct& p) override {
        events.push_back("purchased " + p.id + (p.hasReceipt ? " with receipt" : ""));
        return answer;
    }
    void OnPurchaseFailed(const engine::StoreProduct& p, engine::PurchaseFailureReason r) override {
        events.push_back("not purchased " + p.id + " " + std::string(engine::ToString(r)));
    }
};

class SandboxStoreRun : public testing_support::RunTest {
protected:
    // The ledger is signed with this key. Every launch uses the same one, so a ledger written by
    // one launch is accepted by the next, and a test can sign a ledger of its own.
    static constexpr const char* kAccountKey = "the account's key";
    void TearDown() override {
        listener_.reset();
        store_.reset();
        // Uninstalls the store before the base class ends the run, so that a later test does not
        // find this one still installed.
        sandbox::InstallStore(nullptr);
        RunTest::TearDown();
    }
    // A fresh launch on the same data folder with a store of this behaviour.
    void Launch(sandbox::StoreBehaviour b = {}) {
        // These delays replace whatever the caller set. They are kept short so that one step fits
        // in the 12 frames Launch and Buy wait, about 0.2 s at sixty frames a second.
        b.initDelay = b.purchaseDelay = 0.1;
        b.consumeDelay = 0.1;
        b.accountKey = kAccountKey;
        store_ = std::make_shared<sandbox::SandboxStore>(b);
        sandbox::InstallStore(store_);
        StartRun([] {});
        // A new listener for each launch means that its events are those of this launch alone,
        // which lets tests compare the full list.
        listener_ = std::make_shared<Listener>();
        engine::StoreConfiguration config;
        config.AddProduct("com.stuntline.removeads", engine::ProductType::NonConsumable);
        config.AddProduct("com.stuntline.cash1", engine::ProductType::Consumable);
        config.AddProduct("com.stuntline.vip.gold.weekly", engine::ProductType::Subscription);
        config.AddProduct("com.stuntline.not.on.console", engine::ProductType::Consumable);
        store_->Initialize(listener_, config);
        Frames(12);
    }
    void Buy(const std::string& id) {
        // WithID is dereferenced without a test, so the id must be one of the three products the
        // store returns.
        listener_->controller->InitiatePurchase(*listener_->controller->WithID(id));
        Frames(12);
    }
    bool Owns(const std::string& id) { return listener_->controller->WithID(id)->hasReceipt; }

    std::shared_ptr<sandbox::SandboxStore> store_;
    std::shared_ptr<Listener> listener_;
};

// The subscription and the one-time product are found again with their receipts, while the
// consumable is gone. No purchase event follows the second start, because all three were answered
// Complete in the first launch.
TEST_F(SandboxStoreRun, OwnedProductsComeBackAtTheNextLaunch) {
    Launch();
    ASSERT_EQ(listener_->events, std::vector<std::string>{"initialized 3"});  // the unknown id is not returned
    EXPECT_EQ(listener_->controller->WithID("com.stuntline.cash1")->localizedPriceString, "$0.99");
    Buy("com.stuntline.removeads");
    Buy("com.stuntline.vip.gold.weekly");
    Buy("com.stuntline.cash1");
    // Purchase and consumption take 0.1 s each, one after the other, which uses up the 12 frames
    // inside Buy. These further frames let the consumption finish before ownership is read.
    Frames(12);  // the consumable is consumed once answered Complete
    EXPECT_FALSE(Owns("com.stuntline.cash1"));
    Buy("com.stuntline.removeads");
    EXPECT_EQ(listener_->events.back(), "not purchased com.stuntline.removeads DuplicateTransaction");

    Launch();
    EXPECT_TRUE(Owns("com.stuntline.removeads"));
    EXPECT_TRUE(Owns("com.stuntline.vip.gold.weekly"));
    EXPECT_FALSE(Owns("com.stuntline.cash1"));
    EXPECT_EQ(listener_->events, std::vector<std::string>{"initialized 3"});  // nothing left to process
}

// Three launches show the whole cycle: the first answers Pending, the second has the purchase
// reported again and answers Complete, and the third has nothing left to report.
TEST_F(SandboxStoreRun, PurchaseLeftUnansweredIsReportedAgainAtTheNextLaunch) {
    Launch();
    listener_->answer = engine::PurchaseProcessingResult::Pending;
    Buy("com.stuntline.cash1");
    Launch();
    EXPECT_EQ(listener_->events, (std::vector<std::string>{"initialized 3", "purchased com.stuntline.cash1 with receipt"}));
    // Gives the store time to consume the purchase and record it before the next launch reads the
    // ledger.
    Frames(12);
    Launch();
    EXPECT_EQ(listener_->events, std::vector<std::string>{"initialized 3"});
}

TEST_F(SandboxStoreRun, OutcomesFromTheProfileAndRepeatedCallbacks) {
    sandbox::StoreBehaviour b;
    // Each purchase takes the next entry, and once the script has run out purchases succeed. Four
    // purchases therefore give three failures and one success. The success is reported twice
    // because of repeatCallbacks; the failures are reported once each.
    b.purchaseScript = {"cancelled", "declined", "unavailable"};
    b.repeatCallbacks = true;
    Launch(b);
    for (int i = 0; i < 4; ++i) Buy("com.stuntline.cash1");
    EXPECT_EQ(listener_->events, (std::vector<std::string>{
                                     "initialized 3",
                                     "not purchased com.stuntline.cash1 UserCancelled",
                                     "not purchased com.stuntline.cash1 PaymentDeclined",
                                     "not purchased com.stuntline.cash1 ProductUnavailable",
                                     "purchased com.stuntline.cash1 with receipt",
                                     "purchased com.stuntline.cash1 with receipt",
                                 }));
}

TEST_F(SandboxStoreRun, StartFailureAndCancelledSubscriptionsFromTheProfile) {
    sandbox::StoreBehaviour failing;
    failing.initFailure = "PurchasingUnavailable";
    Launch(failing);
    // The failed start is the one event, and nothing is bought in this launch because no
    // controller was handed over.
    EXPECT_EQ(listener_->events, std::vector<std::string>{"failed PurchasingUnavailable"});

    Launch();
    Buy("com.stuntline.vip.gold.weekly");
    EXPECT_TRUE(store_->CancelSubscription("com.stuntline.vip.gold.weekly"));
    EXPECT_FALSE(store_->CancelSubscription("com.stuntline.vip.gold.weekly"));  // cancelled already
    Frames(2);
    const auto info = store_->GetSubscriptionInfo(*listener_->controller->WithID("com.stuntline.vip.gold.weekly"), "");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->cancelled, R::True);
    EXPECT_EQ(info->freeTrial, R::True);  // it runs to the end of the trial
}

// The time in the text is minus 3653 days of 86,400,000 ms, which is midnight on 1 January 1960.
// It is an ordinary date before 1970 and must not be taken for damage.
TEST_F(SandboxStoreRun, LedgerPurchasesFromAnyDateOfTheCalendarAreKept) {
    // A device clock set before 1970 records its purchase times as negative ones.
    const std::string text =
        "{\"purchases\":[{\"productId\":\"com.stuntline.removeads\",\"purchaseToken\":\"t\",\"purchaseTime\":-315619200000,"
        "\"processed\":true}]}";
    const std::string path = sandbox::StoreLedgerFile(dataDir());
    // The text has no checks of its own, so it is signed here with the account's key. Otherwise
    // the launch could refuse it for that reason and the date would not be what is tested.
    ASSERT_TRUE(engine::File::WriteAllText(path, sandbox::SignedLedgerText(*sandbox::ReadLedger(text), kAccountKey)));
    Launch();
    EXPECT_TRUE(Owns("com.stuntline.removeads"));
    EXPECT_FALSE(engine::File::Exists(path + ".unreadable"));
}

TEST_F(SandboxStoreRun, UnreadableLedgerIsKeptAsideNotWrittenOver) {
    const std::string path = sandbox::StoreLedgerFile(dataDir());
    const std::string weekly = R"("productId": "com.stuntline.vip.gold.weekly", "purchaseToken": "t", "autoRenewing": true)";
    // Each text fails in its own way: broken JSON, a purchase time too late, one too early, and a
    // good purchase time with an impossible cancellation. The large numbers do fit in 64 bits; it
    // is the step to 100 ns units, 10,000 times larger, that does not.
    const std::string damaged[] = {
        "{\"purchases\": [oops",
        // Times no calendar holds, either side of it: converting them would overflow.
        R"({"purchases": [{"productId": "com.stuntline.removeads", "purchaseToken": "t", "purchaseTime": 9223372036854775807}]})",
        R"({"purchases": [{)" + weekly + R"(, "purchaseTime": -9000000000000000000}]})",
        R"({"purchases": [{)" + weekly + R"(, "purchaseTime": 1766448000000, "cancelledAt": 9000000000000000000}]})",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        // All rows share one data folder. Without this, the copy set aside for the previous row
        // could be mistaken for this row's, and the purchase made in that row would still be in
        // the ledger.
        engine::File::Delete(path);
        engine::File::Delete(path + ".unreadable");
        ASSERT_TRUE(engine::File::WriteAllText(path, text));
        Launch();
        EXPECT_EQ(listener_->events, std::vector<std::string>{"initialized 3"});
        EXPECT_FALSE(Owns("com.stuntline.vip.gold.weekly"));
        EXPECT_EQ(engine::File::ReadAllText(path + ".unreadable").value_or(""), text);
        Buy("com.stuntline.removeads");
        // Nothing was taken over from the damaged text, so the new purchase is the single entry.
        EXPECT_EQ(store_->Ledger().find("purchases")->asArray().size(), 1u);
    }
}

// One altered entry costs the whole ledger: each edit below touches a single entry or adds one,
// yet neither product is owned afterwards.
TEST_F(SandboxStoreRun, ALedgerChangedOutsideTheStoreIsRefusedWithOneLineAndGrantsNothing) {
    Launch();
    Buy("com.stuntline.removeads");
    Buy("com.stuntline.vip.gold.weekly");
    const std::string path = store_->LedgerFile();
    const std::string genuine = engine::File::ReadAllText(path).value_or("");
    // Shows that the store does write checks. Without them the edited ledgers below would prove
    // nothing.
    ASSERT_NE(genuine.find("\"check\""), std::string::npos);
    // The same ledger read back by a later launch is the player's.
    Launch();
    EXPECT_TRUE(Owns("com.stuntline.removeads"));

    auto edited = [&](const std::function<void(engine::JsonValue&)>& edit) {
        // Each edit starts from a new parse of the genuine text, so no case carries the change of
        // another.
        engine::JsonValue ledger = *engine::JsonValue::Parse(genuine);
        edit(ledger);
        return ledger.Dump(2);
    };
    // Returns a reference into the ledger passed in, so edits land in that ledger. If the key is
    // absent an empty array is added, which keeps the reference valid.
    auto purchases = [](engine::JsonValue& ledger) -> engine::JsonValue::Array& {
        for (auto& [key, value] : ledger.object())
            if (key == "purchases") return value.array();
        return ledger.set("purchases", engine::JsonValue::MakeArray()).array();
    };
    // Entries stand in the order they were bought: 0 is the removeads product and 1 the weekly
    // subscription.
    auto entry = [&](engine::JsonValue& ledger, std::size_t i) -> engine::JsonValue& { return purchases(ledger).at(i); };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        // A later purchase time would stretch the subscription.
        {"a time moved", edited([&](engine::JsonValue& l) { entry(l, 1).set("purchaseTime", std::int64_t{4'102'444'800'000}); })},
        // A copied entry, renamed and left unprocessed, would be reported as a fresh purchase.
        {"an entry added", edited([&](engine::JsonValue& l) {
             // Copied by value, so adding to the array below can't disturb it. The copy keeps the
             // check made for the original product, which no longer matches once the id is
             // changed.
             engine::JsonValue copy = entry(l, 0);
             copy.set("productId", "com.stuntline.cash1");
             copy.set("processed", false);
             purchases(l).push_back(std::move(copy));
         })},
        {"a check removed", edited([&](engine::JsonValue& l) { entry(l, 0).set("check", ""); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::File::Delete(path + ".refused");
        ASSERT_TRUE(engine::File::WriteAllText(path, c.text));
        // The log is emptied so that the count of one refusal belongs to this case alone.
        engine::LogBook::Clear();
        Launch();
        EXPECT_EQ(listener_->events, std::vector<std::string>{"initialized 3"});  // nothing reported as bought
        EXPECT_FALSE(Owns("com.stuntline.removeads"));
        EXPECT_FALSE(Owns("com.stuntline.vip.gold.weekly"));
        EXPECT_EQ(engine::LogBook::Count("was changed outside the store"), 1);
        // Kept aside as it was, not written over; the account starts again.
        EXPECT_EQ(engine::File::ReadAllText(path + ".refused").value_or(""), c.text);
        Buy("com.stuntline.removeads");
        EXPECT_EQ(store_->Ledger().find("purchases")->asArray().size(), 1u);
    }
}

// The name is the cloud folder's without its ".cloud" ending, or the data folder's when no cloud
// folder is given, followed by ".store.json". A trailing slash is dropped first, otherwise the
// file would land inside the data folder. With both folders given, the cloud folder decides:
// "/mnt/account/cloud" gives "/mnt/account/cloud.store.json".
TEST(SandboxStoreLedgerFile, BesideTheCloudFolderOutsideTheDataFolder) {
    EXPECT_EQ(sandbox::StoreLedgerFile("/home/me/stuntline"), "/home/me/stuntline.store.json");
    EXPECT_EQ(sandbox::StoreLedgerFile("/home/me/stuntline/"), "/home/me/stuntline.store.json");
    EXPECT_EQ(sandbox::StoreLedgerFile("/home/me/stuntline", "/home/me/stuntline.cloud"), "/home/me/stuntline.store.json");
    EXPECT_EQ(sandbox::StoreLedgerFile("/home/me/stuntline", "/mnt/account/cloud"), "/mnt/account/cloud.store.json");
}

}  // namespace
