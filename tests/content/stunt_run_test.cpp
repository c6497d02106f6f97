// Stunt runs in the authored stunt levels, played through the autopilot's hands: the reward the
// ramp and fall-out contacts left, the result page, the completed-level counter, continue and home.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "level/level_complete.h"
#include "level/triggers.h"
#include "platform/camera_rig.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/replay.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "scene_fixture.h"

namespace {

using namespace engine;
using scenes_test::Named;
using scenes_test::SceneTest;
using scenes_test::Shown;

// The reward rules' contacts of the driven vehicle, in the order they came.
class ContactLog : public Component {
public:
    // Kept in contact order with repeats, because RewardLeftBy takes 20 off for each ramp entry
    // and stops at the first fall-out.
    std::vector<std::string> tags;
    // Solid collisions and trigger volumes feed the same list, so a tagged object counts whichever
    // way it reports the contact.
    void OnCollisionEnter(const Collision& c) override { Note(c.gameObject.get()); }
    void OnTriggerEnter(Collider& other) override { Note(other.gameObject()); }

private:
    void Note(GameObject* o) {
        // Objects with other tags, such as plain road, are dropped, so an empty list means that
        // neither ramp nor fall-out was touched.
        if (o && (o->CompareTag("Vuze") || o->CompareTag("FallOut"))) tags.push_back(o->tag());
    }
};

// What the contacts leave of the authored 800: 20 less per ramp contact while above 200; a fall-out
// draws 100, 150 or 200 (returned as 0: "one of those"), after which ramps change nothing.
int RewardLeftBy(const std::vector<std::string>& tags) {
    // Three ramp contacts leave 740. The thirtieth brings the reward down to 200, and from there
    // further ramps take nothing.
    int reward = 800;
    bool drawn = false;
    for (const std::string& tag : tags) {
        if (tag == "FallOut") drawn = true;
        else if (!drawn && reward > 200) reward -= 20;
    }
    // Zero is free to serve as the marker, since ramp contacts alone can't bring the reward below
    // 200.
    return drawn ? 0 : reward;
}

struct StuntCase {
    const char* scene;
    const char* vehicle;
    int takeoffKmh;  // 0: as the course's sign says
    float laneOffset;
    const char* expect;  // "clean", "fallout" or "ramps"
};

// The TEST_F cases below share this fixture with the parameterised test. They must pass their own
// StuntCase to RunOnce and not call GetParam, which has a value only inside TEST_P.
class StuntRunTest : public SceneTest, public ::testing::WithParamInterface<StuntCase> {
protected:
    // Not owned here: the component lives on the car's object. RunOnce clears the pointer before
    // each drive, so that a log from an earlier scene is not taken for the new one.
    ContactLog* log_ = nullptr;

    // One run with the contact log fitted to the drivable copy as soon as it exists.
    app::Autopilot& RunOnce(const StuntCase& r) {
        app::Autopilot::Options o;
        o.plan = app::Autopilot::Plan::StuntRun;
        o.vehicle = r.vehicle;
        o.takeoffKmh = r.takeoffKmh;
        o.laneOffset = r.laneOffset;
        log_ = nullptr;
        return Play(o, 120, [this] {
            // Runs after every frame. The first test stops a second log from being added; the
            // others wait until the rig exists and has a car to follow.
            if (log_ || !CameraRig::Instance || !CameraRig::Instance->playerCar) return;
            log_ = CameraRig::Instance->playerCar->gameObject()->AddComponent<ContactLog>();
        });
    }
};

// The contact log works out the reward separately from the game, and the page, the stored cash and
// the cash text must all agree with that figure.
TEST_P(StuntRunTest, TheResultPagePaysOnceWhatTheContactsLeftAndCountsTheLevel) {
    const StuntCase& r = GetParam();
    Open(r.scene);
    const int cashBefore = GameManager::GetAvailableCash();
    app::Autopilot& pilot = RunOnce(r);
    ASSERT_TRUE(pilot.summary().completed) << Transcript();
    // Still null if the camera rig never had a player car during the drive; the checks below
    // dereference it.
    ASSERT_NE(log_, nullptr);
    ASSERT_EQ(pilot.summary().stuntRewards.size(), 1u) << Transcript();
    EXPECT_TRUE(EnterStartStunts::startedstunts);

    const int paid = pilot.summary().stuntRewards.front();
    const int expected = RewardLeftBy(log_->tags);
    if (expected == 0) {
        // The draw is random, so any of its three amounts is accepted here. The cash checks
        // further down then use the amount actually paid.
        EXPECT_TRUE(paid == 100 || paid == 150 || paid == 200) << paid;
    } else {
        EXPECT_EQ(paid, expected);
    }
    const std::string what = r.expect;
    const long falls = std::count(log_->tags.begin(), log_->tags.end(), "FallOut");
    // These three checks make sure the drive took the route its case was chosen for. Without them
    // a "fallout" case that landed cleanly would still pass, with 800 paid and 800 expected.
    if (what == "clean") {
        EXPECT_TRUE(log_->tags.empty()) << log_->tags.size() << " contacts";
    }
    if (what == "fallout") {
        EXPECT_GE(falls, 1);
    }
    if (what == "ramps") {
        EXPECT_EQ(falls, 0);
        EXPECT_GE(log_->tags.size(), 1u);
    }

    // Paid into the stored cash exactly once, and the page does not open again while the car sits.
    Seconds(5);
    EXPECT_EQ(GameManager::GetAvailableCash(), cashBefore + paid);
    EXPECT_EQ(UI::TextOf("AvailableCash"), std::to_string(cashBefore + paid));
    EXPECT_EQ(Printed("page ResultPage shown"), 1);
    EXPECT_EQ(LogBook::Count("CalllllleeeD"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 1);
    EXPECT_FALSE(Shown("FailPage"));
}

// The same course gives different outcomes by changing one input: a take-off at 40 falls short,
// and a lane offset of 5.2 touches the ramps.
INSTANTIATE_TEST_SUITE_P(Courses, StuntRunTest,
                         ::testing::Values(StuntCase{"GRGame", "C1", 0, 0, "clean"}, StuntCase{"GRGame", "C1", 40, 0, "fallout"},
                                           StuntCase{"GRGame", "C1", 0, 5.2f, "ramps"}, StuntCase{"Avatar1", "C1", 0, 0, "clean"},
                                           StuntCase{"Avatar1", "C36", 45, 0, "fallout"}),
                         [](const auto& run) {
                             // Gives names such as GRGame_C1_clean. GoogleTest needs them unique
                             // and made of letters, digits and underscores, so a new case must
                             // differ in scene, vehicle or expectation.
                             return std::string(run.param.scene) + "_" + run.param.vehicle + "_" + run.param.expect;
                         });

TEST_F(StuntRunTest, ContinueReloadsTheLevelTheCounterGrowsAndHomeGoesToTheMenuWithTheFlagCleared) {
    // The unlock runs after the run has started but before the scene boots, so the level already
    // loads with every vehicle open; the second drive uses C11.
    Open("GRGame", 3, [] { GameManager::UnlockAllVehicles(); });
    ASSERT_TRUE(RunOnce({"GRGame", "C1", 0, 0, "clean"}).summary().completed) << Transcript();
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 1);
    // Kept only to compare addresses after the reload; it must not be dereferenced once the scene
    // has been replaced.
    LevelComplete* first = LevelComplete::obj.get();

    ASSERT_TRUE(Press("NextButton"));  // no share or rate prompt without a configuration
    Seconds(0.1);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "GRGame");
    EXPECT_EQ(Printed("[scene] GRGame"), 2);
    // A static flag outlives the scene it was set in, so the reload has to clear it explicitly.
    EXPECT_FALSE(EnterStartStunts::startedstunts);
    ASSERT_TRUE(LevelComplete::obj);
    EXPECT_NE(LevelComplete::obj.get(), first);
    EXPECT_EQ(LevelComplete::obj->earnedStuntCash, 800);
    EXPECT_FALSE(Shown("ResultPage"));

    ASSERT_TRUE(RunOnce({"GRGame", "C11", 0, 0, "clean"}).summary().completed) << Transcript();
    EXPECT_EQ(PlayerPrefs::GetInt(PrefKeys::StuntGorvexCOunt), 2);
    EXPECT_TRUE(EnterStartStunts::startedstunts);

    ASSERT_TRUE(Press("ResultHomeButton"));
    Seconds(0.1);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Menu");
    EXPECT_FALSE(EnterStartStunts::startedstunts);
}

TEST_F(StuntRunTest, PausingAfterTheStartLineHoldsTheRunAndResumingFinishesItNormally) {
    Open("GRGame");
    const int cashBefore = GameManager::GetAvailableCash();
    app::Autopilot::Options o;
    o.plan = app::Autopilot::Plan::StuntRun;
    o.vehicle = "C1";
    pilot_ = std::make_unique<app::Autopilot>(*screen_, o);
    // Stepped by hand because Play would carry on to the end of the run. The loop stops at the
    // start line, or gives up after 7200 frames, two minutes at 60 a second.
    for (int i = 0; i < 120 * 60 && !EnterStartStunts::startedstunts; ++i) Frame();
    ASSERT_TRUE(EnterStartStunts::startedstunts) << Transcript();
    for (int i = 0; i < 20; ++i) Frame();

    ASSERT_TRUE(Press("PauseButton"));
    // The engine is still stepped for 300 frames, but the autopilot sends no input, so only the
    // pause itself can hold the run.
    Seconds(5);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    EXPECT_TRUE(Shown("PausePage"));
    EXPECT_FALSE(Shown("ResultPage"));
    EXPECT_EQ(GameManager::GetAvailableCash(), cashBefore);
    EXPECT_EQ(LevelComplete::obj->earnedStuntCash, 800);

    ASSERT_TRUE(Press("ResumeButton"));
    // The same autopilot carries on, so its summary covers the drive on both sides of the pause.
    for (int i = 0; i < 120 * 60 && !pilot_->Done(); ++i) Frame();
    ASSERT_TRUE(pilot_->summary().completed) << Transcript();
    ASSERT_EQ(pilot_->summary().stuntRewards.size(), 1u);
    EXPECT_EQ(pilot_->summary().stuntRewards.front(), 800) << "the clean run over the jump";
    EXPECT_EQ(GameManager::GetAvailableCash(), cashBefore + 800);
    EXPECT_EQ(Printed("page ResultPage shown"), 1);
}

TEST_F(StuntRunTest, AReplayOfAFallOutRunChangesNoRewardAndShowsTheRunsCameraViews) {
    // The run's camera as it changed while the drive was recorded, and again while it replays.
    using View = std::pair<CameraMode, float>;
    std::vector<View> run, replayed;
    auto note = [](std::vector<View>& views) {
        const CameraRig* rig = CameraRig::Instance.get();
        const View v{rig->cameraMode, rig->TPSDistance};
        // Only changes are stored: views A, A, B, B, A become A, B, A. The two lists can then be
        // compared even if a view lasts a different number of frames in the replay.
        if (views.empty() || views.back() != v) views.push_back(v);
    };
    Open("GRGame", 2);
    app::Autopilot::Options o;
    o.plan = app::Autopilot::Plan::StuntRun;
    o.vehicle = "C1";
    o.takeoffKmh = 40;  // short of the landing: into the gap's fall-out volume
    app::Autopilot& pilot = Play(o, 120, [&] {
        // The recorder may not exist in the first frames. Limiting the notes to recorded frames
        // leaves out camera changes that the replay cannot show.
        if (ReplayRecorder::Instance && ReplayRecorder::Instance->isRecording()) note(run);
    });
    ASSERT_TRUE(pilot.summary().completed) << Transcript();
    const int reward = LevelComplete::obj->earnedStuntCash;
    ASSERT_TRUE(reward == 100 || reward == 150 || reward == 200) << reward;
    ASSERT_EQ(pilot.summary().stuntRewards.front(), reward);
    const int cash = GameManager::GetAvailableCash();
    // With a single view the comparison below would prove little; at least one change has to be
    // reproduced.
    ASSERT_GE(run.size(), 2u) << "the wheel cut at the lip";

    ReplayRecorder* recorder = ReplayRecorder::Instance.get();
    ASSERT_TRUE(Press("ReplayButton"));
    for (int i = 0; i < 30 * 60; ++i) {
        Frame(false);
        if (recorder->isReplaying()) note(replayed);
        else if (!replayed.empty()) break;
    }
    ASSERT_FALSE(recorder->isReplaying());
    Seconds(3);  // the page is back; nothing the replay touched fires late
    EXPECT_EQ(LevelComplete::obj->earnedStuntCash, reward);
    EXPECT_EQ(GameManager::GetAvailableCash(), cash);
    EXPECT_EQ(replayed, run);
    EXPECT_EQ(CameraRig::Instance->cameraMode, run.back().first) << "the live camera is back after the replay";
    EXPECT_FALSE(Shown("FailPage"));
    EXPECT_EQ(LogBook::Count("Stund Completed success.."), 1);
}

TEST_F(StuntRunTest, FallingOffOnFootAfterTheStartLineReloadsTheLevelWithTheRunDisarmed) {
    Open("GRGame");
    app::Autopilot::Options o;
    o.plan = app::Autopilot::Plan::StuntRun;
    o.vehicle = "C1";
    pilot_ = std::make_unique<app::Autopilot>(*screen_, o);
    for (int i = 0; i < 120 * 60 && !EnterStartStunts::startedstunts; ++i) Frame();
    ASSERT_TRUE(EnterStartStunts::startedstunts) << Transcript();
    pilot_.reset();
    Seconds(1.5);  // past the second in which the driver may not leave
    InputInjector::Tap(VehicleSettings::enterExitKey);
    Seconds(0.2);
    GameObject* character = GameObject::FindWithTag("MyChar");
    ASSERT_NE(character, nullptr) << "on foot";
    GameManager::replay = true;  // a replay drive asked for, as a later level start would read it
    // Placing the character at the drop replaces walking there; the level reload is expected
    // within the next 12 frames.
    character->transform()->SetPosition(Named("DropNorth")->transform()->position());
    Seconds(0.2);
    EXPECT_EQ(Printed("[scene] GRGame"), 2) << Transcript();
    EXPECT_FALSE(EnterStartStunts::startedstunts);
    // It was set to true just above, so this can pass only if the reload cleared it.
    EXPECT_FALSE(GameManager::replay);

    // The next drive is a run of its own: armed again by the start line, paid when it ends.
    app::Autopilot& pilot = Play(o, 120);
    ASSERT_TRUE(pilot.summary().completed) << Transcript();
    // The new autopilot starts an empty summary, so the single 800 belongs to this drive. The
    // transcript check after it spans both drives and shows that the abandoned one opened no page.
    EXPECT_EQ(pilot.summary().stuntRewards, std::vector<int>{800});
    EXPECT_EQ(Printed("page ResultPage shown"), 1);
}

TEST_F(StuntRunTest, TheReplayShowsTheRunFromTheStartLineWithThePageHiddenBySizeUntilThePlayerSkipsIt) {
    Open("GRGame");
    ASSERT_TRUE(RunOnce({"GRGame", "C1", 0, 0, "clean"}).summary().completed) << Transcript();
    ReplayRecorder* recorder = ReplayRecorder::Instance.get();
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_GT(recorder->recordedSeconds(), 3.0f);  // the climb, the jump and the landing
    // The replay moves this same car, so one transform serves for both distance checks; the
    // resting position is copied before the replay starts.
    Transform* car = CameraRig::Instance->playerCar->transform();
    const Vector3 rest = car->position();

    GameObject* page = Named("ResultPage");
    EXPECT_FALSE(Shown("SkipReplayButton")) << "nothing to skip before the replay";
    ASSERT_TRUE(Press("ReplayButton"));
    EXPECT_TRUE(Shown("SkipReplayButton"));
    // The page is shrunk to nothing but stays active, so its active flag alone would not tell that
    // it is hidden.
    EXPECT_EQ(page->transform()->localScale(), Vector3::zero());
    EXPECT_TRUE(page->activeSelf());
    Seconds(1.5);
    EXPECT_TRUE(recorder->isReplaying());
    EXPECT_GT(Vector3::Distance(car->position(), rest), 20.0f) << "back on the course";
    ASSERT_TRUE(Press("SkipReplayButton"));
    Seconds(0.1);
    EXPECT_FALSE(recorder->isReplaying());
    EXPECT_EQ(page->transform()->localScale(), Vector3::one());
    // Skipping must put the car back where the run ended, not leave it at the replayed position.
    EXPECT_LT(Vector3::Distance(car->position(), rest), 0.01f);
    EXPECT_FALSE(Shown("SkipReplayButton"));
}

}  // namespace
