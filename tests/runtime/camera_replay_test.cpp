// The vehicle camera rig's mode cycle and follow, and the replay recorder's playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/camera_rig.h"
#include "platform/level_builder.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/replay.h"
#include "platform/vehicle.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {
// With this frame length each frame carries one physics step, so frames and replay samples can be
// counted against each other.
constexpr double kStep = 0.02;

// Creates the rig and the recorder that the tests reach through their Instance pointers, so
// StartRun must come before either is used.
void DrivingScene() {
    LevelBuilder::Ground("Ground", {0, 0, 0}, 400, 400);
    GameObject* car = LevelBuilder::Vehicle("Car", {0, 0, 0}, 0);
    car->AddComponent<ReplayMarker>();
    auto* v = car->GetComponent<VehicleController>();
    v->canControl = v->engineRunning = true;
    GameObject::Create("Rig")->AddComponent<CameraRig>();
    GameObject::Create("Recorder")->AddComponent<ReplayRecorder>();
}

// Looks the car up on every call, so it finds the one in the run started last and not one from an
// earlier run.
VehicleController* Car() { return GameObject::Find("Car")->GetComponent<VehicleController>(); }

using CameraRigTest = RunTest;
using ReplayTest = RunTest;
}  // namespace

TEST_F(CameraRigTest, NextModeCyclesInFixedOrderAndWrapsAPastCounterToThirdPerson) {
    StartRun(DrivingScene);
    CameraRig& rig = *CameraRig::Instance;
    // A count past the end of the cycle: the next change has to fall back to third person and
    // restart the count at 0.
    rig.cameraSwitchCount = 10;
    rig.ChangeCamera();
    EXPECT_EQ(rig.cameraMode, CameraMode::ThirdPerson);
    EXPECT_EQ(rig.cameraSwitchCount, 0);
    const CameraMode cycle[] = {CameraMode::Wheel, CameraMode::Hood, CameraMode::Top, CameraMode::ThirdPerson};
    for (CameraMode expected : cycle) {
        rig.ChangeCamera();
        EXPECT_EQ(rig.cameraMode, expected);
    }
    rig.ChangeCamera(CameraMode::Wheel);
    EXPECT_EQ(rig.cameraMode, CameraMode::Wheel);
    rig.ChangeCamera();
    EXPECT_EQ(rig.cameraMode, CameraMode::Hood) << "the cycle goes on from a named mode";
}

TEST_F(CameraRigTest, ThirdPersonFollowsThePlayerCarAtItsDistance) {
    StartRun(DrivingScene);
    CameraRig& rig = *CameraRig::Instance;
    rig.playerCar = Car();
    Car()->SetAutopilot(1, 0, 0.2f);
    // The rig is kept between the two distances, so the second pass also shows it closing in from
    // 6 to 0.8 within one second of frames.
    for (float distance : {6.0f, 0.8f}) {
        rig.TPSDistance = distance;
        Frames(60, 1.0 / 60);
        const Vector3 car = Car()->transform()->position();
        const Vector3 cam = rig.transform()->position();
        // Heights are zeroed to compare the distance along the ground alone; the height has its
        // own check below.
        EXPECT_NEAR(Vector3::Distance({cam.x, 0, cam.z}, {car.x, 0, car.z}), distance, 0.01f);
        EXPECT_NEAR(cam.y - car.y, rig.TPSHeight, 0.01f);
        // A dot product of 0.95 allows about 18 degrees between the view direction and the line to
        // the car.
        EXPECT_GT(Vector3::Dot(rig.transform()->forward(), (car - cam).normalized()), 0.95f) << "looking at it";
    }
}

TEST_F(ReplayTest, PlaybackPassesThroughTheRecordedPositions) {
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        StartRun(DrivingScene);
        Frames(2, kStep);
        ReplayRecorder& recorder = *ReplayRecorder::Instance;
        Transform* car = Car()->transform();
        Car()->SetAutopilot(1, 0, 0.3f);
        recorder.StartRecording();
        std::vector<Vector3> seen;
        for (int i = 0; i < 100; ++i) {
            Frames(1, kStep);
            seen.push_back(car->position());
        }
        recorder.StopRecording();
        Car()->ClearAutopilot();
        const Vector3 before = car->position();

        recorder.Play(0, true, backwards, true);
        // The first sample is already on show when Play returns, so it is taken before any frame
        // runs.
        std::vector<Vector3> played{car->position()};
        while (recorder.isReplaying()) {
            Frames(1, kStep);
            // The frame that ends the playback puts the car back where it was, so its position is
            // no sample.
            if (recorder.isReplaying()) played.push_back(car->position());
        }
        // Puts a backward playback into driving order, so that one comparison serves both
        // directions.
        if (backwards) std::reverse(played.begin(), played.end());
        // Each physics step of playback shows the next sample, exactly as it was seen while driving
        // (a sample is taken at the start of a step, so it is what the frame before showed).
        ASSERT_EQ(played.size(), seen.size());
        // played[0] dates from before the first driven frame and has no partner in seen; played[1]
        // matches seen[0], and played[99] matches seen[98].
        for (std::size_t k = 1; k < played.size(); ++k) ASSERT_EQ(played[k], seen[k - 1]) << "sample " << k;
        EXPECT_FALSE(recorder.isReplaying());
        EXPECT_LT(Vector3::Distance(car->position(), before), 0.5f) << "back where it was when the replay began";
        // A body left kinematic would no longer respond to forces, and the car could not drive on.
        EXPECT_FALSE(Car()->gameObject()->GetComponent<Rigidbody>()->isKinematic);
    }
}
