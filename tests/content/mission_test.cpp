// Missions in the authored mission level, played through the autopilot's hands: the catch before
// the countdown ends, the time-out, and the theme cycle of the mission continue button.
#include <string>

#include "level/level_complete.h"
#include "level/mission_tasks.h"
#include "platform/log.h"
#include "platform/render.h"
#include "progress/pref_keys.h"
#include "scene_fixture.h"

namespace {

using namespace engine;
using scenes_test::Named;
using scenes_test::SceneTest;
using scenes_test::Shown;

const char* const kThemes[] = {"Downtown", "Harbour", "Desert", "Night"};

app::Autopilot::Options Mission(bool chase = true) {
    app::Autopilot::Options o;
    o.plan = app::Autopilot::Plan::Mission;
    o.chase = chase;
    return o;
}

using MissionTest = SceneTest;

// Five missions in a row: each theme in turn, then the first again. Every catch comes before the
// countdown ends, and the countdown running out afterwards shows no fail page.
TEST_F(MissionTest, CaughtThievesOpenTheResultPageNeverTheFailPageAndContinueCyclesTheThemes) {
    Open("GRGame_TaskMode", 5);
    for (int mission = 0; mission < 5; ++mission) {
        const int theme = mission % 4;
        SCOPED_TRACE("mission " + std::to_string(mission));
        EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LevelNo), theme);
        app::Autopilot& pilot = Play(Mission(), 120);
        ASSERT_TRUE(pilot.summary().missionWon) << Transcript();

        // The stored level number's theme is the one on show.
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(Named(std::string("Theme_") + kThemes[t])->activeSelf(), t == theme) << kThemes[t];
            EXPECT_EQ(Named(std::string("Tasks_") + kThemes[t])->activeSelf(), t == theme) << kThemes[t];
        }
        ASSERT_TRUE(RenderSettings::skybox());
        EXPECT_EQ(RenderSettings::skybox()->name, std::string("Sky_") + kThemes[theme]);

        const int secondsLeft = std::stoi(pilot.summary().missionTimeLeft.substr(3));
        EXPECT_TRUE(pilot.summary().missionTimeLeft.rfind("00:", 0) == 0 || pilot.summary().missionTimeLeft.rfind("01:", 0) == 0);
        EXPECT_GT(secondsLeft + 60 * std::stoi(pilot.summary().missionTimeLeft.substr(0, 2)), 2);
        Seconds(64);  // the countdown runs out behind the result page
        EXPECT_EQ(UI::TextOf("TimerText"), "00:00");
        EXPECT_FALSE(Shown("FailPage"));
        EXPECT_TRUE(Shown("ResultPage"));

        ASSERT_TRUE(Press("NextButton"));
        Seconds(0.1);
        EXPECT_EQ(SceneManager::GetActiveScene().name, "GRGame_TaskMode");
        EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LevelNo), (theme + 1) % 4);
    }
    EXPECT_EQ(Printed("page FailPage shown"), 0);
    EXPECT_EQ(Printed("mission complete"), 5);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 5);
    // Both kinds of thief were out there.
    EXPECT_GE(Printed("chases the thief on foot"), 1);
    EXPECT_GE(Printed("chases the thief in his car"), 1);
}

TEST_F(MissionTest, AThiefLeftAloneRunsOutTheClockAndTheFailPageOpensOnce) {
    Open("GRGame_TaskMode", 2);
    app::Autopilot& pilot = Play(Mission(false), 120);
    ASSERT_TRUE(pilot.summary().completed) << Transcript();
    EXPECT_FALSE(pilot.summary().missionWon);
    EXPECT_TRUE(Shown("FailPage"));
    Seconds(5);
    EXPECT_EQ(Printed("page FailPage shown"), 1);
    EXPECT_EQ(Printed("page ResultPage shown"), 0);
    EXPECT_FALSE(Shown("ResultPage"));
    // The countdown stopped for good with its text switched off.
    GameObject* timer = GameObject::Find("TimerText");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->GetComponent<Timer>()->Once);
    EXPECT_FALSE(timer->GetComponent<Text>()->enabled());
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 0);
}

}  // namespace
