// The store handler and the purchase flow against the sandbox store: starting, price strings
// and labels, buying each kind of group, refusals, and what comes back at the next launch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/prefs.h"
#include "store/purchase_flow.h"
#include "store_fixture.h"

namespace {

using PriceType = PluginManager::InAppPriceType;
using store_test::StoreTest;

// Counts the log lines that announce a purchase of exactly this id. The closing quote is part of
// the text, so an id that is only the beginning of a longer one, such as an offer and its ".deal"
// variant, does not match. The wording must equal the logged message letter for letter.
int Purchasing(const std::string& id) { return engine::LogBook::Count("Purchasing product asychronously: '" + id + "'"); }

class PurchasingTest : public StoreTest {};

TEST_F(PurchasingTest, StartStoresEveryPriceUnderItsExactId) {
    // Profile changes must come before BootStore, which installs the sandbox services from the
    // profile.
    profile_.store.currency = "EUR";
    BootStore();
    EXPECT_TRUE(engine::LogBook::Contains("OnInitialized: PASS 22"));
    EXPECT_TRUE(Store().IsInitialized());
    EXPECT_EQ(Store().products.size(), 22u);  // the retired ids are not on the store
    // The price is stored as the store's formatted text under the product id, so the euro account
    // yields a decimal comma and a trailing sign.
    EXPECT_EQ(engine::PlayerPrefs::GetString("com.stuntline.cash1"), "0,99 €");
    EXPECT_EQ(engine::PlayerPrefs::GetString("com.stuntline.vip.gold.yearly"), "19,99 €");
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("com.stuntline.retired08"));
    // Keys are case-sensitive: the price sits under "cash1", and no second key in capitals may
    // appear.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("com.stuntline.CASH1"));
}

TEST_F(PurchasingTest, FailedStartIsLoggedAndLeavesLabelsAndButtonsAlone) {
    profile_.store.initFailure = "AppNotKnown";
    // StartStore asserts isIntialized in this case too, so a failed start must also set that flag;
    // the null controller below is what tells failure from success.
    BootStore();
    EXPECT_TRUE(engine::LogBook::Contains("OnInitializeFailed InitializationFailureReason:AppNotKnown"));
    EXPECT_EQ(Store().m_StoreController, nullptr);
    engine::Text label;
    label.text = "authored";
    PluginManager::Instance->SetProductText(2, &label, PriceType::Normal);
    EXPECT_EQ(label.text, "authored");
    // Without a controller the purchase ends quietly, with neither a payment sheet nor a toast.
    Buy(2);
    EXPECT_EQ(PaymentSheets(), 0);
    EXPECT_TRUE(Toasts().empty());
}

TEST_F(PurchasingTest, PurchaseRefusedOfflineEvenWithTheStoreStarted) {
    BootStore();
    // Set after the boot because BootStore itself switches the flag to true.
    PluginManager::isInternetAvailable = false;
    Buy(2);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"Internet Not Avaialable"});
    EXPECT_EQ(PaymentSheets(), 0);
}

// The label depends on the price type together with the number of variants in the group. For a
// subscriber, Normal_Subscription turns group 0 from $1.99 into $0.99; in group 1, with three
// variants, it gives $2.99 while DisCount gives $2.49.
TEST_F(PurchasingTest, PriceLabelsByPriceTypeAndVariantCount) {
    struct Case {
        const char* name;
        int position;
        PriceType type;
        bool subscriberPricing;
        const char* label;
    };
    // Groups: 0 has 2 variants, 1 has 3, 3 has 1, 8 is not on the store.
    const Case cases[] = {
        {"1 variant, Normal", 3, PriceType::Normal, false, "$1.99"},
        {"1 variant, DisCount shows the normal price", 3, PriceType::DisCount, false, "$1.99"},
        {"1 variant, Normal_Discount", 3, PriceType::Normal_Discount, false, "$1.99"},
        {"1 variant, Subscription", 3, PriceType::Subscription, false, "$1.99"},
        {"2 variants, Normal", 0, PriceType::Normal, false, "$1.99"},
        {"2 variants, DisCount", 0, PriceType::DisCount, false, "$0.99"},
        {"2 variants, Normal_Subscription, no subscriber", 0, PriceType::Normal_Subscription, false, "$1.99"},
        {"2 variants, Normal_Subscription, subscriber", 0, PriceType::Normal_Subscription, true, "$0.99"},
        {"2 variants, Normal_Discount", 0, PriceType::Normal_Discount, false, "authored"},
        {"2 variants, Subscription", 0, PriceType::Subscription, false, "$0.99"},
        {"3 variants, DisCount", 1, PriceType::DisCount, false, "$2.49"},
        {"3 variants, Normal_Subscription, subscriber", 1, PriceType::Normal_Subscription, true, "$2.99"},
        {"3 variants, Subscription", 1, PriceType::Subscription, false, "authored"},
        {"id the store did not return", 8, PriceType::Normal, false, "BUY"},
    };
    // One boot serves the whole table, since no case buys anything and each sets both subscriber
    // inputs afresh.
    BootStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data().IsSubscription50Purchased = c.subscriberPricing;
        Base().IncludeNonConsumableInSubscription = c.subscriberPricing;
        engine::Text label;
        // A label that still reads "authored" afterwards proves that the call left it alone, which
        // differs from the "BUY" shown for an id the store did not return.
        label.text = "authored";
        PluginManager::Instance->SetProductText(c.position, &label, c.type);
        EXPECT_EQ(label.text, c.label);
    }
    // Subscriber pricing needs the configuration's switch as well as a subscription.
    Data().IsSubscription50Purchased = true;
    Base().IncludeNonConsumableInSubscription = false;
    EXPECT_FALSE(PurchaseFlow::SubscriberPricing());
}

TEST_F(PurchasingTest, EachPriceTypeBuysItsVariant) {
    struct Case {
        const char* name;
        int position;
        PriceType type;
        const char* buys;  // "" when nothing is bought
    };
    // Buying is stricter than labelling: group 3 with DisCount shows the normal price in the label
    // test, yet buys nothing here.
    const Case cases[] = {
        {"cash pack, Normal", 2, PriceType::Normal, "com.stuntline.cash1"},
        {"discount offer with two variants", 7, PriceType::DisCount, "com.stuntline.unlockall.offer.deal"},
        {"unlock all with three variants, DisCount", 1, PriceType::DisCount, "com.stuntline.unlockall.sale"},
        {"one variant, DisCount buys nothing", 3, PriceType::DisCount, ""},
        {"subscription plan", 23, PriceType::Subscription, "com.stuntline.vip.gold.weekly"},
        {"subscription group, Normal buys nothing", 23, PriceType::Normal, ""},
        {"Normal_Discount buys nothing", 0, PriceType::Normal_Discount, ""},
        {"Normal_Subscription without a subscription", 2, PriceType::Normal_Subscription, "com.stuntline.cash1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data folder keeps earlier purchases out of the case. The last row, for example,
        // needs a player without a subscription, though an earlier row buys the Gold weekly plan.
        NewStoreCase();
        BootStore();
        // Payment sheets and purchase messages are counted in the log, so clearing it after the
        // boot limits both counts to this one purchase.
        engine::LogBook::Clear();
        Buy(c.position, c.type);
        // An empty id has the terminating zero as its first character, so the row expects 0
        // sheets; a filled one expects 1.
        EXPECT_EQ(PaymentSheets(), *c.buys ? 1 : 0);
        if (*c.buys) {
            // The sheet count alone would not show which variant of the group was sold.
            EXPECT_EQ(Purchasing(c.buys), 1);
        }
        // A plan bought gives its first daily benefit at once; nothing else is toasted.
        const bool plan = *c.buys && c.type == PriceType::Subscription;
        EXPECT_EQ(Toasts(),
                  plan ? std::vector<std::string>{"Subcription Benifit Given Successfully"} : std::vector<std::string>{});
    }
}

TEST_F(PurchasingTest, OwnedNonConsumableIsNotSoldTwice) {
    BootStore();
    Buy(0);
    // The receipt is the proof of ownership the rest of the test builds on, so its absence stops
    // the test here.
    ASSERT_TRUE(Store().products.at("com.stuntline.removeads")->hasReceipt);
    // Drops the first purchase's sheet from the count, so the 0 below belongs to the second
    // attempt alone.
    engine::LogBook::Clear();
    Buy(0);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"Already Purchased"});
    EXPECT_EQ(PaymentSheets(), 0);
    // Asked of the store directly, the store itself answers with a duplicate transaction.
    services_.native->ClearEvents();
    // This call goes past the hub's flow, which refused before any sheet. Here the sheet does
    // open, hence the count of 1, and the same toast follows from the store's answer.
    Store().PurchaseProduct("com.stuntline.removeads");
    // Buy runs these frames itself; a direct call has to wait for the delayed answer on its own.
    Frames(8);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"Already Purchased"});
    EXPECT_EQ(PaymentSheets(), 1);
}

TEST_F(PurchasingTest, CashPacksNeverToastAlreadyPurchased) {
    BootStore();
    // Position 2 is a cash pack, which can be bought again and again, so three rounds must give
    // three sheets.
    for (int i = 0; i < 3; ++i) Buy(2);
    EXPECT_EQ(PaymentSheets(), 3);
    EXPECT_TRUE(Toasts().empty());
}

TEST_F(PurchasingTest, OtherFailuresAreSilent) {
    // Holds one outcome for each of the three purchases below; keep its length in step with the
    // loop.
    profile_.store.purchaseScript = {"cancelled", "declined", "unavailable"};
    BootStore();
    for (int i = 0; i < 3; ++i) Buy(2);
    // Each attempt still reaches the payment sheet, so the silence checked next is about the
    // failure and not about a purchase that never began.
    EXPECT_EQ(PaymentSheets(), 3);
    EXPECT_TRUE(Toasts().empty());
    EXPECT_TRUE(engine::LogBook::Contains("PurchaseFailureReason: UserCancelled"));
}

TEST_F(PurchasingTest, UnknownIdIsOnlyLogged) {
    BootStore();
    // Asks the handler directly with an id that the started store does not list, so the lookup
    // itself has to refuse it.
    Store().PurchaseProduct("com.stuntline.retired08");
    EXPECT_TRUE(engine::LogBook::Contains(
        "BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase"));
    EXPECT_TRUE(Toasts().empty());
}

}  // namespace
