/*
 * Aims cameras and holds anchors in LateUpdate, so they work from where the vehicle ended up this
 * frame. Both anchors register in a static obj; stopChildRotation is given its pose from outside,
 * while stopHoodCamRotation keeps the orientation it had in Awake.
 */
#include "menus/camera_behaviours.h"

#include "platform/camera_rig.h"
#include "platform/vehicle.h"

namespace {
// Shared by the two vehicle-watching cameras: find the rig, then its vehicle, then look at it.
void Watch(engine::Transform& self, engine::Ref<engine::CameraRig>& rig, engine::Ref<engine::VehicleController>& vehicle,
           engine::Vector3& lastPosition) {
    // A call fills at most one empty reference and returns, so aiming starts on the call after the
    // vehicle is found.
    if (!rig) {
        rig = engine::CameraRig::Instance;
        return;
    }
    if (!vehicle) {
        vehicle = rig->playerCar;
        return;
    }
    lastPosition = vehicle->transform()->position();
    self.LookAt(lastPosition);
}

engine::VehicleController* PlayersVehicle() {
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}
}  // namespace

void VehicleWatchingCamera::Start() { rig = engine::CameraRig::Instance; }
void VehicleWatchingCamera::LateUpdate() { Watch(*transform(), rig, vehicle, lastPosition); }

void stopChildRotation::Awake() { obj = this; }

// The position is set before LookAt because the aim depends on it. With a vehicle present, LookAt
// replaces the stored rotation.
void stopChildRotation::LateUpdate() {
    transform()->SetRotation(rotation);
    transform()->SetPosition(position + engine::Vector3{35, 2, 10});
    if (auto* car = PlayersVehicle()) transform()->LookAt(car->transform()->position());
}

void stopHoodCamRotation::Awake() { rotation = transform()->rotation(); }
void stopHoodCamRotation::Start() { obj = this; }
void stopHoodCamRotation::LateUpdate() { transform()->SetRotation(rotation); }
