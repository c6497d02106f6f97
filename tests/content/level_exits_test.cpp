// Play off the autopilot's one path in the authored levels: leaving a result page from the pause
// page, the lock panel after a video on the result page, and the enter/exit key.
#include <string>

#include "level/enter_exit.h"
#include "level/level_complete.h"
#include "platform/camera_rig.h"
#include "platform/character.h"
#include "platform/input.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "runtime/world.h"
#include "scene_fixture.h"

namespace {

using namespace engine;
using scenes_test::SceneTest;
using scenes_test::Shown;

class LevelExitTest : public SceneTest {
protected:
    GameObject* Character() { return GameObject::FindWithTag("MyChar"); }

    // The character stands just behind the parked C1 of the car park, facing it.
    void FaceTheParkedC1() {
        GameObject* character = Character();
        ASSERT_NE(character, nullptr);
        const Vector3 c1 = GameObject::Find("C1")->transform()->position();
        character->transform()->SetPositionAndRotation({c1.x, 0.9f, c1.z - 2.4f}, Quaternion::identity());
        Seconds(0.2);
    }

    // One run up to its result page, by the autopilot.
    void RunToTheResultPage(const std::string& scene) {
        Open(scene, 3);
        app::Autopilot::Options o;
        o.plan = scene == "GRGame_TaskMode" ? app::Autopilot::Plan::Mission : app::Autopilot::Plan::StuntRun;
        o.vehicle = "C1";
        Play(o, 120);
        ASSERT_TRUE(Shown("ResultPage")) << Transcript();
        pilot_.reset();
    }
};

// Pause over the result page, then the page's continue: the level comes back running, in both modes.
TEST_F(LevelExitTest, ContinueFromUnderThePausePageLoadsTheLevelWithTimeRunning) {
    for (const char* scene : {"GRGame", "GRGame_TaskMode"}) {
        SCOPED_TRACE(scene);
        RunToTheResultPage(scene);
        ASSERT_TRUE(Press("PauseButton"));
        ASSERT_EQ(Time::timeScale(), 0.0f);
        ASSERT_TRUE(Press("NextButton"));
        Seconds(1.5);
        EXPECT_EQ(SceneManager::GetActiveScene().name, scene);
        EXPECT_EQ(Time::timeScale(), 1.0f);
        EXPECT_FALSE(Shown("Loading"));
        EXPECT_FALSE(Shown("PausePage"));
        const Vector3 start = Character()->transform()->position();
        InputInjector::SetAxis("Vertical", 1);
        Seconds(1);
        InputInjector::ClearAxis("Vertical");
        EXPECT_GT(Vector3::Distance(Character()->transform()->position(), start), 2.0f) << "the character walks";
    }
}

// A rewarded video takes the application out of focus and back, which re-runs the lock gate: no
// drive button may come up on the result page (it would spawn a second car at the car park).
TEST_F(LevelExitTest, AVideoOnTheResultPageBringsUpNoDriveButton) {
    RunToTheResultPage("GRGame");
    const Vector3 car = CameraRig::Instance->playerCar->transform()->position();
    world().SetApplicationFocus(false);
    Seconds(1);
    world().SetApplicationFocus(true);
    Seconds(1);
    EXPECT_FALSE(Shown("DriveButton"));
    EXPECT_FALSE(Shown("LockPanel"));
    EXPECT_FALSE(Press("DriveButton"));
    EXPECT_EQ(GameObject::FindAllByName("Drivable C1").size(), 1u);
    EXPECT_LT(Vector3::Distance(CameraRig::Instance->playerCar->transform()->position(), car), 0.01f);
}

// The enter/exit key does what the drive button does in front of a parked vehicle, leaves the
// vehicle after the first second, and gets back into the vehicle left standing.
TEST_F(LevelExitTest, TheEnterExitKeyEntersLeavesAndEntersAgain) {
    Open("GRGame");
    Seconds(2);
    FaceTheParkedC1();
    ASSERT_TRUE(Shown("DriveButton"));
    InputInjector::Tap(VehicleSettings::enterExitKey);
    Seconds(0.2);
    ASSERT_TRUE(CameraRig::Instance && CameraRig::Instance->playerCar) << "seated by the key";
    EnterExitCar* car = CameraRig::Instance->playerCar->gameObject()->GetComponent<EnterExitCar>();
    EXPECT_TRUE(car->isPlayerIn);
    EXPECT_EQ(Character(), nullptr) << "the seated character is hidden";
    EXPECT_FALSE(Shown("C1")) << "the parked C1 made way for its drivable copy";
    EXPECT_FALSE(Shown("LockPanel"));
    EXPECT_TRUE(Shown("PauseButton"));

    InputInjector::Tap(VehicleSettings::enterExitKey);  // within the first second: ignored
    Seconds(0.2);
    EXPECT_TRUE(car->isPlayerIn);
    Seconds(1);
    InputInjector::Tap(VehicleSettings::enterExitKey);
    Seconds(0.2);
    EXPECT_FALSE(car->isPlayerIn);
    ASSERT_NE(Character(), nullptr);
    EXPECT_FALSE(Shown("LockPanel")) << "no lock panel for the vehicle just left";

    // Back in through the key, facing the car left standing; still one drivable copy.
    GameObject* character = Character();
    const Vector3 at = car->transform()->position();
    character->transform()->SetPositionAndRotation({at.x, 0.9f, at.z - 2.4f}, Quaternion::identity());
    Seconds(0.2);
    InputInjector::Tap(VehicleSettings::enterExitKey);
    Seconds(0.2);
    EXPECT_TRUE(car->isPlayerIn);
    EXPECT_EQ(GameObject::FindAllByName("Drivable C1").size(), 1u);
}

}  // namespace
