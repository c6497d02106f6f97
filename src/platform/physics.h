#pragma once
// Colliders, rigid bodies, trigger volumes, contacts and ray casts.
//
// Model (the component engines' one):
//   - A collider is a component on an object. Its shape follows the object's world pose and scale.
//   - A Rigidbody makes its object and every collider on it or below it (down to the next
//     Rigidbody) one simulated body. Colliders with no Rigidbody above them are static; game
//     code may still move them through their transforms.
//   - A trigger collider (isTrigger) takes part in no collision; it reports entries and exits.
//   - Contacts and trigger entries need a Rigidbody on at least one side; two static colliders
//     never report anything. Collision starts additionally need a non-kinematic body.
//   - A collider or Rigidbody takes part while it is enabled on an active object: SetEnabled(false)
//     or hiding the object takes it out at once, and switching it back on makes it new again, so a
//     collider that is still touching when it returns reports a fresh entry.
//   - Transforms and bodies stay in step: what game code sets on a transform is taken by the
//     simulation at the next physics step or ray cast (a teleport for bodies, keeping their velocity);
//     after every step the runtime writes each moving body's pose into its object's transform.
//
// When the runtime calls the game (every fixed step: after every FixedUpdate comes the physics
// step, then these, gathered during the step and delivered after it):
//   OnTriggerEnter(Collider& other)        a trigger started to overlap another collider: once per
//                                          entry, again on every new entry after an exit
//   OnTriggerExit(Collider& other)         that overlap ended (not sent when a collider is switched
//                                          off; switched on again, it enters afresh)
//   OnCollisionEnter(const Collision& c)   two solid colliders started to touch; a pair keeps
//                                          touching until its last contact point has gone
// Each goes to every component of the collider's object and, when the collider belongs to a body
// on another object, of that body's object too (disabled components included, as the engines do).
// Within a step the events come in a fixed order (by when the colliders were switched on), so the
// same inputs always give the same callbacks. An event whose collider was switched off or hidden
// earlier in the same delivery is dropped. Callbacks may switch colliders off, move, hide and destroy
// objects; the physics world takes the changes at its next step.
//
// Contacts lag the poses by one step: they are found at the start of a step, before the bodies move.
#include <limits>
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"

namespace engine {

class Rigidbody;
namespace detail {
struct PhysicsAccess;
}

// A triangle mesh for mesh colliders: three vertex indices per triangle, clockwise when seen from
// the front (rays hit front faces only; bodies collide with both sides). The simulation reads it
// in place, so a mesh stays unchanged while a collider uses it: to change the shape, give the
// collider another mesh.
struct Mesh {
    std::vector<Vector3> vertices;
    std::vector<int> triangles;
};

class Collider : public Component {
public:
    bool isTrigger = false;
    // Shape offset in the object's local space (box, sphere, capsule; ignored for meshes).
    Vector3 center;
    // Surface response; a body made of several colliders uses its first collider's values.
    float friction = 0.6f;
    float bounciness = 0;

    // The body this collider belongs to, or empty for a static collider.
    [[nodiscard]] Rigidbody* attachedRigidbody() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    enum class Kind { Box, Sphere, Capsule, Mesh };
    explicit Collider(Kind kind) : kind_(kind) {}

private:
    friend struct detail::PhysicsAccess;
    Kind kind_;
    void* proxy_ = nullptr;  // the runtime's record while the collider takes part
};

class BoxCollider final : public Collider {
public:
    BoxCollider() : Collider(Kind::Box) {}
    Vector3 size = Vector3::one();  // full extents, local space
};

class SphereCollider final : public Collider {
public:
    SphereCollider() : Collider(Kind::Sphere) {}
    float radius = 0.5f;
};

class CapsuleCollider final : public Collider {
public:
    CapsuleCollider() : Collider(Kind::Capsule) {}
    float radius = 0.5f;
    float height = 2;   // end to end, caps included
    int direction = 1;  // axis: 0 x, 1 y, 2 z
};

// Static triangle mesh (ground, ramps). On a Rigidbody it is ignored, with a warning.
class MeshCollider final : public Collider {
public:
    MeshCollider() : Collider(Kind::Mesh) {}
    std::shared_ptr<const Mesh> sharedMesh;
};

enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };

// A simulated body. Its fields are read at every physics step, so changing them takes effect at
// the next one. Velocities are in world space (m/s, rad/s).
class Rigidbody final : public Component {
public:
    float mass = 1;
    float drag = 0;             // share of the velocity lost per second, 0 to 1
    float angularDrag = 0.05f;  // the same for the spin
    bool useGravity = true;
    bool isKinematic = false;  // moved only through its transform; pushes others, is not pushed
    bool freezeRotation = false;
    // Show the pose blended between the last two physics steps in frames that fall between steps,
    // so the object moves every frame while it moves at all.
    bool interpolate = false;
    Vector3 centerOfMass;  // local space

    [[nodiscard]] Vector3 velocity() const;
    void SetVelocity(const Vector3& v);
    [[nodiscard]] Vector3 angularVelocity() const;
    void SetAngularVelocity(const Vector3& w);
    // Forces and torques act during the next physics step; impulses and velocity changes at once.
    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);
    // A body at rest falls asleep (its pose then stays exactly as it is) until something hits it,
    // a force or velocity is given to it, or its transform is moved.
    [[nodiscard]] bool IsSleeping() const;
    void WakeUp();

    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct detail::PhysicsAccess;
    void* proxy_ = nullptr;
    Vector3 velocity_, angularVelocity_;  // kept while the body is not simulated
    Vector3 force_, torque_;              // waiting for the body's next step
};

// What a contact tells each side about the other.
struct Collision {
    Ref<Collider> collider;      // the other collider
    Ref<GameObject> gameObject;  // its object
    Ref<Transform> transform;    // its transform
    Ref<Rigidbody> rigidbody;    // the body it belongs to; empty when it is static
    Ref<Transform> root;         // the root of its object's hierarchy
    Vector3 point;               // deepest contact point, world space
    Vector3 normal;              // contact normal, pointing from the other collider toward this one
};

struct RaycastHit {
    Ref<Collider> collider;
    Ref<Transform> transform;  // the hit collider's transform
    Ref<Rigidbody> rigidbody;
    Vector3 point, normal;
    float distance = 0;
};

class Physics {
public:
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // The closest solid collider along the ray within maxDistance. Triggers are passed through, and
    // so is a convex collider the ray starts inside. Sees every collider switched on and every
    // transform moved up to this moment. False (and `hit` unchanged) when nothing is hit.
    static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit);
    static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = kInfinity);
    [[nodiscard]] static Vector3 gravity();
    static void SetGravity(const Vector3& g);  // default (0, -9.81, 0)
};

}  // namespace engine
