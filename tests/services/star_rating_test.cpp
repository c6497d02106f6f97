// The in-game star-rating popup: when it shows, how star taps add stars and pick the closing
// button, and what each closing button does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub_fixture.h"
#include "platform/ui.h"
#include "services/rate_pop_up.h"

namespace {

using engine::Button;
using engine::GameObject;
using hub_test::HubTest;

// A scene with the star panel (hidden) and the handler that may show it.
void BuildRateScene() {
    GameObject* panel = GameObject::Create("RatePopUp");
    auto* popup = panel->AddComponent<RatePopUp_Quorin>();
    for (int i = 0; i < 5; ++i) {
        // The stars are named 0 to 4, and the tests press and find them by these names, so star
        // number n is the button n - 1.
        GameObject* star = GameObject::Create(std::to_string(i), panel->transform());
        // Lit has to stay the first child of its star, because LitStars reads it with GetChild(0).
        GameObject::Create("Lit", star->transform())->SetActive(false);
        auto* rate = star->AddComponent<OnClickRate>();
        rate->button = star->AddComponent<Button>();
        popup->Stars.emplace_back(star);
    }
    GameObject* rateButton = GameObject::Create("RateButton", panel->transform());
    // The listener keeps a Ref and tests it before use, so a press after the popup is gone does
    // nothing instead of reaching a dead component.
    rateButton->AddComponent<Button>()->onClick.AddListener([popup = engine::Ref<RatePopUp_Quorin>(popup)] {
        if (popup) popup->RateButtonClicked(popup->gameObject());
    });
    GameObject* thanks = GameObject::Create("ThankYouButton", panel->transform());
    thanks->AddComponent<Button>()->onClick.AddListener([popup = engine::Ref<RatePopUp_Quorin>(popup)] {
        if (popup) popup->ThankYouButtonClicked(popup->gameObject());
    });
    // Both closing buttons start hidden; which one appears depends on the stars tapped.
    rateButton->SetActive(false);
    thanks->SetActive(false);
    popup->RateButton = rateButton;
    popup->ThankYouButton = thanks;
    panel->SetActive(false);
    GameObject::Create("RatePopHandler")->AddComponent<RatePopHandler>()->RatePopObj = panel;
}

class StarRatingTest : public HubTest {
protected:
    // Boots, enables the rate prompt at level 3 and opens the scene with the panel.
    void OpenRateScene(bool enabled = true, bool rated = false) {
        // The order matters: Boot comes first because Base() and Data() are changed on the running
        // game, and both changes must be in place before the scene loads, since the handler
        // decides at its start whether to show the panel.
        Boot();
        Base().RatePopUp.isEnabled = enabled;
        Data().isRated = rated;
        engine::SceneRegistry::Register("RateScene", 93, BuildRateScene);
        engine::SceneManager::LoadScene("RateScene");
        Frames(3);  // load, the handler's start shows the panel, the stars start
    }
    // FindAllByName also returns hidden objects, which this needs because the tests ask for the
    // panel while it is closed. The list must not be empty, so the scene has to be loaded first.
    GameObject* Panel() { return GameObject::FindAllByName("RatePopUp").front(); }
    // Counts the Lit children whose own active flag is set, each adding 0 or 1. The result of Find
    // is used unchecked and Find passes over hidden objects, so call this only while the panel is
    // open.
    int LitStars() {
        int lit = 0;
        for (int i = 0; i < 5; ++i)
            lit += GameObject::Find(std::to_string(i))->transform()->GetChild(0)->gameObject()->activeSelf();
        return lit;
    }
};

TEST_F(StarRatingTest, ThePanelShowsAtLevelThreeWhenDue) {
    struct Case {
        const char* name;
        bool enabled, rated, shows;
    };
    const Case cases[] = {
        {"enabled and unrated", true, false, true}, {"disabled", false, false, false}, {"already rated", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewCase();
        OpenRateScene(c.enabled, c.rated);
        EXPECT_EQ(Panel()->activeSelf(), c.shows);
    }
}

TEST_F(StarRatingTest, StarTapsOnlyAddStarsAndPickTheClosingButton) {
    struct Case {
        std::vector<int> taps;  // star numbers, 1 to 5
        int stars;
        bool rateButton;  // otherwise the thank-you button
    };
    // The count is the highest star tapped so far, not the last one or the number of taps: 5 then
    // 2 stays 5, 1 then 1 stays 1, and 3 then 4 rises to 4.
    const Case cases[] = {
        {{5, 2}, 5, true},                      // fewer stars afterwards change nothing
        {{3}, 3, false},    {{3, 4}, 4, true},  // four stars switch to the store button
        {{1, 1}, 1, false}, {{4, 3}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.taps));
        NewCase();
        OpenRateScene();
        ASSERT_TRUE(Panel()->activeSelf());
        for (int star : c.taps) ASSERT_TRUE(engine::UI::PressButton(std::to_string(star - 1)));
        EXPECT_EQ(RatePopUp_Quorin::Instance->selectedStars, c.stars);
        EXPECT_EQ(LitStars(), c.stars);
        // Find returns null for a hidden object, so this asks whether the button is showing.
        // Together with the next line it requires that exactly one of the two shows.
        EXPECT_EQ(GameObject::Find("RateButton") != nullptr, c.rateButton);
        EXPECT_EQ(GameObject::Find("ThankYouButton") != nullptr, !c.rateButton);
    }
}

TEST_F(StarRatingTest, ReopeningThePanelStartsFromNoStars) {
    OpenRateScene();
    // Button 3 is the fourth star, so the panel is closed with four stars lit.
    ASSERT_TRUE(engine::UI::PressButton("3"));
    Panel()->SetActive(false);
    Panel()->SetActive(true);
    EXPECT_EQ(RatePopUp_Quorin::Instance->selectedStars, 0);
    EXPECT_EQ(LitStars(), 0);
    // Button 1 is the second star. Had the old count of four survived, this tap would change
    // nothing, as taps never lower the count.
    ASSERT_TRUE(engine::UI::PressButton("1"));  // two stars now count again
    EXPECT_EQ(RatePopUp_Quorin::Instance->selectedStars, 2);
}

TEST_F(StarRatingTest, ClosingButtons) {
    struct Case {
        int star;
        const char* button;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {5, "RateButton", {"market://details?id=com.stuntline.game"}},
        {2, "ThankYouButton", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        NewCase();
        OpenRateScene();
        ASSERT_TRUE(engine::UI::PressButton(std::to_string(c.star - 1)));
        ASSERT_TRUE(engine::UI::PressButton(c.button));
        EXPECT_FALSE(Panel()->activeSelf());
        // Either button marks the game as rated, and a rated game no longer gets the panel, as the
        // first test shows. Only the five-star row may open the store address.
        EXPECT_TRUE(Data().isRated);
        EXPECT_EQ(Opened(), c.opened);
        int reports = 0;
        // The comparison adds 1 for a matching line. The result of find is used unchecked, so
        // every line in the event log must carry an event field.
        for (const auto& line : EventLog()) reports += line.find("event")->asString() == "Star_Rating";
        EXPECT_EQ(reports, 3);  // crash reports, engine analytics, game analytics
    }
}

}  // namespace
