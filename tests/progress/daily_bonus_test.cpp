/*
 * Runs the bonus manager and a menu against a fixed clock and checks what the stored day and time
 * lead to. BuildBonusScene writes the preferences before it creates the objects that read them.
 * The tests then judge the outcome by the manager's fields, the preferences left behind and the
 * objects GameObject::Find returns. A shown popup and the menu's intro exclude each other, so each
 * case checks both sides of that choice.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "menus/menu.h"
#include "platform/datetime.h"
#include "platform/object.h"
#include "platform/prefs.h"
#include "platform/tween.h"
#include "progress/daily_bonus_manager.h"
#include "progress/pref_keys.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {

const DateTime kNow = *DateTime::Make(2024, 3, 10, 12, 0, 0);

// What is stored before the menu opens: the last bonus day and the text of the last bonus time.
struct Stored {
    std::optional<int> day;
    std::optional<std::string> time;
};

// The bonus manager (first, so it decides before the menu wakes) and a menu with just a title,
// whose scale-from tween shows that the intro ran.
void BuildBonusScene(const Stored& stored) {
    // An unset optional writes no key, which keeps "nothing stored" apart from the case that
    // stores an empty time.
    if (stored.day) PlayerPrefs::SetInt(PrefKeys::CurrentDay, *stored.day);
    if (stored.time) PlayerPrefs::SetString(PrefKeys::CurrentTime, *stored.time);
    auto* bonus = GameObject::Create("DailyBonus")->AddComponent<DailyBonusManager>();
    GameObject* popup = GameObject::Create("DailyBonusPopup");
    popup->SetActive(false);
    bonus->dailyBonusPopup = popup;
    for (int i = 0; i < DailyBonusManager::ClaimButtonCount; ++i) {
        // Names count from 1 and the array from 0, so Claim1 sits in claimButtons[0]. Popup and
        // buttons start inactive, so whatever a test finds later was switched on by the manager.
        GameObject* button = GameObject::Create("Claim" + std::to_string(i + 1), popup->transform());
        button->SetActive(false);
        bonus->claimButtons[static_cast<std::size_t>(i)] = button;
    }
    bonus->LanguageChangeBtn = GameObject::Create("LanguageButton");
    auto* menu = GameObject::Create("MenuController")->AddComponent<Menu>();
    menu->title = GameObject::Create("Title");
}

// Relies on Find passing over inactive objects, so the result lists the buttons that are showing.
std::vector<int> ShownClaimButtons() {
    std::vector<int> shown;
    for (int i = 1; i <= DailyBonusManager::ClaimButtonCount; ++i)
        if (GameObject::Find("Claim" + std::to_string(i))) shown.push_back(i);
    return shown;
}

bool IntroRunning() { return Tween::Count(GameObject::Find("Title")) > 0; }

struct BonusCase {
    const char* name;
    Stored stored;
    bool popup;
    int offeredDay;         // the manager's day when the popup opens (0: no popup)
    // Differs from offeredDay past the seventh day: day 10 drops to 7 here, while storedDay stays
    // 10.
    int dayAfterHighlight;  // and once its claim button is shown
    int shownButton;        // 1 to 7; 0 for none
    std::optional<int> storedDay;
};

// The fraction gives the case just short of a day: 23 + 59/60 hours is 86340 seconds, one minute
// under 86400.
std::string HoursBefore(double hours) { return kNow.AddSeconds(-hours * 3600).ToString(); }

using DailyBonus = RunTest;

TEST_F(DailyBonus, OverTime) {
    const std::vector<BonusCase> cases = {
        {"first start", {}, true, 1, 1, 1, 1},
        {"23 h 59 min later", {1, HoursBefore(23 + 59.0 / 60)}, false, 0, 0, 0, 1},
        {"24 h later", {1, HoursBefore(24)}, true, 2, 2, 2, 2},
        {"a week later: the next day of the ladder", {3, HoursBefore(24 * 7)}, true, 4, 4, 4, 4},
        {"day 9 stored: day 10 offered on the seventh button", {9, HoursBefore(30)}, true, 10, 7, 7, 10},
        {"clock set back before the last bonus", {2, kNow.AddDays(3).ToString()}, false, 0, 0, 0, 2},
        {"unreadable stored time counts as none", {4, std::string("10/03/2024 12:00:00 PM")}, true, 5, 5, 5, 5},
        {"empty stored time counts as none", {4, std::string()}, true, 5, 5, 5, 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.clock = kNow;
        // A folder of its own for each case, so what one case stores is not found by the next.
        options.dataDir = dataDir() + "/case" + std::to_string(n++);
        const Stored stored = c.stored;
        StartRun([stored] { BuildBonusScene(stored); }, options);
        DailyBonusManager& bonus = *DailyBonusManager::obj;

        EXPECT_EQ(bonus.dailyBonusON, c.popup);
        EXPECT_EQ(GameObject::Find("DailyBonusPopup") != nullptr, c.popup);
        EXPECT_EQ(GameObject::Find("LanguageButton") == nullptr, c.popup);
        EXPECT_EQ(IntroRunning(), !c.popup);
        if (c.storedDay) {
            EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::CurrentDay), *c.storedDay);
        } else {
            EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::CurrentDay));
        }
        if (c.popup) {
            EXPECT_EQ(bonus.day, c.offeredDay);
            EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::CurrentTime), kNow.ToString());
        } else {
            // No popup means the stored time stays as it was. A row without a popup has to store a
            // time, because it is dereferenced here.
            EXPECT_EQ(PlayerPrefs::GetString(PrefKeys::CurrentTime), *c.stored.time);
        }

        // The day's claim button lights up half a second later.
        Frames(25, 0.01);
        EXPECT_TRUE(ShownClaimButtons().empty());
        // Together with the 25 frames above this makes 0.55 s, just past the half second; the
        // check before it ran at 0.25 s.
        Frames(30, 0.01);
        EXPECT_EQ(ShownClaimButtons(), c.shownButton ? std::vector<int>{c.shownButton} : std::vector<int>{});
        if (c.popup) {
            EXPECT_EQ(bonus.day, c.dayAfterHighlight);
        }
    }
}

TEST_F(DailyBonus, PopupLeftUnclaimedStillUsesUpTheDay) {
    RunOptions options;
    options.clock = kNow;
    StartRun([] { BuildBonusScene({}); }, options);
    EXPECT_TRUE(DailyBonusManager::obj->dailyBonusON);
    // The menu opens again an hour later without a claim: no second popup that day.
    SceneManager::LoadScene("Test");
    // The clock moves before the frame runs, so the new manager decides at 13:00. Showing the
    // popup had already stored day 1 and the time 12:00, and one hour is short of the 24 needed.
    DeviceClock::Advance(3600);
    Frames(1);
    EXPECT_FALSE(DailyBonusManager::obj->dailyBonusON);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::CurrentDay), 1);
}

}  // namespace
