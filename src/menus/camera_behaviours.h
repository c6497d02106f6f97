#pragma once
// Cameras that keep looking at the player's vehicle and camera anchors that hold a fixed
// orientation. The player's vehicle is the one the vehicle camera rig follows.
#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/run_static.h"

namespace engine {
class CameraRig;
class VehicleController;
}  // namespace engine

// A camera that turns to look at the player's vehicle every frame after movement. It keeps
// looking for the rig and the vehicle until both exist.
class VehicleWatchingCamera : public engine::Component {
public:
    engine::Ref<engine::CameraRig> rig;
    engine::Ref<engine::VehicleController> vehicle;
    engine::Vector3 lastPosition;

    void Start() override;
    void LateUpdate() override;
};

// The trackside cameras the scenes place; both watch the vehicle the same way.
class WheelCamera final : public VehicleWatchingCamera {};
class EngineCamera final : public VehicleWatchingCamera {};

// The side-view anchor used during a jump: the camera-zone triggers store a rotation and a
// position; every frame after movement the anchor takes that rotation, sits at the position plus
// (35, 2, 10) and looks at the player's vehicle.
class stopChildRotation : public engine::Component {
public:
    // Registered when it wakes; the triggers rely on that.
    inline static engine::Ref<stopChildRotation> obj;
    engine::Quaternion rotation;
    engine::Vector3 position;

    void Awake() override;
    void LateUpdate() override;
};

// Keeps a fixed world orientation, whatever its parent does.
class stopHoodCamRotation : public engine::Component {
public:
    inline static engine::Ref<stopHoodCamRotation> obj;
    engine::Quaternion rotation;

    void Awake() override;
    void Start() override;
    void LateUpdate() override;
};
