// Mission mode: the task picker, start marker, briefing, countdown, thief car, the mission
// continue button and the themes it cycles through.
#include <string>

#include "level/mission_tasks.h"
#include "menus/level_theme.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "progress/pref_keys.h"
#include "result_page_test.h"

namespace {

using namespace engine;
using namespace result_test;
using level_test::Named;
using level_test::Shown;

const char* const kMission = "GRGame_TaskMode";

// Theme 2 with task 0 gives "2.0". Every per-task object carries this suffix in its name, which is
// how the tests find the pieces of the picked task.
std::string Id(int theme, int task) { return std::to_string(theme) + "." + std::to_string(task); }

// Four themes, each with its scenery, sky, ambient colour and a task set of `tasks` tasks. Every
// task has its start marker at (20, 1, 0), its thief car at (40, 1, 0), a briefing and a countdown.
void BuildMission(int tasks) {
    // This runs as the layout's extra step, after the rest of the level is built, so the starter
    // and the pause button can already be found by name.
    auto* starter = Named("RVehicleStarter")->GetComponent<RVehicleStarter>();
    // The drivable body's collider object carries the player tag too (the start markers look at it).
    for (Prefab& model : starter->vehicleprefabs) {
        // The old build function is copied first and captured by value. Calling model.build inside
        // the new one would call itself without end, and a captured reference to model would
        // outlive the loop.
        auto build = model.build;
        model.build = [build](GameObject& root) {
            build(root);
            root.transform()->Find("Chassis")->gameObject()->SetTag("Player");
        };
    }
    GameObject* nextButton = GameObject::Create("MissionNextBtn", Named("LCPage")->transform());
    auto* next = nextButton->AddComponent<OnlyTaskComplete>();
    nextButton->AddComponent<Button>()->onClick.AddListener([next] { next->OnNextClick(); });

    // The zone lies far from every spot these tests drive to, so it does not interfere with them.
    GameObject* zone = LevelBuilder::TriggerBox("CamDistanceZone", {-100, 1, -100}, {4, 4, 4});
    zone->AddComponent<Exitttt>()->Cameee = Named("CarCamera");

    // The map starts hidden because reaching a start marker is what shows it.
    GameObject* map = GameObject::Create("MapCanvas");
    GameObject::Create("MiniMapCam", map->transform())->AddComponent<MiniMapController>();
    map->SetActive(false);

    auto* themes = GameObject::Create("Themes")->AddComponent<AmbiColor>();
    // Scenery, sky, colour and task set are appended once per pass, so one index picks the
    // matching entry from all four lists. Adding to one list alone would shift the themes against
    // each other.
    for (int t = 0; t < 4; ++t) {
        GameObject* scenery = GameObject::Create("Theme " + std::to_string(t));
        scenery->SetActive(false);
        themes->Thems.push_back(scenery);
        themes->GiveSkyboxes.push_back(std::make_shared<Material>("Sky " + std::to_string(t)));
        // The red part tells the themes apart: theme 0 has 0.1 and theme 3 has 0.4, which the
        // continue test checks.
        themes->Givecolours.push_back(Color{0.1f * static_cast<float>(t + 1), 0.2f, 0.3f, 1});
        GameObject* set = GameObject::Create("TaskSet " + std::to_string(t));
        auto* picker = set->AddComponent<TasksOn>();
        for (int k = 0; k < tasks; ++k) {
            const std::string id = Id(t, k);
            GameObject* task = GameObject::Create("Task " + id, set->transform());
            // The position in this list is the task number, so tasks must be added in the order of
            // their ids.
            picker->AllTasksInEachTheme.push_back(task);

            GameObject* timerCanvas = GameObject::Create("TimerCanvas " + id, task->transform());
            GameObject* timerText = GameObject::Create("TimerText " + id, timerCanvas->transform());
            timerText->AddComponent<Text>();
            timerText->AddComponent<Timer>();
            // The countdown sits under this canvas, so keeping the canvas off holds the clock
            // until the briefing's OK button shows it.
            timerCanvas->SetActive(false);

            GameObject* briefing = GameObject::Create("Briefing " + id, task->transform());
            auto* popup = briefing->AddComponent<TaskPopUpHandler>();
            popup->TimerCanvas = timerCanvas;
            popup->PauseButt = Named("PauseBtn");
            popup->TaskPopUpDescriptions = GameObject::Create("BriefingText " + id, briefing->transform())->AddComponent<Text>();
            GameObject::Create("TaskOkBtn", briefing->transform())->AddComponent<Button>()->onClick.AddListener([popup] {
                popup->Okclick();
            });
            briefing->SetActive(false);

            GameObject* marker = LevelBuilder::TriggerBox("Marker " + id, {20, 1, 0}, {4, 3, 4});
            marker->transform()->SetParent(task->transform());
            auto* trigger = marker->AddComponent<TaskTrigger>();
            trigger->MapCanvas = map;
            trigger->TaskBg = briefing;

            GameObject* thiefCar = LevelBuilder::TriggerBox("ThiefCar " + id, {40, 1, 0}, {4, 3, 5});
            thiefCar->transform()->SetParent(task->transform());
            auto* blast = thiefCar->AddComponent<ThiefCarBlast>();
            blast->CarBlastParticle = GameObject::Create("Blast " + id, thiefCar->transform());
            blast->CarBlastParticle->SetActive(false);
            blast->CarBody = GameObject::Create("ThiefBody " + id, thiefCar->transform());
            blast->CarBody->AddComponent<Renderer>()->SetMaterial(std::make_shared<Material>("Thief paint"));
            blast->NewMaterial = std::make_shared<Material>("Burnt");
            // Tasks and their sets all start hidden. What is visible later was therefore shown by
            // the theme and task choice and not left over from building.
            task->SetActive(false);
        }
        set->SetActive(false);
        themes->ThemTasks.push_back(set);
    }
}

class MissionTest : public ResultTest {
protected:
    void OpenMission(int tasks = 1, bool bare = false, std::function<void()> before = {}) {
        level_test::LevelLayout layout;
        layout.extra = [tasks] { BuildMission(tasks); };
        Open(kMission, layout, bare, std::move(before));
        Frames(1);  // the shown task set picks its task
    }
    // Names the running task from the saved theme and the picked number, so it holds only once the
    // shown set has picked, which OpenMission waits for.
    std::string Task() { return Id(PlayerPrefs::GetInt(PrefKeys::LevelNo), TasksOn::TaskNum); }
    // Needs a vehicle that has been entered and has had a frame to start, because obj is
    // dereferenced without a check.
    Transform* Vehicle() { return EnterExitCar::obj->transform(); }
    void DriveTo(Vector3 where) {
        // The vehicle is placed, not driven, so nothing on the way is touched. The three frames
        // give the triggers time to notice the overlap.
        Vehicle()->SetPosition(where);
        Frames(3);
    }
    // Gets into "C1", drives into the start marker and takes the briefing.
    void StartTask() {
        // A failed ASSERT in here leaves only this helper, not the calling test, which then goes
        // on and reports further failures.
        Frames(2);
        ASSERT_TRUE(UI::PressButton("Drive"));
        Frames(2);
        DriveTo({20, 0, 0});
        // The briefing opens about 2.5 s after the marker is touched; the marker test below
        // brackets that delay from both sides.
        Seconds(2.6);
        ASSERT_TRUE(Shown("Briefing " + Task()));
        ASSERT_TRUE(UI::PressButton("TaskOkBtn"));
        // Parks the vehicle clear of both the marker and the thief car while the clock runs. The
        // three frames use up 0.05 s of the countdown.
        DriveTo({0, 0, -20});
    }
    std::string TimerText() { return Named("TimerText " + Task())->GetComponent<Text>()->text; }
    int Cash() { return PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAvailCash); }
};

TEST(MissionTimerFormat, MinutesAndNearestWholeSeconds) {
    // Minutes are split off before the seconds are rounded, so a text may read 60 seconds: 59.99
    // has 0 whole minutes and its 59.99 s round to 60, giving "00:60" and not "01:00". A time just
    // below zero still reads "00:00".
    const struct {
        float left;
        const char* text;
    } cases[] = {
        {61, "01:01"},    {61 - 1.0f / 60, "01:01"}, {60.4f, "01:00"}, {60, "01:00"}, {59.99f, "00:60"}, {59.5f, "00:60"},
        {59.4f, "00:59"}, {9.5f, "00:10"},           {0.4f, "00:00"},  {0, "00:00"},  {-0.3f, "00:00"},  {125.2f, "02:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(Timer::Format(c.left), c.text) << c.left;
}

// The countdown's text is written out again only when it changes: every frame it still reads as
// Format of the time left, also when the time left is set from outside.
TEST_F(MissionTest, TheCountdownTextIsAlwaysTheFormattedTimeLeft) {
    // A bare clock without a level is enough here, since Timer needs only the Text beside it.
    StartRun([] {
        GameObject* clock = GameObject::Create("Clock");
        clock->AddComponent<Text>();
        clock->AddComponent<Timer>()->TimeCount = 3;
    });
    auto* timer = Named("Clock")->GetComponent<Timer>();
    auto* text = Named("Clock")->GetComponent<Text>();
    // The time is set to 1 at frame 120 and runs out about 60 frames later, near frame 180, so the
    // limit of 200 only stops a clock that never ends.
    for (int frame = 0; frame < 200 && timer->Once; ++frame) {
        if (frame == 40) timer->TimeCount = 125.2f;  // more time, minutes and all
        // By now 125.2 has run down to about 124.5, which still reads "02:05", as does 125.3. The
        // time jumps while the text stays the same.
        if (frame == 80) timer->TimeCount = 125.3f;  // the same text again
        if (frame == 120) timer->TimeCount = 1;
        // About 0.83 s are left, which reads "00:01" both before and after this frame. Comparing
        // only the formatted time with the last one would leave the foreign text standing.
        if (frame == 130) text->text = "written over";
        Frames(1);
        // The frame in which the time runs out is left out of the comparison, because the clock
        // has then finished.
        if (!timer->Once) break;
        ASSERT_EQ(text->text, Timer::Format(timer->TimeCount)) << "frame " << frame;
    }
    EXPECT_FALSE(timer->Once) << "the time ran out";
}

TEST_F(MissionTest, TaskSetShowsOneTaskAtRandomAndItsBriefingText) {
    OpenMission(3);
    int shown = 0;
    for (int k = 0; k < 3; ++k) shown += Shown("Task " + Id(0, k)) ? 1 : 0;
    // The pick is random, so the test counts the visible tasks first and only then asks which one
    // it is.
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(Shown("Task " + Task()));
    EXPECT_FALSE(Shown("TaskSet 1"));

    StartTask();
    EXPECT_EQ(Named("BriefingText " + Task())->GetComponent<Text>()->text,
              TaskPopUpHandler::DefaultDescriptions[static_cast<std::size_t>(TasksOn::TaskNum.get())]);
}

TEST_F(MissionTest, MarkerArmsTheBriefingOnceAndTheOkButtonStartsTheCountdown) {
    OpenMission();
    Frames(2);
    ASSERT_TRUE(UI::PressButton("Drive"));
    Frames(2);
    ASSERT_TRUE(Shown("MobileControls"));
    ASSERT_TRUE(Shown("PauseBtn"));
    // An odd distance is set on purpose, so that the 6 found after the OK button must have been
    // put there by it.
    Named("CarCamera")->GetComponent<CameraRig>()->TPSDistance = 0.8f;

    DriveTo({20, 0, 0});
    EXPECT_TRUE(Shown("MapCanvas"));
    EXPECT_TRUE(LogBook::Contains("CanAssignTask"));
    EXPECT_TRUE(LogBook::Contains("0TaskNum"));
    // Switching the marker's collider off is what makes it work only once; the second visit below
    // relies on it.
    EXPECT_FALSE(Named("Marker 0.0")->GetComponent<BoxCollider>()->enabled());
    EXPECT_EQ(Named("MiniMapCam")->GetComponent<MiniMapController>()->target.get(), Vehicle());
    // With the three frames of DriveTo this is 2.45 s after arrival at the latest, just short of
    // the delay. The next 0.2 s carry it past.
    Seconds(2.4);
    EXPECT_FALSE(Shown("Briefing 0.0"));
    Seconds(0.2);
    EXPECT_TRUE(Shown("Briefing 0.0"));
    EXPECT_FALSE(Shown("MobileControls"));
    EXPECT_FALSE(Shown("PauseBtn"));

    ASSERT_TRUE(UI::PressButton("TaskOkBtn"));
    EXPECT_FALSE(Shown("Briefing 0.0"));
    EXPECT_TRUE(Shown("TimerCanvas 0.0"));
    EXPECT_TRUE(Shown("MobileControls"));
    EXPECT_TRUE(Shown("PauseBtn"));
    EXPECT_FLOAT_EQ(Named("CarCamera")->GetComponent<CameraRig>()->TPSDistance, 6);
    Frames(1);
    // One frame off 61 s leaves 60.98, which rounds to "01:01". Another 0.6 s leaves about 60.38,
    // which rounds down to "01:00".
    EXPECT_EQ(TimerText(), "01:01");
    Seconds(0.6);
    EXPECT_EQ(TimerText(), "01:00");

    // Out and back in: the marker is spent.
    LogBook::Clear();
    DriveTo({0, 0, -20});
    DriveTo({20, 0, 0});
    // Longer than the briefing's delay, so a marker that armed again would be seen.
    Seconds(3);
    EXPECT_FALSE(LogBook::Contains("CanAssignTask"));
    EXPECT_FALSE(Shown("Briefing 0.0"));
}

TEST_F(MissionTest, MarkerWhileTheFailPageShowsStaysArmed) {
    OpenMission();
    Frames(2);
    ASSERT_TRUE(UI::PressButton("Drive"));
    Frames(2);
    // The page is switched on directly, which gives the state of a lost level without waiting for
    // a time-out.
    Page()->LevelFailBg->SetActive(true);
    DriveTo({20, 0, 0});
    Seconds(3);
    EXPECT_FALSE(Shown("MapCanvas"));
    EXPECT_FALSE(Shown("Briefing 0.0"));
    EXPECT_TRUE(Named("Marker 0.0")->GetComponent<BoxCollider>()->enabled());

    Page()->LevelFailBg->SetActive(false);
    // The vehicle still stands in the marker, so it goes out and comes back to make a fresh entry
    // with the page gone.
    DriveTo({0, 0, -20});
    DriveTo({20, 0, 0});
    EXPECT_TRUE(Shown("MapCanvas"));
}

TEST_F(MissionTest, CatchBeforeTheCountdownEndsOpensTheResultPageAndNeverTheFailPage) {
    OpenMission();
    StartTask();
    Seconds(10);
    DriveTo({40, 0, 0});
    EXPECT_TRUE(Shown("Blast 0.0"));
    EXPECT_EQ(Named("ThiefBody 0.0")->GetComponent<Renderer>()->material()->name, "Burnt");
    // With the frames of DriveTo about 1.95 s have passed since the catch, just under the
    // two-second delay; the next 0.2 s go beyond it.
    Seconds(1.9);
    EXPECT_FALSE(Shown("LCPage"));
    Seconds(0.2);
    EXPECT_TRUE(Shown("LCPage"));
    EXPECT_EQ(Cash(), 800);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 1);

    // Ramming it again repeats the blast; the page still opened once.
    DriveTo({0, 0, -20});
    DriveTo({40, 0, 0});
    // Together with the ten seconds before the catch this runs past the end of the countdown. The
    // clock reaches zero, yet a mission already won must not turn into a lost one.
    Seconds(60);
    EXPECT_FALSE(Shown("LevelFailBg"));
    EXPECT_EQ(TimerText(), "00:00");
    EXPECT_EQ(Cash(), 800);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 1);
}

TEST_F(MissionTest, TimeOutOpensTheFailPageOnceAndSwitchesTheCountdownTextOff) {
    OpenMission();
    StartTask();
    // About 60.55 s are gone, still less than 61; one more second takes the clock past its end.
    Seconds(60.5);
    EXPECT_FALSE(Shown("LevelFailBg"));
    EXPECT_TRUE(Named("TimerText 0.0")->GetComponent<Text>()->enabled());
    Seconds(1);
    EXPECT_TRUE(Shown("LevelFailBg"));
    EXPECT_FALSE(Named("TimerText 0.0")->GetComponent<Text>()->enabled());
    Page()->LevelFailBg->SetActive(false);  // a second time-out would show it again
    Seconds(5);
    EXPECT_FALSE(Shown("LevelFailBg"));
    EXPECT_FALSE(Shown("LCPage"));
}

TEST_F(MissionTest, LateCatchStaysALostMission) {
    OpenMission();
    StartTask();
    // The catch comes at about 60.05 s and its page would be due two seconds later, but the clock
    // ends at 61 s. The three seconds below outlast both, so the catch has its chance to go wrong.
    Seconds(60);
    DriveTo({40, 0, 0});  // caught 1 s before the end: the countdown fails the level first
    Seconds(3);
    EXPECT_TRUE(Shown("LevelFailBg"));
    EXPECT_FALSE(Shown("LCPage"));
    EXPECT_EQ(Cash(), 0);
}

TEST_F(MissionTest, PauseHoldsTheCountdown) {
    OpenMission();
    StartTask();
    Seconds(1);
    const std::string before = TimerText();
    Page()->OnPauseClick();
    // Longer than the whole countdown, so a clock that kept running would have opened the fail
    // page.
    Seconds(70);
    EXPECT_EQ(TimerText(), before);
    EXPECT_FALSE(Shown("LevelFailBg"));
}

TEST_F(MissionTest, MissionContinueCyclesTheThemes) {
    OpenMission(1, true);
    // Starting from theme 0, the list passes the wrap from 3 back to 0 and goes one step further,
    // to show that the cycle carries on after it.
    const int expected[] = {1, 2, 3, 0, 1};
    for (int n : expected) {
        Page()->ShowLCPage();
        ASSERT_TRUE(UI::PressButton("MissionNextBtn"));
        // The new number is saved by the press itself, before any frame runs; the frames that
        // follow bring up the scene that reads it.
        EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LevelNo), n);
        Frames(3);
        SCOPED_TRACE(n);
        EXPECT_EQ(SceneManager::GetActiveScene().name, kMission);
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(Shown("Theme " + std::to_string(t)), t == n);
            EXPECT_EQ(Shown("TaskSet " + std::to_string(t)), t == n);
        }
        ASSERT_TRUE(RenderSettings::skybox());
        EXPECT_EQ(RenderSettings::skybox()->name, "Sky " + std::to_string(n));
        EXPECT_FLOAT_EQ(RenderSettings::ambientLight().r, 0.1f * static_cast<float>(n + 1));
        EXPECT_TRUE(Shown("Task " + Id(n, 0)));
    }
}

TEST_F(MissionTest, LevelNumberOutsideTheThemesChangesNothing) {
    // The themes are numbered 0 to 3, so 4 is the first number past the end. It must leave scenery
    // and sky alone, yet the continue button still leads back to 0.
    OpenMission(1, true, [] { PlayerPrefs::SetInt(PrefKeys::LevelNo, 4); });
    for (int t = 0; t < 4; ++t) EXPECT_FALSE(Shown("Theme " + std::to_string(t)));
    EXPECT_FALSE(RenderSettings::skybox());
    Page()->ShowLCPage();
    ASSERT_TRUE(UI::PressButton("MissionNextBtn"));
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LevelNo), 0);
}

TEST_F(MissionTest, DeveloperKeys) {
    OpenMission(1, true);
    // The fallback of -1 tells a saved 0 from a key that was never written; a plain read could not
    // show the difference.
    ASSERT_EQ(PlayerPrefs::GetInt(PrefKeys::LevelNo, -1), 0);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::Tutorial, -1), 0);
    InputInjector::Tap(KeyCode::Z);
    Frames(2);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::LevelNo), 1);
    InputInjector::Tap(KeyCode::Delete);
    Frames(2);
    // HasKey is asked because the key must be gone altogether, not merely set back to 0.
    EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::LevelNo));
    EXPECT_FALSE(PlayerPrefs::HasKey(PrefKeys::UnlockAll));
}

}  // namespace
