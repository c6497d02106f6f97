// The vehicle controller, the on-foot character, and a whole run's determinism.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio.h"
#include "platform/character.h"
#include "platform/dashboard.h"
#include "platform/input.h"
#include "platform/level_builder.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/vehicle.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {
// Seconds per frame in most of these tests, so frame counts read as durations: 50 frames are 1 s
// of simulated time, 300 frames are 6 s.
constexpr double kStep = 0.02;

// Looks the object up afresh by name and uses it unchecked, so call it after StartRun has built a
// scene that holds an object of that name.
VehicleController* Car(const char* name = "Car") { return GameObject::Find(name)->GetComponent<VehicleController>(); }

// Sets neither control nor the engine, so each test that uses this scene switches on what it
// needs.
void FlatScene() {
    LevelBuilder::Ground("Ground", {0, 0, 0}, 400, 400);
    LevelBuilder::Vehicle("Car", {0, 0, 0}, 0);
}

// Ground with a ramp 40 m ahead; the car takes it at full throttle.
void RampScene() {
    LevelBuilder::Ground("Ground", {0, 0, 100}, 400, 400);
    // Rises from z = 40 to its top at z = 52: 8 m wide, 12 m long and 3 m high. The launch test
    // relies on these numbers.
    LevelBuilder::Ramp("Ramp", {0, 0, 40}, 0, 8, 12, 3);
    GameObject* car = LevelBuilder::Vehicle("Car", {0, 0, 0}, 0);
    auto* v = car->GetComponent<VehicleController>();
    // The autopilot counts as driver input, so without canControl the throttle set below would do
    // nothing.
    v->canControl = v->engineRunning = true;
    v->SetAutopilot(1, 0, 0);
}

using VehicleTest = RunTest;
}  // namespace

TEST_F(VehicleTest, ThrottleAcceleratesAndTheDashboardShowsIt) {
    StartRun([] {
        FlatScene();
        GameObject::Create("Dashboard")->AddComponent<Dashboard>();
    });
    Frames(30, kStep);  // settle on the springs
    VehicleController* car = Car();
    car->canControl = true;
    car->StartEngine();
    Dashboard::Instance->Bind(car);
    // Taken after the car has settled and before any throttle, so the distance checked below comes
    // from driving alone.
    const float z0 = car->transform()->position().z;
    InputInjector::SetAxis("Vertical", 1);
    Frames(100, kStep);
    EXPECT_GT(car->speed(), 30);
    // A positive forward speed and a gain in z show that the car moved the way it faces, not just
    // that it moved.
    EXPECT_GT(car->forwardSpeed(), 0);
    EXPECT_GT(car->transform()->position().z - z0, 10);
    EXPECT_EQ(car->groundedWheels(), 4);
    EXPECT_GE(car->currentGear(), 1);
    // The dashboard must round to the nearest whole number: 41.6 shows as 42, where plain
    // truncation would give 41.
    EXPECT_EQ(Dashboard::Instance->shownSpeed(), static_cast<int>(std::lround(car->speed())));
    EXPECT_EQ(Dashboard::Instance->shownGear(), std::to_string(car->currentGear()));
}

TEST_F(VehicleTest, WithoutControlItTakesNoInputAndSettlesToStillness) {
    StartRun(FlatScene);
    VehicleController* car = Car();
    car->engineRunning = true;
    car->canControl = false;
    InputInjector::SetAxis("Vertical", 1);
    InputInjector::SetAxis("Horizontal", 1);
    // Full throttle and steering are already applied while the car settles, so the 1.2 s here end
    // the spring movement but would also expose any leak of input.
    Frames(60, kStep);
    const Vector3 start = car->transform()->position();
    Frames(100, kStep);
    EXPECT_LT(Vector3::Distance(car->transform()->position(), start), 0.02f);
    EXPECT_LT(car->speed(), 0.5f);
    // Another 4 s, long enough for the physics to put the body to sleep. The exact comparisons
    // below depend on that: a body still awake could creep by tiny amounts.
    Frames(200, kStep);
    EXPECT_TRUE(car->gameObject()->GetComponent<Rigidbody>()->IsSleeping());
    const Vector3 rest = car->transform()->position();
    for (int i = 0; i < 60; ++i) {
        Frames(1, 1.0 / 60);  // frames between physics steps too
        ASSERT_EQ(car->transform()->position(), rest) << "frame " << i;
    }
    // Input by the second route, with canControl still false and the engine still running. The car
    // has to stay on exactly the same spot.
    car->SetAutopilot(1, 0, 0);
    Frames(50, kStep);
    EXPECT_EQ(car->transform()->position(), rest) << "the autopilot is driver input as well";
}

TEST_F(VehicleTest, RampLaunchesTheCarAndItLandsOnItsWheels) {
    StartRun(RampScene);
    VehicleController* car = Car();
    bool airborne = false, landed = false;
    float peak = 0;
    // Gives the car up to 12 s, and stops at the first landing so that later driving cannot change
    // the final pose.
    for (int i = 0; i < 600 && !landed; ++i) {
        Frames(1, kStep);
        peak = std::max(peak, car->transform()->position().y);
        // The ramp ends at 40 + 12 = 52. Without the limit on z, a car still dropping onto its
        // springs at the start could count as airborne.
        if (car->transform()->position().z > 52 && car->groundedWheels() == 0) airborne = true;
        // Four wheels on the ground count only after a flight, since the car also has them down
        // before it reaches the ramp.
        if (airborne && car->groundedWheels() == 4) landed = true;
    }
    EXPECT_TRUE(airborne);
    EXPECT_TRUE(landed);
    EXPECT_GT(peak, 3.5f) << "higher than the ramp's top";
    // 0.7 is about the cosine of 45 degrees, so the car may lean by up to roughly that much and
    // still count as upright.
    EXPECT_GT(car->transform()->up().y, 0.7f);
}

// A hard landing on the ground or a ramp: falls of up to 100 m/s, at any speed along the ground
// the vehicles reach (up to 83 m/s), leave the car on the near side of the surface (a shape
// driven more than halfway into a surface in one step would otherwise be pushed on through it).
TEST_F(VehicleTest, NoLandingSpeedTakesTheCarThroughTheGroundOrARamp) {
    struct Landing {
        float fall, along;  // m/s
        bool onRamp;
    };
    // The fastest fall covers 100 * 0.02 = 2 m in a single step. A fall of 0 stands for driving
    // into the foot of the ramp from the ground, and a negative speed along z for coming back over
    // the ramp from beyond its top.
    const Landing cases[] = {{15, 45, false}, {20, 45, false}, {25, 45, false},  {30, 45, false},
                             {40, 0, false},  {60, 83, false}, {100, 20, false}, {100, 83, false},
                             {20, 45, true},  {40, 83, true},  {10, -45, true},  {0, 83, true}};
    for (const Landing& c : cases) {
        SCOPED_TRACE(std::to_string(c.fall) + " m/s down, " + std::to_string(c.along) + (c.onRamp ? " onto the ramp" : ""));
        StartRun([&c] {
            LevelBuilder::Ground("Ground", {0, 0, 150}, 800, 800);
            LevelBuilder::Ramp("Ramp", {0, 0, 40}, 0, 12, 30, 7);
            // This ramp covers z = 40 to 70. Flat landings start at 100, clear of it; ramp
            // landings start 10 m up, at 45 when moving forward or at 76 when moving back, so
            // their path meets the slope.
            const float z = !c.onRamp ? 100.0f : c.fall == 0 ? 0.0f : c.along > 0 ? 45.0f : 76.0f;
            LevelBuilder::Vehicle("Car", {0, c.fall == 0 ? 0.0f : 10.0f, z}, 0, {1050, 8200, 170, 2.4f, {1.7f, 0.9f, 3.9f}});
        });
        Frames(1, kStep);
        auto* body = Car()->gameObject()->GetComponent<Rigidbody>();
        body->SetVelocity({0, -c.fall, c.along});
        float lowest = 1e9f;
        for (int i = 0; i < 250; ++i) {
            Frames(1, kStep);
            lowest = std::min(lowest, Car()->transform()->position().y);
        }
        // The lowest point of all 250 frames is checked as well as the final one, so a car that
        // sank through and was thrown back up still fails.
        EXPECT_GT(lowest, -0.5f);
        const Vector3 p = Car()->transform()->position();
        EXPECT_GT(p.y, 0.3f);
        // Never inside the wedge: on its slope, or on the ground beside or beyond it.
        if (p.z > 41 && p.z < 69) {
            // The slope's height at z is (z - 40) * 7 / 30. At z = 55 that is 3.5, so the car's y
            // must be above 3.5 - 0.5 - 0.25 = 2.75. The range tested leaves out the last metre at
            // either end, where the car may straddle the edge.
            EXPECT_GT(p.y + 0.25f, (p.z - 40) * 7 / 30 - 0.5f) << p.z;
        }
    }
}

TEST_F(VehicleTest, SameInputsGiveTheSameRunBitForBit) {
    // Builds the scene anew and drives about 6.7 s at full throttle, then 3.3 s with changed
    // inputs. State left over from the first run, or time carried over between frames, would make
    // the second run end elsewhere.
    auto drive = [this] {
        StartRun(RampScene);
        Frames(400, 1.0 / 60);
        Car()->SetAutopilot(0.5f, 0, -0.4f);
        Frames(200, 1.0 / 60);
        const Transform* t = Car()->transform();
        return std::pair(t->position(), t->rotation());
    };
    const auto first = drive();
    const auto second = drive();
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);
}

TEST_F(VehicleTest, StartEngineMessageRunsTheEngineAndItsSound) {
    StartRun(FlatScene);
    Frames(2, kStep);
    VehicleController* car = Car();
    GameObject* sounds = car->transform()->Find("All Audio Sources")->gameObject();
    // Takes the first source found under the sounds object as the engine's.
    AudioSource* engine = sounds->GetComponentInChildren<AudioSource>();
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_TRUE(car->gameObject()->SendMessage("StartEngine"));
    EXPECT_TRUE(car->engineRunning);
    Frames(1, kStep);
    EXPECT_TRUE(engine->isPlaying());
    sounds->SetActive(false);  // what the result page does to silence the vehicle
    Frames(1, kStep);
    EXPECT_FALSE(engine->isPlaying());
    sounds->SetActive(true);
    // The sounds object is active again by now, so silence after the next frame can come only from
    // the engine being off.
    car->engineRunning = false;
    Frames(1, kStep);
    EXPECT_FALSE(engine->isPlaying());
}

TEST_F(VehicleTest, OverturnedCarIsPutBackOnItsWheelsOnlyWithAutoReset) {
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "auto reset on" : "auto reset off");
        StartRun([] {
            LevelBuilder::Ground("Ground", {0, 0, 0}, 100, 100);
            GameObject* car = LevelBuilder::Vehicle("Car", {0, 1, 0}, 30);
            // Rolls the car by 180 degrees onto its roof but keeps the heading of 30 that it was
            // built with, which the reset must preserve.
            car->transform()->SetRotation(Quaternion::Euler(0, 30, 180));
        });
        VehicleSettings::autoReset = reset;
        Frames(300, kStep);
        VehicleController* car = Car();
        if (reset) {
            // 0.95 allows a tilt of about 18 degrees. The heading is checked too, so a reset that
            // turned the car to face some default direction would fail.
            EXPECT_GT(car->transform()->up().y, 0.95f);
            EXPECT_NEAR(car->transform()->eulerAngles().y, 30, 1);
        } else {
            EXPECT_TRUE(car->isOverturned());
        }
    }
}

TEST_F(VehicleTest, CharacterWalksTurnsAndIsStoppedByAWall) {
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 100, 100);
        LevelBuilder::Wall("Wall", {0, 1.5f, 6}, {10, 3, 1});
        LevelBuilder::Character("Player", {0, 0, 0}, 0);
    });
    Transform* me = GameObject::Find("Player")->transform();
    InputInjector::SetAxis("Vertical", 1);
    Frames(50, kStep);
    EXPECT_NEAR(me->position().z, 4, 0.2f) << "4 m/s for 1 s";
    Frames(150, kStep);
    // The wall's near face is at 6 - 0.5 = 5.5, and the character's radius of 0.35 stops its
    // centre at 5.15. Unhindered, 4 s of walking would have taken it to z = 16.
    EXPECT_NEAR(me->position().z, 6 - 0.5f - 0.35f, 0.05f) << "against the wall, not through it";
    EXPECT_NEAR(me->position().y, 0.9f, 0.05f);
    InputInjector::SetAxis("Vertical", 0);
    InputInjector::SetAxis("Horizontal", 1);
    // 38 frames are 0.76 s, which makes 91.2 degrees, hence the tolerance of 3 below.
    Frames(38, kStep);  // 120 degrees a second for 0.75 s
    InputInjector::SetAxis("Horizontal", 0);
    EXPECT_NEAR(me->eulerAngles().y, 90, 3);
    InputInjector::SetAxis("Vertical", 1);
    const float x0 = me->position().x;
    // Half a second at 4 m/s is about 2 m, now along x because the character faces 90 degrees.
    Frames(25, kStep);
    EXPECT_GT(me->position().x - x0, 1.5f) << "walking along its new heading";
}
