// Play off the autopilot's one path in the authored levels: leaving a result page from the pause
// page, the lock panel after a video on the result page, and the enter/exit key.
#include <algorithm>
#include <string>

#include "content/scenes/level_kit.h"
#include "level/enter_exit.h"
#include "level/level_complete.h"
#include "level/triggers.h"
#include "menus/level_theme.h"
#include "platform/camera_rig.h"
#include "platform/character.h"
#include "platform/input.h"
#include "platform/level_builder.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "runtime/world.h"
#include "scene_fixture.h"
#include "test_support.h"

namespace {

using namespace engine;
using scenes_test::Named;
using scenes_test::SceneTest;
using scenes_test::Shown;

class LevelExitTest : public SceneTest {
protected:
    GameObject* Character() { return GameObject::FindWithTag("MyChar"); }

    // The character stands just behind a parked vehicle of the car park, facing it.
    void FaceTheParked(const std::string& vehicle) {
        GameObject* character = Character();
        ASSERT_NE(character, nullptr);
        const Vector3 at = GameObject::Find(vehicle)->transform()->position();
        const float behind = GameObject::Find(vehicle)->GetComponent<BoxCollider>()->size.z / 2 + 0.45f;
        character->transform()->SetPositionAndRotation({at.x, 0.9f, at.z - behind}, Quaternion::identity());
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
    FaceTheParked("C1");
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

// Driven into a wall short of the start line and held there at full throttle, the vehicle stays in
// the player's hands: no run is armed and no page opens, the pause button stays, reversing backs it
// off the wall, and the enter/exit key leaves it while it is pinned.
TEST_F(LevelExitTest, ACarPinnedAgainstAWallBeforeTheStartLineReversesOffOrIsLeft) {
    Open("GRGame");
    Seconds(2);
    Press("DiscountCloseButton");
    FaceTheParked("C1");
    ASSERT_TRUE(Press("DriveButton"));
    VehicleController* car = CameraRig::Instance->playerCar.get();
    ASSERT_NE(car, nullptr);
    car->transform()->SetPositionAndRotation({0, car->transform()->position().y, 10}, Quaternion::identity());
    LevelBuilder::Wall("Barrier", {0, 2, 20}, {16, 4, 1});  // across the way, far short of the start line
    Seconds(1.2);                                           // past the entry's guard second

    InputInjector::SetAxis("Vertical", 1);
    Seconds(4);
    const Vector3 pinned = car->transform()->position();
    EXPECT_GT(pinned.z, 15) << "it reached the wall";
    EXPECT_LT(car->speed(), 2) << "held against the wall";
    EXPECT_FALSE(EnterStartStunts::startedstunts);
    EXPECT_FALSE(Shown("ResultPage") || Shown("FailPage"));
    EXPECT_TRUE(Shown("PauseButton"));

    InputInjector::SetAxis("Vertical", -1);
    Seconds(2);
    EXPECT_LT(car->transform()->position().z, pinned.z - 3) << "reversing backs it off the wall";
    EXPECT_LT(car->forwardSpeed(), -1);

    InputInjector::SetAxis("Vertical", 1);
    Seconds(3);
    EXPECT_LT(car->speed(), 2) << "pinned again";
    InputInjector::Tap(VehicleSettings::enterExitKey);
    Seconds(0.2);
    InputInjector::ClearAxis("Vertical");
    EnterExitCar* seat = car->gameObject()->GetComponent<EnterExitCar>();
    EXPECT_FALSE(seat->isPlayerIn) << "the key leaves a pinned vehicle";
    ASSERT_NE(Character(), nullptr);
    const Vector3 feet = Character()->transform()->position();
    InputInjector::SetAxis("Vertical", -1);
    Seconds(1);
    InputInjector::ClearAxis("Vertical");
    EXPECT_GT(Vector3::Distance(Character()->transform()->position(), feet), 1.0f) << "and the character walks away";
}

// The mission themes' retry leaves the level as every way out does: flags cleared, not frozen.
TEST_F(LevelExitTest, TheThemeRetryClearsTheLevelsFlagsAndTheTimeScale) {
    Open("GRGame_TaskMode");
    Seconds(1.5);
    EnterStartStunts::startedstunts = true;
    GameManager::replay = true;
    LevelComplete::obj->OnPauseClick();  // as the pause button does once a drive has started
    ASSERT_EQ(Time::timeScale(), 0.0f);
    GameObject::Find("Themes")->GetComponent<AmbiColor>()->Retry();
    Seconds(1.5);
    EXPECT_EQ(Printed("[scene] GRGame_TaskMode"), 2);
    EXPECT_FALSE(EnterStartStunts::startedstunts);
    EXPECT_FALSE(GameManager::replay);
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_FALSE(Shown("Loading"));
}

// Full throttle from the approach to the start line (missions: from the car park's exit) for 30 s,
// straight on or drifting off to a side, in every stunt course and mission theme: the run ends on
// the result or the fail page, and the vehicle is not below the world's floor.
TEST_F(LevelExitTest, FullThrottleForThirtySecondsEndsOnAPageWithTheVehicleAboveTheFloor) {
    struct Drive {
        const char* scene;
        int theme;  // the mission level number
        const char* vehicle;
        float steer;
    };
    const Drive drives[] = {
        {"GRGame", 0, "C1", 0},          {"GRGame", 0, "C1", 0.04f},       {"GRGame", 0, "C30", 0},
        {"GRGame", 0, "C30", -0.02f},    {"GRGame", 0, "C24", 0},          {"Avatar1", 0, "C1", 0},
        {"Avatar1", 0, "C30", 0},        {"Avatar1", 0, "C11", 0.05f},     {"GRGame_TaskMode", 0, "C1", 0},
        {"GRGame_TaskMode", 1, "C1", 0}, {"GRGame_TaskMode", 2, "C30", 0}, {"GRGame_TaskMode", 3, "C30", 0},
        {"GRGame", 0, "C35", 0},         {"Avatar1", 0, "C35", 0.03f},     {"GRGame_TaskMode", 1, "C35", 0},
    };
    for (const Drive& d : drives) {
        SCOPED_TRACE(std::string(d.scene) + " theme " + std::to_string(d.theme) + " " + d.vehicle + " steer " +
                     std::to_string(d.steer));
        Open(d.scene, 1, [&d] {
            GameManager::UnlockAllVehicles();
            PlayerPrefs::SetInt(PrefKeys::LevelNo, d.theme);
        });
        Seconds(2);
        Press("DiscountCloseButton");
        FaceTheParked(d.vehicle);
        ASSERT_TRUE(Press("DriveButton"));
        VehicleController* car = CameraRig::Instance->playerCar.get();
        ASSERT_NE(car, nullptr);
        // Out of the car park onto the open ground, facing down the course.
        car->transform()->SetPositionAndRotation({0, car->transform()->position().y, 10}, Quaternion::identity());
        car->SetAutopilot(1, 0, d.steer);
        Seconds(30);
        const Vector3 end = car->transform()->position();
        EXPECT_TRUE(Shown("ResultPage") || Shown("FailPage"))
            << "at " << end.x << ", " << end.y << ", " << end.z << ", " << car->speed() << " m/s, stunt armed "
            << EnterStartStunts::startedstunts.get();
        const GameObject* floor = Named("WorldFloor");
        ASSERT_NE(floor, nullptr);
        EXPECT_GT(end.y, floor->transform()->position().y + 5) << "on or above the floor's top";
    }
}

using VehicleModelTest = testing_support::RunTest;

// The lowest corner of a vehicle's chassis box, in the world.
float ChassisFloor(const VehicleController& car) {
    const Transform* chassis = car.transform()->Find("Chassis");
    const BoxCollider* box = chassis->gameObject()->GetComponent<BoxCollider>();
    float lowest = 1e9f;
    for (float x : {-0.5f, 0.5f})
        for (float y : {-0.5f, 0.5f})
            for (float z : {-0.5f, 0.5f})
                lowest = std::min(lowest, chassis->TransformPoint(Vector3{x * box->size.x, y * box->size.y, z * box->size.z}).y);
    return lowest;
}

// Every model of the vehicle table, built as its drivable copy is and set down on flat ground:
// it settles on its four wheels with the chassis box clear of the ground, and full throttle
// drives it off forward.
TEST_F(VehicleModelTest, EveryModelRestsOnItsWheelsAndDrivesOffUnderThrottle) {
    for (const content::level::VehicleModel& m : content::level::VehicleModels()) {
        SCOPED_TRACE(m.id);
        StartRun([&m] {
            LevelBuilder::Ground("Ground", {0, 0, 0}, 600, 600);
            LevelBuilder::Vehicle("Car", {0, 0, 0}, 0, content::level::VehicleParamsOf(m));
        });
        Frames(75, 0.02);  // settle on the springs
        auto* car = GameObject::Find("Car")->GetComponent<VehicleController>();
        EXPECT_EQ(car->groundedWheels(), 4);
        const float clearance = ChassisFloor(*car);
        EXPECT_GT(clearance, 0.1f) << "the chassis box rests on the ground";
        const float z0 = car->transform()->position().z;
        car->canControl = true;
        car->StartEngine();
        car->SetAutopilot(1, 0, 0);
        Frames(150, 0.02);
        const float travelled = car->transform()->position().z - z0;
        EXPECT_GT(travelled, 10) << "full throttle moves it forward";
        EXPECT_GT(car->forwardSpeed(), 5);
        EXPECT_EQ(car->groundedWheels(), 4);
    }
}

}  // namespace
