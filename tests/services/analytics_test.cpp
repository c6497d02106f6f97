// The analytics fan-out as it lands in the service event log: the four back-ends in order,
// the level forms, the Facebook client's initialised state, back-ends that fail, are offline or
// are missing, and purchases (whose receipts never reach the log).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hub_fixture.h"

namespace {

using hub_test::HubTest;
using Page = AnalyticsHandler_Quorin::Page;

// "backend event {details} status", in the order the game made the events.
std::vector<std::string> Summaries(std::vector<engine::JsonValue> lines) {
    // Log lines are put back in the order of their seq numbers before they are summarised, so the
    // comparisons don't depend on where a back-end's line landed in the file. The vector is taken
    // by value, so the caller's copy keeps its order. Each line must carry seq, backend, event and
    // status, because those lookups are dereferenced unchecked.
    std::stable_sort(lines.begin(), lines.end(), [](const engine::JsonValue& a, const engine::JsonValue& b) {
        return a.find("seq")->asInt() < b.find("seq")->asInt();
    });
    std::vector<std::string> out;
    for (const auto& l : lines) {
        std::string s = l.find("backend")->asString() + " " + l.find("event")->asString();
        // These four fields are optional: a missing one is left out, and the present ones follow
        // in this fixed order. Dump keeps the JSON type visible, so a text level reads "7", an
        // integer 7 and a floating value 7.0.
        for (const char* key : {"attributes", "parameters", "value", "valueToSum"})
            if (const auto* v = l.find(key)) s += " " + std::string(key) + "=" + v->Dump();
        s += " " + l.find("status")->asString();
        out.push_back(s);
    }
    return out;
}

class AnalyticsTest : public HubTest {
protected:
    // The log without the push service's start-up lines.
    std::vector<engine::JsonValue> AnalyticsLines() {
        std::vector<engine::JsonValue> lines;
        // Push lines are dropped by back-end name, so expected lists and line counts in the tests
        // cover analytics alone.
        for (auto& l : EventLog())
            if (l.find("backend")->asString() != "push") lines.push_back(l);
        return lines;
    }
};

// Covers the three ways to report: a page, a page with a level, and a free event name. Without a
// level, crash-reports gets the filler attribute Reached and game-analytics has no value. Level 7
// arrives as text in the attributes, as an integer in the parameters and as 7.0 in value.
TEST_F(AnalyticsTest, EveryPageReportGoesToTheFourBackEndsInOrder) {
    // Without this the client counts as not initialised and the facebook-app-events lines would be
    // absent, as the first case of BackEndBehaviourFromTheProfile expects.
    profile_.analytics.facebookInitialized = true;
    Boot();
    PluginManager::Instance->SetReachedPage(Page::Level_Completed);
    PluginManager::Instance->SetReachedPage(Page::Level_Failed, 7);
    PluginManager::Instance->SetReachedPage("Star_Rating");
    const std::vector<std::string> expected = {
        R"(crash-reports Level_Completed attributes={"Reached":"Reached"} sent)",
        R"(facebook-app-events Level_Completed parameters={} valueToSum=1.0 sent)",
        R"(engine-analytics Level_Completed parameters={} sent)",
        R"(game-analytics Level_Completed sent)",
        R"(crash-reports Level_Failed attributes={"Level_Failed":"7"} sent)",
        R"(facebook-app-events Level_Failed parameters={"Level_Failed":7} valueToSum=1.0 sent)",
        R"(engine-analytics Level_Failed parameters={"Level_Failed":7} sent)",
        R"(game-analytics Level_Failed value=7.0 sent)",
        R"(crash-reports Star_Rating attributes={"Reached":"Reached"} sent)",
        R"(facebook-app-events Star_Rating parameters={} valueToSum=1.0 sent)",
        R"(engine-analytics Star_Rating parameters={} sent)",
        R"(game-analytics Star_Rating sent)",
    };
    // Comparing whole vectors checks the order and also that no extra line was written: three
    // reports times four back-ends make twelve.
    EXPECT_EQ(Summaries(AnalyticsLines()), expected);
}

TEST_F(AnalyticsTest, PageNamesAreTheEnumerationNames) {
    Boot();
    // None is reported like the other pages. A page added here needs its name in the expected list
    // below too.
    const Page pages[] = {Page::Menu_Page,      Page::Game_Page,        Page::Level_Completed,
                          Page::Level_Failed,   Page::Pause_To_Home,    Page::Revive_Clicked,
                          Page::Revive_Success, Page::QuorinAd_Clicked, Page::None};
    for (Page p : pages) PluginManager::Instance->SetReachedPage(p);
    std::vector<std::string> names;
    // One back-end is enough here: each report gives one game-analytics line, while counting the
    // others as well would repeat the names.
    for (const auto& line : EventLog())
        if (line.find("backend")->asString() == "game-analytics") names.push_back(line.find("event")->asString());
    // Only the set of names matters in this test, so they are sorted; the expected list therefore
    // has to be kept in alphabetical order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"Game_Page",     "Level_Completed",  "Level_Failed",   "Menu_Page",     "None",
                                         "Pause_To_Home", "QuorinAd_Clicked", "Revive_Clicked", "Revive_Success"};
    EXPECT_EQ(names, expected);
}

TEST_F(AnalyticsTest, BackEndBehaviourFromTheProfile) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each changes
        // just the profile passed to it.
        void (*setUp)(sandbox::Profile&);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"facebook client not initialised: no app event",
         [](sandbox::Profile&) {},
         {R"(crash-reports Menu_Page attributes={"Reached":"Reached"} sent)", R"(engine-analytics Menu_Page parameters={} sent)",
          R"(game-analytics Menu_Page sent)"}},
        {"a failing back-end records the failed upload",
         [](sandbox::Profile& p) { p.analytics.gameAnalytics.failUploads = true; },
         {R"(crash-reports Menu_Page attributes={"Reached":"Reached"} sent)", R"(engine-analytics Menu_Page parameters={} sent)",
          R"(game-analytics Menu_Page failed)"}},
        {"a back-end missing from the build gets nothing",
         [](sandbox::Profile& p) {
             // With these two off and the Facebook client not initialised, one line out of the
             // usual four remains.
             p.analytics.crashReports.enabled = false;
             p.analytics.engineAnalytics.enabled = false;
         },
         {R"(game-analytics Menu_Page sent)"}},
        {"without network the events wait for a later upload",
         [](sandbox::Profile& p) {
             p.device.reachability = engine::NetworkReachability::NotReachable;
             // Switching off the other two narrows this case to game-analytics, whose status
             // becomes offline rather than failed.
             p.analytics.crashReports.enabled = p.analytics.engineAnalytics.enabled = false;
         },
         {R"(game-analytics Menu_Page offline)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: a new case, then its profile changes, then the boot that uses them.
        // The cases count on starting from a fresh profile; if failUploads from the second case
        // carried over, the third would see failed where it expects sent.
        NewCase();
        c.setUp(profile_);
        Boot();
        PluginManager::Instance->SetReachedPage(Page::Menu_Page);
        const auto lines = AnalyticsLines();
        EXPECT_EQ(Summaries(lines), c.expected);
        for (const auto& l : lines) {
            // A failed upload must also say why, so its error text may not be empty. Lines with
            // another status are not asked for an error field.
            if (l.find("status")->asString() == "failed") {
                EXPECT_FALSE(l.find("error")->asString().empty());
            }
        }
    }
}

TEST_F(AnalyticsTest, PurchasesAreTrackedWithoutWritingTheReceiptOut) {
    Boot();
    // The receipt is nested text: this JSON string goes into the payload's json member, and the
    // dumped payload goes into the receipt's Payload member. SECRET stands in both the token and
    // the signature, so one search at the end can find either.
    const std::string purchaseData =
        R"({"orderId":"GPA.1234-5678","packageName":"com.stuntline.game","productId":"unlock_all","purchaseToken":"tok-SECRET-123"})";
    engine::JsonValue payload = engine::JsonValue::MakeObject();
    payload.set("json", purchaseData);
    payload.set("signature", "SIG-SECRET-456");
    engine::JsonValue receipt = engine::JsonValue::MakeObject();
    receipt.set("Store", "GooglePlay");
    receipt.set("TransactionID", "GPA.1234-5678");
    receipt.set("Payload", payload.Dump());
    AnalyticsHandler_Quorin::Instance->TrackPurchase({"unlock_all", 4.99, "EUR", "NonConsumable", receipt.Dump()});

    const auto lines = AnalyticsLines();
    // A purchase gives two lines under this profile, one from engine-analytics and one from
    // game-analytics; the loop accepts them in either order.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
        const std::string backend = l.find("backend")->asString();
        if (backend == "engine-analytics") {
            EXPECT_EQ(l.find("productId")->asString(), "unlock_all");
            EXPECT_DOUBLE_EQ(l.find("amount")->asDouble(), 4.99);
            EXPECT_EQ(l.find("currency")->asString(), "EUR");
        } else {
            EXPECT_EQ(backend, "game-analytics");
            EXPECT_EQ(l.find("amount")->asInt(), 4);  // whole units, fraction dropped
            EXPECT_EQ(l.find("itemType")->asString(), "NonConsumable");
            EXPECT_EQ(l.find("itemId")->asString(), "unlock_all");
            // The placeholder gives the length of the inner purchase text, not of the whole
            // receipt around it. The signature SIG-SECRET-456 has 14 characters.
            EXPECT_EQ(l.find("receipt")->asString(), "(withheld, " + std::to_string(purchaseData.size()) + " characters)");
            EXPECT_EQ(l.find("signature")->asString(), "(withheld, 14 characters)");
        }
    }
    // The raw file is searched rather than the parsed lines, so a leak in a field not checked
    // above, or in another back-end's line, would show as well.
    std::ifstream in(sandbox::ServiceEventLog::PathIn(dataDir()));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("SECRET"), std::string::npos) << text.str();
}

TEST_F(AnalyticsTest, AReceiptInAnotherShapeStillTracksThePurchase) {
    profile_.push.enabled = false;
    Boot();
    // Two odd inputs at once: a receipt that isn't JSON, and a price far beyond the range of a
    // 32-bit integer.
    AnalyticsHandler_Quorin::Instance->TrackPurchase({"coins_1", 1e12, "USD", "Consumable", "not a receipt"});
    const auto lines = AnalyticsLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
        if (l.find("backend")->asString() == "game-analytics") {
            // An unreadable receipt is logged as empty text, not echoed.
            EXPECT_EQ(l.find("receipt")->asString(), "");
            // The amount stops at the largest 32-bit integer, 2147483647, instead of overflowing
            // when 1e12 is converted.
            EXPECT_EQ(l.find("amount")->asInt(), 2147483647);
        }
    }
}

}  // namespace
