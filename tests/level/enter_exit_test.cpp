// Getting into and out of vehicles, the drive button's swap, crashes during a stunt run and the
// stunt-end rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "level_fixture.h"
#include "platform/input.h"
#include "platform/prefs.h"
#include "progress/game_manager.h"

using namespace level_test;

namespace {
using Strings = std::vector<std::string>;
using EnterExitTest = LevelTest;

// Gives null both when no object has the name and when the object lacks the component. The name
// lookup also finds switched-off objects, because the tests read activeSelf() of a hidden C1
// through it.
EnterExitCar* CarOf(const std::string& name) {
    GameObject* g = Named(name);
    return g ? g->GetComponent<EnterExitCar>() : nullptr;
}
// Read afresh on each call, because OpenLevel builds another rig every time; a pointer kept across
// two levels in one test would belong to the earlier one.
CameraRig* Rig() { return CameraRig::Instance.get(); }
GameObject* Character() { return Named("Player1"); }

// Taps the enter/exit key; the game sees it in the next frame.
void TapEnterExit() { InputInjector::Tap(VehicleSettings::enterExitKey); }
}  // namespace

TEST_F(EnterExitTest, TheDriveButtonSwapsTheParkedVehicleForADrivableCopyAndSeatsTheCharacter) {
    OpenLevel();
    Frames(1);
    ASSERT_EQ(PurchaseChecr::vname.get(), "C1");
    // GateShows walks a fixed list of six objects and returns those switched on, so equality with
    // a one-entry list also proves that the other five are off.
    ASSERT_EQ(GateShows(), Strings{"Drive"});
    EXPECT_FALSE(Shown("CarCamera")) << "the vehicle camera is off while on foot";
    // Position and rotation are taken by value before the press, since the press switches C1 off
    // and the copy must stand exactly where it stood.
    const Vector3 parkedAt = Named("C1")->transform()->position();
    const Quaternion parkedRot = Named("C1")->transform()->rotation();

    // The press runs the fixture's listener, which calls StartDrivePress on the character. No
    // frame passes until the Frames(1) near the end, so the checks in between see what the press
    // did on its own.
    ASSERT_TRUE(UI::PressButton("Drive"));
    // Seated before the press returns.
    GameObject* copy = Named("Drivable C1");
    ASSERT_NE(copy, nullptr);
    auto* car = copy->GetComponent<EnterExitCar>();
    EXPECT_FALSE(Named("C1")->activeSelf());
    EXPECT_EQ(copy->transform()->position(), parkedAt);
    EXPECT_EQ(copy->transform()->rotation(), parkedRot);
    EXPECT_TRUE(car->isPlayerIn);
    EXPECT_TRUE(car->opened);
    // This flag marks the first second after entry, during which the exit key is refused. The exit
    // key test below expects it cleared once that second is over.
    EXPECT_TRUE(car->temp);
    EXPECT_FALSE(Character()->activeSelf());
    // Parented at local zero, the hidden character travels with the vehicle. Leaving has to undo
    // this, which is why the exit key test expects a null parent.
    EXPECT_EQ(Character()->transform()->parent(), copy->transform());
    EXPECT_EQ(Character()->transform()->localPosition(), Vector3::zero());
    EXPECT_TRUE(Shown("CarCamera"));
    EXPECT_EQ(Rig()->cameraMode, CameraMode::ThirdPerson);
    EXPECT_EQ(Rig()->cameraSwitchCount, 0);
    EXPECT_EQ(Rig()->playerCar.get(), copy->GetComponent<VehicleController>());
    EXPECT_TRUE(car->carController->canControl);
    EXPECT_TRUE(car->carController->engineRunning);
    EXPECT_TRUE(Shown("MobileControls"));
    EXPECT_FALSE(Named("Drive")->activeSelf());
    EXPECT_FALSE(Shown("CharControls"));
    EXPECT_TRUE(VehicleSettings::autoReset.get());
    EXPECT_EQ(Named("Sun")->GetComponent<Light>()->shadows, LightShadows::None);
    EXPECT_EQ(GameManager::SelectedVehicle.get(), "C1");
    EXPECT_FALSE(PointerLock::locked());
    EXPECT_TRUE(Shown("Dashboard"));
    EXPECT_EQ(Dashboard::Instance->vehicle.get(), car->carController.get());
    EXPECT_FALSE(Shown("HomeBtn"));
    EXPECT_TRUE(Shown("PauseBtn"));
    ASSERT_NE(LevelComplete::playercarsounds.get(), nullptr);
    EXPECT_EQ(LevelComplete::playercarsounds->name(), "All Audio Sources");
    // The name alone could not tell this sound object from one of the same name under another
    // vehicle, so its parent is checked too.
    EXPECT_EQ(LevelComplete::playercarsounds->transform()->parent(), copy->transform());

    // The copy starts in the next frame: it becomes the current vehicle and hides the dashboard
    // the entry showed at that frame's end.
    Frames(1);
    EXPECT_EQ(EnterExitCar::obj.get(), car);
    EXPECT_FALSE(Shown("Dashboard"));
    EXPECT_TRUE(car->carController->canControl);
}

// Counted at 60 frames a second: the first tap enters in frame 1, the second is handled in frame
// 22 (about 0.37 s) and refused, and the third comes in frame 63 (1.05 s) and leaves.
TEST_F(EnterExitTest, TheExitKeyIsRefusedForOneSecondAfterEntryAndThenLeaves) {
    OpenLevel();
    Frames(1);
    TapEnterExit();
    Frames(1);
    EnterExitCar* car = CarOf("C1");
    ASSERT_TRUE(car->isPlayerIn) << "the key enters the vehicle in front";
    EXPECT_TRUE(LogBook::Contains("V Locked"));
    // Switched on by hand so that the later check for a stopped engine proves that leaving stopped
    // it, and not that it never ran.
    car->carController->engineRunning = true;

    Frames(20);  // 0.35 s in
    TapEnterExit();
    Frames(1);
    EXPECT_TRUE(car->isPlayerIn);
    Frames(40);  // past 1 s
    EXPECT_FALSE(car->temp);
    TapEnterExit();
    Frames(1);
    EXPECT_FALSE(car->isPlayerIn);
    EXPECT_FALSE(car->opened);
    EXPECT_TRUE(Character()->activeSelf());
    EXPECT_EQ(Character()->transform()->parent(), nullptr);
    const Transform* out = car->getOutPosition.get();
    EXPECT_EQ(out->gameObject()->name(), "Get Out Position");
    // Negative x is the vehicle's left side, so the character is put down 1.5 units to the left of
    // the vehicle's origin.
    EXPECT_EQ(out->localPosition(), (Vector3{-1.5f, 0, 0}));
    EXPECT_LT(Vector3::Distance(Character()->transform()->position(), out->position()), 0.05f);
    const Vector3 e = Character()->transform()->eulerAngles();
    // Wraps the angle into -180..180 so that a tiny negative tilt passes: 359.9995 + 180 =
    // 539.9995, modulo 360 is 179.9995, minus 180 is -0.0005. Yaw is left out, since the character
    // may face any way as long as it stands upright.
    EXPECT_NEAR(std::fmod(e.x + 180, 360) - 180, 0, 1e-3);
    EXPECT_NEAR(std::fmod(e.z + 180, 360) - 180, 0, 1e-3);
    EXPECT_FALSE(car->carController->canControl);
    EXPECT_FALSE(car->carController->engineRunning);
    EXPECT_FALSE(Shown("CarCamera"));
    EXPECT_FALSE(Shown("Dashboard"));
    EXPECT_FALSE(Shown("PauseBtn"));
    EXPECT_FALSE(Shown("HomeBtn")) << "the home button stays hidden after the first drive";
    EXPECT_TRUE(PointerLock::locked());
    EXPECT_EQ(Named("Sun")->GetComponent<Light>()->shadows, LightShadows::Hard);
    // A vehicle without a driver never takes input.
    car->carController->canControl = true;
    Frames(1);
    EXPECT_FALSE(car->carController->canControl);
}

// A window delivers a quick tap as a press and a release before the next frame: each such tap is
// one edge for the game, so getting out after a drive is never missed.
TEST_F(EnterExitTest, AQuickTapBetweenTwoFramesGetsInAndOutAgain) {
    OpenLevel();
    Frames(1);
    auto quickTap = [] {
        InputInjector::Press(VehicleSettings::enterExitKey);
        InputInjector::Release(VehicleSettings::enterExitKey);
    };
    quickTap();
    Frames(2);
    EnterExitCar* car = CarOf("C1");
    ASSERT_TRUE(car->isPlayerIn);
    EXPECT_FALSE(Input::GetKey(VehicleSettings::enterExitKey)) << "the release was kept";
    // 80 frames are about 1.33 s, which gets past the one-second refusal after entry; a shorter
    // wait would have the second tap ignored.
    Frames(80);
    quickTap();
    Frames(2);
    EXPECT_FALSE(car->isPlayerIn) << "the second tap leaves the vehicle";
    EXPECT_TRUE(Character()->activeSelf());
}

TEST_F(EnterExitTest, LeavingKeepsTheEngineRunningWhenTheSettingsSaySo) {
    OpenLevel();
    VehicleSettings::keepEnginesAlive = true;
    Frames(1);
    TapEnterExit();
    Frames(80);
    EnterExitCar* car = CarOf("C1");
    ASSERT_TRUE(car->isPlayerIn);
    // Asserted before leaving, because the last check means nothing unless the engine was running
    // while the character was seated.
    ASSERT_TRUE(car->carController->engineRunning);
    TapEnterExit();
    Frames(1);
    EXPECT_FALSE(car->isPlayerIn);
    EXPECT_TRUE(car->carController->engineRunning);
}

TEST_F(EnterExitTest, ASecondEnterRequestIsIgnoredWhileEnteringAndWhileSeated) {
    OpenLevel();
    Frames(1);
    EnterExitCar* car = CarOf("C1");
    // Act seats the character at once, with no key and no frame, so the next Act arrives while
    // temp is still set. The 70 frames further down (about 1.17 s) let it clear, and SendAct then
    // covers the seated case.
    car->Act(Character());
    ASSERT_TRUE(car->isPlayerIn);
    Rig()->ChangeCamera(CameraMode::Top);  // a second GetIn would select third-person again
    car->Act(Character());
    EXPECT_EQ(Rig()->cameraMode, CameraMode::Top);
    Frames(70);
    ASSERT_FALSE(car->temp);
    // The result tells whether the object has the component, not whether anything happened: it is
    // true here although the request changes nothing.
    EXPECT_TRUE(EnterExitCar::SendAct(car->gameObject(), Character()));
    EXPECT_EQ(Rig()->cameraMode, CameraMode::Top);
    EXPECT_TRUE(car->isPlayerIn);
    // An object without the component ignores the request.
    EXPECT_FALSE(EnterExitCar::SendAct(Named("Ground"), Character()));
}

TEST_F(EnterExitTest, TheNearerOfTwoVehiclesDecidesTheGate) {
    // Both arrangements are run, with C3 listed first each time, so neither the order of creation
    // nor the id can decide the result, just the distance.
    for (bool c3Nearer : {true, false}) {
        LevelLayout layout;
        // With the fixture's default of 2 the vehicle at 6.5 would be out of reach and there would
        // be nothing to choose between.
        layout.maxRayDistance = 10;
        layout.parked = {{"C3", {0, 0, c3Nearer ? 3.0f : 6.5f}}, {"C18", {0, 0, c3Nearer ? 6.5f : 3.0f}}};
        OpenLevel(layout);
        Frames(1);
        EXPECT_EQ(PurchaseChecr::vname.get(), c3Nearer ? "C3" : "C18");
        EXPECT_EQ(GateShows(), c3Nearer ? Strings{"Lockset"} : Strings{"ShareBtn"});
    }
}

TEST_F(EnterExitTest, TurningFromOneVehicleStraightToTheNextRefreshesTheGate) {
    LevelLayout layout;
    layout.parked = {{"C1", {0, 0, 2.5f}}, {"C3", {2.5f, 0, 0}}};
    OpenLevel(layout);
    Frames(1);
    ASSERT_EQ(GateShows(), Strings{"Drive"});
    // Yaw 0 looks along +z at C1 and yaw 90 along +x at C3. No frame runs while the character
    // looks at nothing, so the gate has to react to the change of vehicle itself.
    Character()->transform()->SetRotation(Quaternion::Euler(0, 90, 0));
    Frames(1);
    EXPECT_EQ(PurchaseChecr::vname.get(), "C3");
    EXPECT_EQ(GateShows(), Strings{"Lockset"});
    // Yaw 225 looks toward -x and -z, away from both vehicles, so the name must empty and the
    // panel close.
    Character()->transform()->SetRotation(Quaternion::Euler(0, 225, 0));
    Frames(1);
    EXPECT_EQ(PurchaseChecr::vname.get(), "");
    EXPECT_FALSE(Shown("LockPanel"));
}

TEST_F(EnterExitTest, TheStuntRunEndsInTheFirstStillFrameAfterTheStartLineAndOpensThePageOnce) {
    OpenLevel();
    Frames(1);
    ASSERT_TRUE(UI::PressButton("Drive"));
    Frames(1);
    // obj is set when the copy starts, one frame after the press; read earlier, it would not yet
    // be this vehicle.
    EnterExitCar* car = EnterExitCar::obj.get();
    ASSERT_EQ(car->gameObject()->name(), "Drivable C1");
    Frames(200);  // settled and still, but the run has not started
    EXPECT_FALSE(car->stundcompleted);
    EXPECT_FALSE(Shown("ResultPage"));
    EnterStartStunts::startedstunts = true;
    Frames(1);
    EXPECT_TRUE(car->stundcompleted);
    EXPECT_TRUE(car->alreadyShownLevelComplete);
    EXPECT_EQ(LogBook::Count("Stund Completed success.."), 1);
    EXPECT_TRUE(Shown("ResultPage"));
    EXPECT_EQ(GameManager::GetAvailableCash(), 800);
    // Both ways of completing are called again on a finished run. A repeat would show as a second
    // log line or as cash other than 800.
    car->CompleteOnMissions();
    car->Complete();
    Frames(5);
    EXPECT_EQ(LogBook::Count("Stund Completed success.."), 1);
    EXPECT_EQ(GameManager::GetAvailableCash(), 800);
}

TEST_F(EnterExitTest, TheStuntEndRuleNeverFiresInTheMissionScene) {
    // The layout is the same as in the stunt test above and just the scene name differs, so the
    // name is what turns the rule off.
    OpenLevel({}, "GRGame_TaskMode");
    Frames(1);
    ASSERT_TRUE(UI::PressButton("Drive"));
    EnterStartStunts::startedstunts = true;
    Frames(300);
    EnterExitCar* car = EnterExitCar::obj.get();
    ASSERT_TRUE(car->isPlayerIn);
    EXPECT_FALSE(car->stundcompleted);
    EXPECT_FALSE(LogBook::Contains("Stund Completed success.."));
    // Missions complete through the mission.
    car->CompleteOnMissions();
    EXPECT_TRUE(car->stundcompleted);
    EXPECT_EQ(LogBook::Count("Stund Completed success.."), 1);
}

TEST_F(EnterExitTest, TheFirstCrashAfterTheStartLineTakesControlAwayForGood) {
    for (bool started : {false, true}) {
        OpenLevel();
        Frames(1);
        ASSERT_TRUE(UI::PressButton("Drive"));
        Frames(70);
        EnterExitCar* car = EnterExitCar::obj.get();
        EnterStartStunts::startedstunts = started;
        // The wall is created overlapping the vehicle, which gives a contact without having to
        // drive into anything; the three frames after it let physics report it.
        LevelBuilder::Wall("Wall", car->transform()->position() + Vector3{0, 1, 0}, {1, 1, 1});
        Frames(3);
        EXPECT_EQ(car->carController->canControl, !started);
        EXPECT_EQ(car->carController->engineRunning, !started);
        // Nothing gives control back, however long the vehicle stands.
        Frames(60);
        EXPECT_EQ(car->carController->canControl, !started);
    }
}

TEST_F(EnterExitTest, ATouchedThiefFreezesAndTheMissionCompletesTwoSecondsLater) {
    OpenLevel();
    Frames(1);
    ASSERT_TRUE(UI::PressButton("Drive"));
    Frames(70);
    EnterExitCar* car = EnterExitCar::obj.get();
    GameObject* thief = GameObject::Create("Thief1");
    thief->SetTag("Thief");
    auto* capsule = thief->AddComponent<CapsuleCollider>();
    capsule->isTrigger = true;
    thief->transform()->SetPosition(car->transform()->position() + Vector3{0, 1, 1});
    Frames(3);
    EXPECT_FALSE(capsule->enabled());
    EXPECT_FALSE(car->stundcompleted);
    // 113 frames after the thief appears (about 1.88 s) the mission is still open, and 15 more
    // make about 2.13 s. The start line flag is left alone here, so the completion comes from the
    // thief and not from the stunt-end rule.
    Frames(110);
    EXPECT_FALSE(car->stundcompleted);
    Frames(15);
    EXPECT_TRUE(car->stundcompleted);
    EXPECT_EQ(LogBook::Count("Stund Completed success.."), 1);
    EXPECT_TRUE(Shown("ResultPage"));
}

TEST_F(EnterExitTest, AThiefContactWhileTheFailPageShowsChangesNothing) {
    OpenLevel();
    Frames(1);
    ASSERT_TRUE(UI::PressButton("Drive"));
    Frames(70);
    EnterExitCar* car = EnterExitCar::obj.get();
    LevelComplete::obj->ShowLevelFail();
    GameObject* thief = GameObject::Create("Thief1");
    thief->SetTag("Thief");
    auto* capsule = thief->AddComponent<CapsuleCollider>();
    capsule->isTrigger = true;
    thief->transform()->SetPosition(car->transform()->position() + Vector3{0, 1, 1});
    // 200 frames are about 3.3 s, well past the two-second delay, so a completion that was merely
    // postponed would show. The enabled capsule proves that the contact was ignored from the
    // start.
    Frames(200);
    EXPECT_TRUE(capsule->enabled());
    EXPECT_FALSE(car->stundcompleted);
    EXPECT_FALSE(Shown("ResultPage"));
}

TEST_F(EnterExitTest, AReplayDriveStartsTheLevelSeatedInTheVehicleChosenLast) {
    // The hook runs before the scene is built, so both values are in place for the level's first
    // frame. That frame, run inside OpenLevel, is the only one here, so the seating must be
    // finished within it.
    OpenLevel({}, "Test", [] {
        GameManager::SelectedVehicle = "C1";
        GameManager::replay = true;
    });
    EXPECT_FALSE(Named("C1")->activeSelf());
    ASSERT_NE(Named("Drivable C1"), nullptr);
    EXPECT_TRUE(Named("Drivable C1")->GetComponent<EnterExitCar>()->isPlayerIn);
    EXPECT_FALSE(Character()->activeSelf());
}

// The rule compares with where the vehicle stood at the last frame's end: a vehicle carried along
// by a parent (or handed to another) while nobody sat in it has moved all the same. (Each move
// has a height change: a run also ends in a frame without one.)
TEST_F(EnterExitTest, TheStuntEndRuleSeesAVehicleMovedWithItsParentsBeforeItWasEntered) {
    struct Case {
        const char* what;
        std::function<void(GameObject* vehicle, GameObject* carrier, GameObject* base)> move;
    };
    const Case cases[] = {
        {"its parent moves",
         [](GameObject*, GameObject* carrier, GameObject*) {
             carrier->transform()->Translate({0, 0.5f, 2});
         }},
        {"its grandparent turns",
         [](GameObject*, GameObject*, GameObject* base) {
             base->transform()->Rotate({30, 0, 0}, Space::World);
         }},
        {"it gets another parent, local values kept",
         [](GameObject* vehicle, GameObject*, GameObject* base) { vehicle->transform()->SetParent(base->transform(), false); }},
        {"it moves itself",
         [](GameObject* vehicle, GameObject*, GameObject*) {
             vehicle->transform()->Translate({1, 0.5f, 0});
         }},
    };
    for (const Case& c : cases) {
        OpenLevel();
        GameObject* base = GameObject::Create("Base");
        base->transform()->SetPosition({20, 0, 20});
        GameObject* carrier = GameObject::Create("Carrier", base->transform());
        // The carrier stands at world (20, 1, 25). Turning the base by 30 degrees about x takes
        // its height from 1 to cos 30 - 5 sin 30, about -1.63; handing the vehicle to the base
        // with its local values kept drops it from 1 to 0.
        carrier->transform()->SetLocalPosition({0, 1, 5});
        GameObject* vehicle = GameObject::Create("Carried", carrier->transform());
        // The vehicle is a bare object with no body or wheels added, so nothing but the case's own
        // move shifts it.
        auto* car = vehicle->AddComponent<EnterExitCar>();
        Frames(3);  // parked and still
        c.move(vehicle, carrier, base);
        // Entering without a character still counts as seated, which is all the rule needs here.
        car->Act(nullptr);
        ASSERT_TRUE(car->isPlayerIn) << c.what;
        EnterStartStunts::startedstunts = true;
        // This frame compares with the place from before the move and must not end the run. Had
        // the place been noted at entry instead, the vehicle would look still and the run would
        // end one frame early.
        Frames(1);
        EXPECT_FALSE(car->stundcompleted) << c.what << ": it moved since the last frame";
        Frames(1);
        EXPECT_TRUE(car->stundcompleted) << c.what << ": still since the last frame";
    }
}
