// The subscription page: opened by the store start for players without a live subscription,
// its tiers and plan buttons, the plan choice and the purchase start; and the live rule of the
// store start as the clock moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/scenes/subscription_page.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "store_fixture.h"

namespace {

using engine::GameObject;
using engine::UI;
using store_test::StoreTest;

// Runs the subscription page against the store fixture and checks when it opens, what it shows and
// what it buys. The fixture class boots the store with a scene builder that puts the page under a
// new canvas, and the tests then reach the page through its global instance. From there they press
// buttons or call page methods, step frames where work needs time, and read back labels, active
// flags, the log and the store's state. The last test moves the fixture's clock before starting
// the store, because the page opens or stays closed by the subscription state found at that start.
void BuildPage() {
    GameObject* canvas = GameObject::Create("Canvas");
    content::BuildSubscriptionPage(canvas->transform(), canvas->transform());
}

class SubscriptionPageTest : public StoreTest {
protected:
    void BootWithPage(bool startStore = true) { BootStore(startStore, BuildPage); }
    // Dereferences the global instance, so a scene holding the page must have been loaded first.
    // The helpers below all go through here and share that precondition.
    SubscriptionHandler& Page() { return *SubscriptionHandler::Instance; }
    bool PageShown() { return Page().SubscriptionPage && Page().SubscriptionPage->activeSelf(); }
    // The plan constants Weekly, Monthly and Yearly double as indices into the page's list, so
    // callers may pass either a constant or a loop counter from 0 to 2.
    engine::Transform* Plan(int i) { return Page().subscriptions[static_cast<std::size_t>(i)]->transform(); }
    std::string Description(int i) {
        return Plan(i)->Find("Selected/Description")->gameObject()->GetComponent<engine::Text>()->text;
    }
};

TEST_F(SubscriptionPageTest, OpensAtStoreStartForAPlayerWithoutALiveSubscription) {
    BootWithPage();
    ASSERT_TRUE(PageShown());
    EXPECT_EQ(Page().selectedPack(), SubscriptionHandler::GOLD);
    EXPECT_EQ(UI::TextOf("MembershipType"), "GOLD MEMBERSHIP");
    // Which plan is preselected is left open: any index from 0 to 2 passes, and the loop below
    // checks that the three plans agree with it.
    const int selected = Page().selectedIndex();
    ASSERT_GE(selected, 0);
    ASSERT_LE(selected, 2);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float expected = i == selected ? SubscriptionHandler::NewSelectedScale : 1.0f;
        EXPECT_FLOAT_EQ(Plan(i)->localScale().x, expected);
        // The two children swap places: child 0 is active on the unselected plans, child 1 only on
        // the selected one.
        EXPECT_EQ(Plan(i)->GetChild(0)->gameObject()->activeSelf(), i != selected);
        EXPECT_EQ(Plan(i)->GetChild(1)->gameObject()->activeSelf(), i == selected);
    }
    EXPECT_EQ(Description(SubscriptionHandler::Weekly), "FREE For 3 days $0.99 per Week, autorenewable");
    EXPECT_EQ(Description(SubscriptionHandler::Monthly), "FREE For 7 days $2.99 per Month, autorenewable");
    EXPECT_EQ(Description(SubscriptionHandler::Yearly), "FREE For 30 days $19.99 per Year, autorenewable");
    EXPECT_EQ(Plan(SubscriptionHandler::Yearly)->Find("Compact/Price")->gameObject()->GetComponent<engine::Text>()->text,
              "$19.99");
}

TEST_F(SubscriptionPageTest, AStoreStartWithoutAPageOpensTheOfferWhenTheMenuComesUp) {
    for (bool subscribed : {false, true}) {
        SCOPED_TRACE(subscribed);
        NewStoreCase();
        BootStore();  // the store starts in a scene without the page (the login scene)
        if (subscribed) {
            Buy(23, PluginManager::InAppPriceType::Subscription);
            // The purchase came after the store had started, so a new launch is needed for a store
            // start that finds the subscription.
            Relaunch();
        }
        EXPECT_EQ(Store().subscriptionOfferPending, !subscribed);
        engine::SceneRegistry::Register("MenuWithPage", 93, BuildPage);
        engine::SceneManager::LoadScene("MenuWithPage");
        Frames(3);
        // Must come before PageShown(), which dereferences this instance.
        ASSERT_TRUE(SubscriptionHandler::Instance);
        EXPECT_EQ(PageShown(), !subscribed);
        EXPECT_FALSE(Store().subscriptionOfferPending);
    }
}

TEST_F(SubscriptionPageTest, PricesNotDeliveredShowBuyAndLabelsKeepTheirText) {
    BootWithPage(false);  // the store never started
    // The store start is what opens the page for the player, and there is none here, so the test
    // opens it by hand.
    Page().ShowSubscriptionPage();
    EXPECT_EQ(Description(SubscriptionHandler::Weekly), "FREE For 3 days BUY per Week, autorenewable");
    EXPECT_EQ(Plan(SubscriptionHandler::Weekly)->Find("Compact/Price")->gameObject()->GetComponent<engine::Text>()->text, "BUY");
    // Starting a purchase without a started store buys nothing and still closes the page.
    Page().StartNow();
    EXPECT_FALSE(PageShown());
    EXPECT_FALSE(Page().VIPButton->activeSelf());
    EXPECT_EQ(PaymentSheets(), 0);
}

TEST_F(SubscriptionPageTest, TierTabsPlanChoiceAndStart) {
    BootWithPage();
    Page().SelectionFunction(SubscriptionHandler::Weekly);
    // Written as a number, not through NewSelectedScale, so a changed scale is noticed here.
    EXPECT_FLOAT_EQ(Plan(SubscriptionHandler::Weekly)->localScale().y, 1.150643f);
    EXPECT_FLOAT_EQ(Plan(SubscriptionHandler::Monthly)->localScale().y, 1.0f);
    EXPECT_FLOAT_EQ(Plan(SubscriptionHandler::Yearly)->localScale().y, 1.0f);

    Page().OnSubcriptionClicked(SubscriptionHandler::Yearly);
    ASSERT_TRUE(UI::PressButton("DiamondTab"));
    EXPECT_EQ(Page().selectedIndex(), SubscriptionHandler::Yearly);  // a tab keeps the plan
    EXPECT_EQ(UI::TextOf("MembershipType"), "DIAMOND MEMBERSHIP");
    EXPECT_EQ(UI::TextOf("BenefitCar1"), "C25");
    EXPECT_EQ(UI::TextOf("BenefitCar2"), "C27");
    ASSERT_TRUE(UI::PressButton("StartNowButton"));
    Frames(8);
    // The product is looked up through the page's own table, where entry 1 is the Diamond tier.
    // The literal id checked next pins that entry to the right product, which this lookup alone
    // could not show.
    EXPECT_EQ(engine::LogBook::Count(
                  "Purchasing product asychronously: '" +
                  Store().InAppProducts[static_cast<std::size_t>(Page().NewUISubscriptionBenifits[1].YearlyIndex)] + "'"),
              1);
    EXPECT_EQ(engine::LogBook::Count("Purchasing product asychronously: 'com.stuntline.vip.diamond.yearly'"), 1);
    EXPECT_FALSE(PageShown());
    EXPECT_FALSE(Page().VIPButton->activeSelf());
}

TEST_F(SubscriptionPageTest, TierWithOneVehicleNameLeavesTheSecondLabelEmpty) {
    BootWithPage();
    Page().NewUISubscriptionBenifits[0].carNames = {"C9"};
    // Old text is planted so that an empty label afterwards proves LoadData cleared it.
    engine::GameObject::Find("BenefitCar2")->GetComponent<engine::Text>()->text = "stale";
    Page().LoadData(SubscriptionHandler::GOLD);
    EXPECT_EQ(UI::TextOf("BenefitCar1"), "C9");
    EXPECT_EQ(UI::TextOf("BenefitCar2"), "");
    ASSERT_TRUE(UI::PressButton("SubscriptionCloseButton"));
    EXPECT_FALSE(PageShown());
    EXPECT_TRUE(Page().VIPButton->activeSelf());  // only a started purchase hides it
}

// Checks two separate results at launch: whether the subscription counts as live, and whether the
// store still returns its receipt. Cancelling on day 5 falls in the paid week from day 3 to day
// 10. A launch on day 8 still finds the receipt but is not live, so the page opens; by day 11 the
// receipt is gone too. Without a cancel, day 12 lies in the renewed week from 10 to 17 and is
// live.
TEST_F(SubscriptionPageTest, LiveRuleAtStoreStartFollowsTheClock) {
    const engine::DateTime bought = *engine::DateTime::Make(2026, 12, 1, 10, 0, 0);
    struct Case {
        const char* name;
        double cancelAfterDays;  // < 0: never cancelled
        double launchAfterDays;
        bool live;
        bool receipt;  // the store still returns it
    };
    // The Gold weekly plan: a 3-day free trial, then weeks from day 3 (ends of periods: 10, 17...).
    const Case cases[] = {
        {"in the free trial", -1, 1, true, true},
        {"paid period", -1, 12, true, true},
        {"cancelled in the paid period, not yet expired", 5, 8, false, true},
        {"cancelled, then expired", 5, 11, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewStoreCase();
        clock_ = bought;
        BootWithPage();
        Buy(23, PluginManager::InAppPriceType::Subscription);
        if (c.cancelAfterDays >= 0) {
            clock_ = bought.AddDays(c.cancelAfterDays);
            BootWithPage();
            // An assertion, because a refused cancel would leave a renewing subscription and make
            // the checks below meaningless.
            ASSERT_TRUE(Sandbox().CancelSubscription("com.stuntline.vip.gold.weekly"));
        }
        clock_ = bought.AddDays(c.launchAfterDays);
        BootWithPage();
        EXPECT_EQ(Store().isAnyOneSubscribed, c.live);
        EXPECT_EQ(PageShown(), !c.live);
        EXPECT_EQ(Store().subscriptions.count("com.stuntline.vip.gold.weekly"), c.receipt ? 1u : 0u);
    }
}

}  // namespace
