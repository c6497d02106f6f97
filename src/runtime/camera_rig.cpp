// The vehicle camera rig and the frame system that places it after every LateUpdate.
#include "platform/camera_rig.h"

#include "platform/vehicle.h"
#include "runtime/physics_world.h"

namespace engine {

Ref<CameraRig> CameraRig::Instance;

// The rig that woke last is the one the frame system places.
void CameraRig::Awake() { Instance = this; }

void CameraRig::ChangeCamera() {
    ++cameraSwitchCount;
    // Wraps to the first mode after the last, and also recovers from a counter set out of range.
    if (cameraSwitchCount >= kModeCount || cameraSwitchCount < 0) cameraSwitchCount = 0;
    cameraMode = static_cast<CameraMode>(cameraSwitchCount);
}

// Sets the counter too, so the next cycling call continues from this mode.
void CameraRig::ChangeCamera(CameraMode mode) {
    cameraMode = mode;
    cameraSwitchCount = static_cast<int>(mode);
}

namespace {
// The heading without pitch, so slopes do not swing the camera up or down. A car pointing straight
// up or down has no heading, and world forward stands in.
Vector3 FlatForward(const Transform& t) {
    Vector3 f = t.forward();
    f.y = 0;
    return f.sqrMagnitude() > 1e-6f ? f.normalized() : Vector3::forward();
}

void Place(CameraRig& rig) {
    VehicleController* car = rig.playerCar.get();
    // With no active car the camera stays where it last was.
    if (!car || !car->gameObject()->activeInHierarchy()) return;
    const Transform& target = *car->transform();
    Transform& self = *rig.transform();
    switch (rig.cameraMode) {
        case CameraMode::ThirdPerson: {
            const Vector3 at = target.position();
            // With TPSDistance 6 and TPSHeight 2, the camera sits 6 behind the car along its flat
            // heading and 2 above it.
            self.SetPosition(at - FlatForward(target) * rig.TPSDistance + Vector3::up() * rig.TPSHeight);
            self.LookAt(at + Vector3::up() * 0.5f);
            break;
        }
        case CameraMode::Wheel:
            self.SetPositionAndRotation(
                target.TransformPoint({-(car->halfTrack + 0.25f), car->wheelHeight, car->frontAxle - car->wheelRadius * 2}),
                target.rotation());
            break;
        case CameraMode::Hood: self.SetPositionAndRotation(target.TransformPoint({0, 0.9f, 0.6f}), target.rotation()); break;
        case CameraMode::Top:
            self.SetPosition(target.position() + Vector3{0, 20, 0});
            // Looking straight down, the car's heading serves as the up direction, so it points to
            // the top of the picture.
            self.SetRotation(Quaternion::LookRotation(Vector3::down(), FlatForward(target)));
            break;
    }
}

class CameraRigSystem final : public FrameSystem {
public:
    void AfterLateUpdate(float) override {
        if (CameraRig* rig = CameraRig::Instance.get(); rig && rig->isActiveAndEnabled()) Place(*rig);
    }
};
}  // namespace

void InstallCameraRigSystem(World& world) { world.AddSystem<CameraRigSystem>(); }

}  // namespace engine
