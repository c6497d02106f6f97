// The platform's collider, body and ray cast facades over the physics world.
#include "platform/log.h"
#include "runtime/physics_internal.h"

namespace engine {
using detail::PhysicsAccess;
using namespace physics;

namespace {
BodyRec* Rec(const Rigidbody& b) { return static_cast<BodyRec*>(PhysicsAccess::proxy(b)); }
// Null covers two cases: no record yet, or a record that holds no Bullet body. Callers then fall
// back to the values kept on the component.
btRigidBody* Simulated(const Rigidbody& b) {
    BodyRec* r = Rec(b);
    return r ? r->body.get() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- Collider

void Collider::OnEnable() {
    if (PhysicsWorld* p = PhysicsWorld::Get()) p->Add(*this);
}

void Collider::OnDisable() { PhysicsWorld::Remove(*this); }

Rigidbody* Collider::attachedRigidbody() const {
    // Once a record exists it decides alone: an ignored collider, or one whose record has no body,
    // gives null without trying the hierarchy below.
    if (auto* r = static_cast<const ColliderRec*>(proxy_)) return r->body && !r->ignored ? r->body->rb : nullptr;
    return gameObject() ? gameObject()->GetComponentInParent<Rigidbody>() : nullptr;
}

// ---------------------------------------------------------------- Rigidbody

void Rigidbody::OnEnable() {
    if (PhysicsWorld* p = PhysicsWorld::Get()) p->Add(*this);
}

void Rigidbody::OnDisable() { PhysicsWorld::Remove(*this); }

// The Bullet body wins when there is one, since the simulation changes its velocity without going
// through SetVelocity; velocity_ is the fallback.
Vector3 Rigidbody::velocity() const {
    if (btRigidBody* b = Simulated(*this)) return FromBt(b->getLinearVelocity());
    return velocity_;
}

void Rigidbody::SetVelocity(const Vector3& v) {
    velocity_ = v;
    if (btRigidBody* b = Simulated(*this)) {
        b->setLinearVelocity(ToBt(v));
        // A zero velocity does not wake the body, so stopping one that is already asleep leaves it
        // asleep.
        if (!(v == Vector3::zero())) b->activate(true);
    }
}

Vector3 Rigidbody::angularVelocity() const {
    if (btRigidBody* b = Simulated(*this)) return FromBt(b->getAngularVelocity());
    return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vector3& w) {
    angularVelocity_ = w;
    if (btRigidBody* b = Simulated(*this)) {
        b->setAngularVelocity(ToBt(w));
        if (!(w == Vector3::zero())) b->activate(true);
    }
}

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    // A zero or negative mass counts as 1, which keeps the Impulse division finite.
    const float m = mass > 0 ? mass : 1;
    switch (mode) {
        // Force and Acceleration only add to force_, while the other two modes change velocity at
        // once. With mass 2 and an input of 10 along x, Acceleration adds 20 to force_, Impulse
        // adds 5 to the velocity and VelocityChange adds 10.
        case ForceMode::Force: force_ += force; break;
        case ForceMode::Acceleration: force_ += force * m; break;
        case ForceMode::Impulse: SetVelocity(velocity() + force / m); break;
        case ForceMode::VelocityChange: SetVelocity(velocity() + force); break;
    }
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    switch (mode) {
        case ForceMode::Force: torque_ += torque; break;
        // Unlike the linear case, this is turned into one fixed step's worth of angular velocity
        // right away and never reaches torque_.
        case ForceMode::Acceleration: SetAngularVelocity(angularVelocity() + torque * World::kFixedDelta); break;
        case ForceMode::Impulse:
            if (btRigidBody* b = Simulated(*this)) {
                // Bullet scales the impulse by the body's inverse inertia, so the resulting spin
                // depends on its shape and orientation.
                b->applyTorqueImpulse(ToBt(torque));
                b->activate(true);
            } else {
                // Without a Bullet body there is no inertia tensor to use, so mass alone scales
                // the change.
                angularVelocity_ += torque / (mass > 0 ? mass : 1);
            }
            break;
        case ForceMode::VelocityChange: SetAngularVelocity(angularVelocity() + torque); break;
    }
}

bool Rigidbody::IsSleeping() const {
    btRigidBody* b = Simulated(*this);
    // Kinematic bodies and those without a Bullet body always report awake.
    return b && !isKinematic && !b->isActive();
}

void Rigidbody::WakeUp() {
    if (btRigidBody* b = Simulated(*this)) b->activate(true);
}

// ---------------------------------------------------------------- Physics

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit& hit) {
    PhysicsWorld* p = PhysicsWorld::Get();
    // Without a world the result is false and hit is left untouched.
    return p && p->Raycast(origin, direction, maxDistance, &hit);
}

bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance) {
    PhysicsWorld* p = PhysicsWorld::Get();
    return p && p->Raycast(origin, direction, maxDistance, nullptr);
}

Vector3 Physics::gravity() {
    PhysicsWorld* p = PhysicsWorld::Get();
    return p ? p->gravity() : Vector3{0, -9.81f, 0};
}

void Physics::SetGravity(const Vector3& g) {
    // Without a world the value is dropped, and gravity() keeps returning its default.
    if (PhysicsWorld* p = PhysicsWorld::Get()) p->SetGravity(g);
}

}  // namespace engine
