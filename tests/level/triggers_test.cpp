// The level's trigger volumes: the stunt start line, fail volumes, camera-distance volumes and
// the camera zones.
#include <gtest/gtest.h>

#include "level_fixture.h"
#include "menus/camera_behaviours.h"

#include <algorithm>
#include <set>

using namespace level_test;

namespace {
using TriggerTest = LevelTest;

CameraRig* Rig() { return CameraRig::Instance.get(); }

// A small kinematic body that the test moves through volumes, tagged on its root or not.
GameObject* Runner(const std::string& tag, bool rootTagged = true) {
    // Starts away from the volumes the tests place near the ground, so the first move into one
    // counts as an entry.
    GameObject* box = LevelBuilder::Crate("Runner", {50, 5, 50}, {1, 1, 1}, 10);
    auto* body = box->GetComponent<Rigidbody>();
    // Kinematic and without gravity, the body stays where a test puts it, even in mid-air.
    body->isKinematic = true;
    body->useGravity = false;
    box->SetTag(tag);
    // The box keeps its tag, but its root is now an untagged holder.
    if (!rootTagged) box->transform()->SetParent(GameObject::Create("Holder")->transform());
    return box;
}
}  // namespace

class TriggerScene : public TriggerTest {
protected:
    // The object jumps to the place without passing through anything between. The frames that
    // follow let the trigger events arrive before the caller checks their effects.
    void Put(GameObject* g, const Vector3& at, int frames = 3) {
        g->transform()->SetPosition(at);
        Frames(frames);
    }
    // Drives the level's first vehicle: the copy the drive button makes.
    EnterExitCar* Drive() {
        // EXPECT is used because ASSERT does not compile in a function that returns a value. After
        // a failed press the result may be null, so callers that depend on it should check.
        Frames(1);
        EXPECT_TRUE(UI::PressButton("Drive"));
        Frames(70);
        return EnterExitCar::obj.get();
    }
};

TEST_F(TriggerScene, TheStartLineArmsTheRunInStuntLevelsOnlyAndRepeatsOnEveryEntry) {
    for (const std::string scene : {"GRGame_TaskMode", "Test"}) {
        LevelLayout layout;
        layout.extra = [] { LevelBuilder::TriggerBox("StartLine", {0, 1, 20}, {10, 2, 1})->AddComponent<EnterStartStunts>(); };
        OpenLevel(layout, scene);
        const bool stunt = scene == "Test";
        GameObject* dashboard = Named("Dashboard");
        // Switched on by hand so that the start line has something to switch off.
        dashboard->SetActive(true);
        GameObject* runner = Runner("Player");
        Put(runner, {0, 1, 20});
        // In the mission level the same entry must leave everything alone: no flag, automatic
        // reset still on, dashboard and home button still there.
        EXPECT_EQ(EnterStartStunts::startedstunts.get(), stunt) << scene;
        EXPECT_EQ(VehicleSettings::autoReset.get(), !stunt);
        EXPECT_EQ(dashboard->activeSelf(), !stunt);
        EXPECT_EQ(Shown("HomeBtn"), !stunt);
        if (!stunt) continue;
        EXPECT_EQ(dashboard->transform()->position(), (Vector3{2000, 0, 0}));
        // Out and in again: the same effects, the flag stays set.
        Put(runner, {50, 5, 50});
        // Undoes two effects of the first entry. Without this the checks below would pass even if
        // the second entry did nothing.
        dashboard->SetActive(true);
        VehicleSettings::autoReset = true;
        Put(runner, {0, 1, 20});
        EXPECT_TRUE(EnterStartStunts::startedstunts.get());
        EXPECT_FALSE(VehicleSettings::autoReset.get());
        EXPECT_FALSE(dashboard->activeSelf());
    }
}

TEST_F(TriggerScene, ACollidersRootDecidesWhetherItIsThePlayersVehicle) {
    LevelLayout layout;
    layout.extra = [] {
        LevelBuilder::TriggerBox("StartLine", {0, 1, 20}, {10, 2, 1})->AddComponent<EnterStartStunts>();
        LevelBuilder::TriggerBox("Near", {20, 1, 20}, {4, 2, 4})->AddComponent<Triggerrrrrrr>()->Camee = Named("CarCamera");
    };
    OpenLevel(layout);
    // The collider's own object carries the player's tag while its root does not, so both volumes
    // have to ignore it.
    GameObject* runner = Runner("Player", /*rootTagged=*/false);
    Put(runner, {0, 1, 20});
    EXPECT_FALSE(EnterStartStunts::startedstunts.get());
    Put(runner, {20, 1, 20});
    // The near volume would have set 0.8, as the next test shows; 6 is the distance left
    // untouched.
    EXPECT_EQ(Rig()->TPSDistance, 6);
    // Only the root's tag changes between the two visits to the start line, so the flag set
    // afterwards is due to it.
    runner->transform()->root()->gameObject()->SetTag("Player");
    // Leaves the volumes first, so that the next move is a fresh entry.
    Put(runner, {50, 5, 50});
    Put(runner, {0, 1, 20});
    EXPECT_TRUE(EnterStartStunts::startedstunts.get());
}

TEST_F(TriggerScene, CameraDistanceVolumesSetTheFollowDistanceAtOnceOrTwoSecondsLater) {
    LevelLayout layout;
    layout.extra = [] {
        LevelBuilder::TriggerBox("Near", {20, 1, 20}, {4, 2, 4})->AddComponent<Triggerrrrrrr>()->Camee = Named("CarCamera");
        LevelBuilder::TriggerBox("Far", {40, 1, 20}, {4, 2, 4})->AddComponent<Exitttt>()->Cameee = Named("CarCamera");
    };
    OpenLevel(layout);
    ASSERT_NE(Exitttt::instance.get(), nullptr);
    GameObject* runner = Runner("Player");
    Put(runner, {20, 1, 20});
    EXPECT_FLOAT_EQ(Rig()->TPSDistance, 0.8f);
    // Three frames inside, three outside and the 100 below are 106 frames, just short of two
    // seconds at 60 a second. The 20 after that pass the mark.
    Put(runner, {40, 1, 20}, 3);
    Put(runner, {50, 5, 50}, 3);  // left again: the delayed change still comes
    Frames(100);                  // 1.75 s after the entry
    EXPECT_FLOAT_EQ(Rig()->TPSDistance, 0.8f);
    Frames(20);
    EXPECT_FLOAT_EQ(Rig()->TPSDistance, 6.0f);
    // A value neither volume sets, so the direct call has something to change. No frame runs
    // before the check, which proves the change is immediate.
    Rig()->TPSDistance = 1;
    Exitttt::instance->Delay();  // the mission briefing's call: at once
    EXPECT_FLOAT_EQ(Rig()->TPSDistance, 6.0f);
}

TEST_F(TriggerScene, AFailVolumeForTheCharacterRestartsTheLevelAtOnce) {
    OpenLevel();
    GameObject::Create("Marker");  // not part of the level: gone after a reload
    // Something that is not the character: nothing happens.
    GameObject* crate = Runner("Untagged");
    // Built right around the crate's starting place, so the contact needs no move.
    GameObject* pit = LevelBuilder::TriggerBox("Pit", {50, 5, 50}, {4, 4, 4});
    pit->AddComponent<charFail>();
    Frames(3);
    EXPECT_NE(Named("Marker"), nullptr);
    // From here the pit goes to the character, with the crate out of the way.
    crate->SetActive(false);
    Put(pit, Named("Player1")->transform()->position(), 1);
    // One frame for the contact and one for the load. After the reload the crate and pit pointers
    // must not be used, as their objects belonged to the old scene.
    Frames(1);
    EXPECT_EQ(Named("Marker"), nullptr);
    // The same scene is active again, so the marker vanished through a restart and not through a
    // change of level.
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Test");
}

TEST_F(TriggerScene, ACameraZoneCutsToTheWheelCameraAndReturnsAfterTwoAndAHalfSeconds) {
    LevelLayout layout;
    layout.extra = [] { GameObject::Create("SideAnchor")->AddComponent<stopChildRotation>(); };
    OpenLevel(layout);
    EnterExitCar* car = Drive();
    ASSERT_NE(car, nullptr);
    ASSERT_NE(stopChildRotation::obj.get(), nullptr);
    // The zone gets no component here. Its name is what this test gives it to be recognised by,
    // where the next test uses a tag. It is built far off and then moved onto the vehicle.
    GameObject* zone = LevelBuilder::TriggerBox("CamChange2", {80, 1, 80}, {6, 4, 6});
    Frames(2);
    // Taken before the contact, because the anchor is expected to store where the vehicle stood
    // when the zone was entered.
    const Vector3 carAt = car->transform()->position();
    Put(zone, carAt, 2);
    EXPECT_EQ(Rig()->cameraMode, CameraMode::Wheel);
    EXPECT_LT(Vector3::Distance(stopChildRotation::obj->position, carAt), 0.05f);
    // The anchor sits beside the stored position and looks at the vehicle.
    const Transform* anchor = stopChildRotation::obj->transform();
    EXPECT_LT(Vector3::Distance(anchor->position(), stopChildRotation::obj->position + Vector3{35, 2, 10}), 1e-3f);
    const Vector3 toCar = (car->transform()->position() - anchor->position()).normalized();
    // Both vectors have length one, so a dot product above 0.999 means the anchor points within
    // about 2.6 degrees of the vehicle.
    EXPECT_GT(Vector3::Dot(anchor->forward(), toCar), 0.999f);

    // A second entry one second later schedules a second return.
    Put(zone, {80, 1, 80}, 28);
    // Counted in frames from the first entry, this one comes at about 30. The first return is due
    // at 150 and the second at about 180.
    Put(zone, carAt, 30);
    EXPECT_EQ(Rig()->cameraMode, CameraMode::Wheel);
    // Reaches frame 155, after the first return and before the second.
    Frames(95);  // 2.6 s after the first entry
    EXPECT_EQ(Rig()->cameraMode, CameraMode::ThirdPerson);
    // Sets the wheel camera by hand so that the second return has something to undo; the 60 frames
    // below run to 215, past 180.
    Rig()->ChangeCamera(CameraMode::Wheel);
    Frames(60);
    EXPECT_EQ(Rig()->cameraMode, CameraMode::ThirdPerson);
}

TEST_F(TriggerScene, ATaggedCameraZoneStoresTheVehiclesFirstChildRotationInTheAnchor) {
    LevelLayout layout;
    layout.extra = [] { GameObject::Create("SideAnchor")->AddComponent<stopChildRotation>(); };
    OpenLevel(layout);
    EnterExitCar* car = Drive();
    GameObject* zone = LevelBuilder::TriggerBox("SideZone", {80, 1, 80}, {6, 4, 6});
    zone->SetTag("CamChange3");
    Frames(2);
    Put(zone, car->transform()->position(), 2);
    // Read after the contact frames, in which the vehicle may have moved a little; hence the
    // tolerance of half a degree.
    const Quaternion expected = car->transform()->GetChild(0)->rotation();
    EXPECT_LT(Quaternion::Angle(stopChildRotation::obj->rotation, expected), 0.5f);
    // This kind of zone stores a rotation but does not cut to another camera.
    EXPECT_EQ(Rig()->cameraMode, CameraMode::ThirdPerson);
}

TEST_F(TriggerScene, AFailVolumeShowsTheFailPageForThePlayersVehicleOnly) {
    LevelLayout layout;
    layout.extra = [] { LevelBuilder::TriggerBox("Water", {0, 1, 40}, {10, 2, 4})->AddComponent<FailCheck>(); };
    OpenLevel(layout);
    GameObject* stranger = Runner("Untagged");
    Put(stranger, {0, 1, 40});
    EXPECT_FALSE(Shown("FailPage"));
    // Removes the stranger, so that the page can be put down to the tagged body alone.
    stranger->SetActive(false);
    Put(Runner("Player"), {0, 1, 40});
    EXPECT_TRUE(Shown("FailPage"));
}

namespace {
// Brings a ramp piece (or a fall-out volume) into contact with the vehicle and takes it away.
void Touch(GameObject* piece, EnterExitCar* car, const std::function<void(int)>& frames) {
    // The place is read anew for each contact, because the vehicle may have shifted since the last
    // one.
    piece->transform()->SetPosition(car->transform()->position() + Vector3{0, 0.95f, 0});
    frames(3);
    // Taking the piece away ends the contact; left in place, it would not count as a new one next
    // time.
    piece->transform()->SetPosition({120, 20, 120});
    frames(3);
}

GameObject* RampPiece() {
    GameObject* piece = LevelBuilder::Wall("RampPiece", {120, 20, 120}, {1, 0.6f, 1});
    piece->SetTag("Vuze");
    return piece;
}
GameObject* FallOutVolume() {
    GameObject* volume = LevelBuilder::TriggerBox("FallOut1", {120, 30, 120}, {1, 0.6f, 1});
    volume->SetTag("FallOut");
    return volume;
}
}  // namespace

TEST_F(TriggerScene, EachRampContactCostsTwentyWhileTheRewardIsAboveTwoHundred) {
    OpenLevel();
    EnterExitCar* car = Drive();
    ASSERT_EQ(car->gameObject()->name(), "Drivable C1");
    GameObject* piece = RampPiece();
    // Frames() belongs to the fixture, so the free function Touch gets it wrapped in a lambda.
    auto frames = [this](int n) { Frames(n); };
    ASSERT_EQ(LevelComplete::obj->earnedStuntCash, 800);
    for (int n = 1; n <= 33; ++n) {
        Touch(piece, car, frames);
        // Contact 29 leaves 220 and contact 30 leaves 200. The last three contacts check that
        // nothing more is taken there.
        ASSERT_EQ(LevelComplete::obj->earnedStuntCash, std::max(800 - 20 * n, 200)) << n << " contacts";
    }
}

TEST_F(TriggerScene, FallingOffTheCourseDrawsOneHundredOneFiftyOrTwoHundredAndRampsNoLongerCount) {
    std::set<int> draws;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        // Every seed gets a run of its own, and a fixed seed makes its draws repeatable.
        RunOptions options;
        options.seed = seed;
        StartRun({}, options);
        SceneRegistry::Register("Test", 70, [] {
            LevelLayout layout;
            layout.page = true;
            BuildLevel(layout);
        });
        ASSERT_TRUE(run().Boot("Test"));
        EnterExitCar* car = Drive();
        auto frames = [this](int n) { Frames(n); };
        GameObject* volume = FallOutVolume();
        GameObject* piece = RampPiece();
        Touch(piece, car, frames);
        // One ramp contact takes 800 to 780, which shows that ramps still count before the fall.
        ASSERT_EQ(LevelComplete::obj->earnedStuntCash, 780);
        Touch(volume, car, frames);
        const int drawn = LevelComplete::obj->earnedStuntCash;
        EXPECT_TRUE(drawn == 100 || drawn == 150 || drawn == 200) << drawn;
        draws.insert(drawn);
        // None of the three possible amounts is above 200, so the ramp rule has nothing left to
        // take.
        Touch(piece, car, frames);
        Touch(piece, car, frames);
        EXPECT_EQ(LevelComplete::obj->earnedStuntCash, drawn);
        // A second fall-out draws again.
        Touch(volume, car, frames);
        draws.insert(LevelComplete::obj->earnedStuntCash);
    }
    // Two draws for each of ten seeds have to yield all three amounts and no other. This also
    // covers the second draws, which are not checked one by one.
    EXPECT_EQ(draws, (std::set<int>{100, 150, 200}));
}
