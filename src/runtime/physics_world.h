#pragma once
// The frame system behind platform/physics.h and platform/vehicle.h, on Bullet. This header stays
// free of Bullet so that tests and tools can reach the system; the Bullet side is in
// runtime/physics_internal.h.
//
// Per fixed step (after every FixedUpdate):
//   1. take what game code changed: colliders and bodies switched on or off, fields, transforms
//   2. one Bullet step of 0.02 s; then a moving body that sank far into (or crossed) a static
//      surface is put back on its near side (Impl::KeepOutOfStatics)
//   3. write the pose of every body that moved into its transform; refresh vehicle readouts
//   4. diff the touching collider pairs against the previous step and deliver exits, trigger
//      entries and collision starts in collider order
// Once a frame after the fixed steps, interpolated bodies get their blended pose.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/physics.h"
#include "runtime/world.h"

namespace engine {

class VehicleController;

// A wheel as the simulation holds it, in its vehicle object's local space: where a renderer
// draws it.
struct WheelPose {
    Vector3 center;  // the hub
    float radius = 0;
    float steerDeg = 0;  // about the vehicle's up axis, positive to the right
    float spinDeg = 0;   // rolled so far about the axle
    bool grounded = false;
};

class PhysicsWorld final : public FrameSystem {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    static PhysicsWorld* Get();  // the current world's, or null

    void FixedStep(float dt) override;
    void AfterFixedSteps(float dt) override;
    void ObjectDestroyed(GameObject& object) override;

    // Components switch themselves on and off here (from OnEnable / OnDisable).
    void Add(Collider& collider);
    void Add(Rigidbody& body);
    void Add(VehicleController& vehicle);
    static void Remove(Collider& collider);
    static void Remove(Rigidbody& body);
    static void Remove(VehicleController& vehicle);

    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit* hit);
    [[nodiscard]] Vector3 gravity() const;
    void SetGravity(const Vector3& g);

    // The four wheels of a simulated vehicle (front left, front right, rear left, rear right);
    // false while it has not simulated yet. Reads only.
    bool WheelPoses(const VehicleController& vehicle, std::array<WheelPose, 4>& out) const;

    // For tests and benchmarks.
    [[nodiscard]] std::int64_t stepCount() const { return steps_; }
    [[nodiscard]] int bodyCount() const;
    [[nodiscard]] int awakeBodyCount() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    std::int64_t steps_ = 0;
};

// Installs the physics world and the camera rig system into a new world.
void InstallPhysicsSystems(World& world);
void InstallCameraRigSystem(World& world);  // camera_rig.cpp

}  // namespace engine
