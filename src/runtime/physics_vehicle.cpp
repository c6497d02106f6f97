// Vehicles in the physics world: Bullet's raycast vehicle on a controller's body.
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <LinearMath/btAabbUtil2.h>

#include <cmath>

#include "platform/log.h"
#include "runtime/physics_internal.h"

namespace engine {
using detail::PhysicsAccess;
using namespace physics;

namespace {
constexpr int kWheels = 4;

// Runs for each wheel at creation and again on every SyncVehicle, so changed spring and grip
// fields take hold on a live vehicle. Attachment points, radius and rest length are not set here:
// they keep what addWheel received until the vehicle is created again.
void Tune(btWheelInfo& w, const VehicleController& c, float mass) {
    w.m_suspensionStiffness = c.suspensionStiffness;
    w.m_wheelsDampingRelaxation = c.suspensionDamping;
    w.m_wheelsDampingCompression = c.suspensionCompression;
    w.m_frictionSlip = c.grip;
    w.m_rollInfluence = c.rollInfluence;
    // Room for hard landings: about twelve times a wheel's share of the weight.
    w.m_maxSuspensionForce = mass * 30;
    // Bullet takes this in centimetres: a rest length of 0.3 gives 30. Travel equal to the rest
    // length lets the spring range from zero to twice its rest length.
    w.m_maxSuspensionTravelCm = c.suspensionRestLength * 100;
}
}  // namespace

// ---------------------------------------------------------------- wheel rays

bool physics::WheelRaycaster::Near(const btVector3& from, const btVector3& to) {
    // Outside a step the gathered list may name objects that have since gone, so the caller must
    // take the full ray test.
    if (!inStep || !vehicle) return false;
    if (!gathered) {
        gathered = true;
        // The box starts inside out, so the first point sets both corners. With no wheels it stays
        // that way and no ray fits in it.
        nearMin = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
        nearMax = -nearMin;
        // The rays as btRaycastVehicle::rayCast makes them from the wheels' state this step.
        for (int i = 0; i < vehicle->getNumWheels(); ++i) {
            const btWheelInfo& w = vehicle->getWheelInfo(i);
            const btVector3& source = w.m_raycastInfo.m_hardPointWS;
            // A rest length of 0.3 and a radius of 0.35 make a ray of 0.65. updateVehicle
            // refreshes the transforms of all wheels before its first ray, so the points of wheels
            // not yet cast are already current here.
            const btVector3 target =
                source + w.m_raycastInfo.m_wheelDirectionWS * (w.getSuspensionRestLength() + w.m_wheelsRadius);
            nearMin.setMin(source), nearMin.setMin(target);
            nearMax.setMax(source), nearMax.setMax(target);
        }
        struct Gather : btBroadphaseAabbCallback {
            std::vector<const btBroadphaseProxy*>* out = nullptr;
            bool process(const btBroadphaseProxy* proxy) override {
                // Nothing is filtered here: the chassis and triggers land in the list too, and
                // castRay drops them for each ray.
                out->push_back(proxy);
                return true;
            }
        } gather;
        near.clear();
        gather.out = &near;
        world->getBroadphase()->aabbTest(nearMin, nearMax, gather);
    }
    btVector3 lo = from, hi = from;
    lo.setMin(to), hi.setMax(to);
    // The comparisons include equality because the wheel rays themselves set the bounds: the
    // outermost ones touch the faces of the box.
    return nearMin.x() <= lo.x() && nearMin.y() <= lo.y() && nearMin.z() <= lo.z() && hi.x() <= nearMax.x() &&
           hi.y() <= nearMax.y() && hi.z() <= nearMax.z();
}

void* physics::WheelRaycaster::castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) {
    Callback cb(from, to);
    cb.self = chassis;
    // Bullet needs both sides to agree: the object's group must be in this mask and kRay in the
    // object's own mask. MaskOf gives kRay to the solid groups and not to triggers.
    cb.m_collisionFilterGroup = kRay;
    cb.m_collisionFilterMask = kSolids;
    if (!Near(from, to)) {
        world->rayTest(from, to, cb);
    } else {
        // What btCollisionWorld::rayTest does with the broadphase's leaves, over the near ones.
        btVector3 direction = to - from;
        direction.normalize();
        btVector3 inverse;
        unsigned int signs[3];
        for (int i = 0; i < 3; ++i) {
            // A zero component gets a huge inverse instead of a division by zero. A ray straight
            // down, (0, -1, 0), has -1 as its y inverse and signs {0, 1, 0}; the signs choose
            // which face of a box the ray enters first.
            inverse[i] = direction[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / direction[i];
            signs[i] = inverse[i] < btScalar(0);
        }
        // The direction has unit length, so this is the length of the ray; boxes beyond its end
        // are rejected.
        const btScalar lambdaMax = direction.dot(to - from);
        btTransform fromFrame = btTransform::getIdentity(), toFrame = btTransform::getIdentity();
        fromFrame.setOrigin(from);
        toFrame.setOrigin(to);
        for (const btBroadphaseProxy* proxy : near) {
            // A hit at the very start of the ray cannot be beaten, so the remaining objects are
            // skipped.
            if (cb.m_closestHitFraction == btScalar(0)) break;
            // The cast holds only while the world's broadphase is the btDbvtBroadphase that Impl
            // declares; proxies of another kind have no leaf.
            const btDbvtVolume& volume = static_cast<const btDbvtProxy*>(proxy)->leaf->volume;
            const btVector3 bounds[2] = {volume.Mins(), volume.Maxs()};
            btScalar tmin = 1;
            if (!btRayAabb2(from, inverse, signs, bounds, tmin, 0, lambdaMax)) continue;
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!cb.needsCollision(object->getBroadphaseHandle())) continue;
            btCollisionWorld::rayTestSingle(fromFrame, toFrame, object, object->getCollisionShape(), object->getWorldTransform(),
                                            cb);
        }
    }
    // Null tells the vehicle that this wheel has no ground under it, and the result is left
    // untouched.
    if (!cb.hasHit()) return nullptr;
    result.m_hitPointInWorld = cb.m_hitPointWorld;
    result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
    result.m_distFraction = cb.m_closestHitFraction;
    return const_cast<btCollisionObject*>(cb.m_collisionObject);
}

// ---------------------------------------------------------------- vehicles

void PhysicsWorld::Impl::CreateVehicle(VehicleRec& v, BodyRec& b) {
    const VehicleController& c = *v.ctrl;
    // A kinematic chassis has an inverse mass of zero; 1 stands in for its mass to avoid dividing
    // by zero. SyncVehicle works the mass out again each time, so the force limit follows a later
    // change.
    const float mass = b.body->getInvMass() > 0 ? 1 / b.body->getInvMass() : 1;
    v.raycaster = std::make_unique<WheelRaycaster>();
    v.raycaster->world = &world;
    v.raycaster->chassis = b.body.get();
    btRaycastVehicle::btVehicleTuning tuning;
    tuning.m_suspensionStiffness = c.suspensionStiffness;
    tuning.m_suspensionCompression = c.suspensionCompression;
    tuning.m_suspensionDamping = c.suspensionDamping;
    tuning.m_maxSuspensionTravelCm = c.suspensionRestLength * 100;
    tuning.m_frictionSlip = c.grip;
    tuning.m_maxSuspensionForce = mass * 30;
    v.vehicle = std::make_unique<btRaycastVehicle>(tuning, b.body.get(), v.raycaster.get());
    // Right is x, up is y and forward is z. VehicleReadouts relies on this when it takes basis
    // column 2 as forward.
    v.vehicle->setCoordinateSystem(0, 1, 2);
    // Wheel points are in the object's space; the chassis frame sits at the centre of mass.
    const btVector3 com = ToBt(b.rb->centerOfMass);
    const btVector3 down(0, -1, 0), axle(-1, 0, 0);
    // The order is front left, front right, rear left, rear right. WheelPoses repeats these
    // tables, and the tests on i < 2 and i >= 2 tell front from rear by it.
    const float xs[kWheels] = {-c.halfTrack, c.halfTrack, -c.halfTrack, c.halfTrack};
    const float zs[kWheels] = {c.frontAxle, c.frontAxle, c.rearAxle, c.rearAxle};
    for (int i = 0; i < kWheels; ++i) {
        // With a wheel height of 0.4 and a centre of mass at y = -0.2, the wheel is attached at y
        // = 0.6 in the chassis frame.
        btWheelInfo& w = v.vehicle->addWheel(btVector3(xs[i], c.wheelHeight, zs[i]) - com, down, axle, c.suspensionRestLength,
                                             c.wheelRadius, tuning, i < 2);
        Tune(w, c, mass);
    }
    // Bullet runs the vehicle after integrating, so a chassis resting on its springs reports the
    // next step's spring impulse, g * dt = 0.2 m/s upward: it could never fall asleep under the
    // usual threshold. Wheels braking it to a stop take it below this one within a few steps.
    b.body->setSleepingThresholds(0.3f, 0.3f);
    v.action = std::make_unique<VehicleAction>();
    v.action->vehicle = v.vehicle.get();
    v.action->chassis = b.body.get();
    v.action->raycaster = v.raycaster.get();
    // Set last because the vehicle's constructor already needs the raycaster. Without it Near
    // refuses and each wheel takes a full ray test.
    v.raycaster->vehicle = v.vehicle.get();
    world.addAction(v.action.get());
    v.body = &b;
    v.lastSteer = 0;
}

void PhysicsWorld::Impl::DestroyVehicle(VehicleRec& v) {
    // The action leaves the world before it is freed, then the vehicle goes before the raycaster
    // it points to. With nothing created, all of this does nothing.
    if (v.action) world.removeAction(v.action.get());
    v.action.reset();
    v.vehicle.reset();
    v.raycaster.reset();
    v.body = nullptr;
}

void PhysicsWorld::Impl::SyncVehicle(VehicleRec& v) {
    VehicleController& c = *v.ctrl;
    BodyRec* b = nullptr;
    if (auto* rb = c.gameObject()->GetComponent<Rigidbody>()) b = static_cast<BodyRec*>(PhysicsAccess::proxy(*rb));
    // A vehicle is tied to one chassis, so a changed or removed Rigidbody ends it, and a new one
    // is built below once a body exists.
    if (v.body != b) DestroyVehicle(v);
    if (!b || !b->body) {
        if (!v.warned)
            Debug::LogWarning("VehicleController on '" + c.name() + "' has no Rigidbody on its object; it cannot drive");
        v.warned = true;
        return;
    }
    if (!v.vehicle) CreateVehicle(v, *b);

    btRaycastVehicle& vehicle = *v.vehicle;
    const float dt = World::kFixedDelta;
    const float mass = b->body->getInvMass() > 0 ? 1 / b->body->getInvMass() : 1;
    // The total is shared out: a force of 4000 drives each wheel with 1000.
    const float engine = PhysicsAccess::engine(c) / kWheels;
    // Bullet's brake is the largest impulse a wheel may take in one step.
    const float brake = PhysicsAccess::brake(c) * dt / kWheels;
    // The two rear wheels share the full brake force: 3000 over a 0.02 s step gives each an
    // impulse of 30, against 15 from the foot brake at the same force. The larger of the two
    // applies, not their sum.
    const float handbrake = PhysicsAccess::handbrake(c) ? c.brakeForce * dt / 2 : 0;
    const float steer = PhysicsAccess::steer(c);
    for (int i = 0; i < kWheels; ++i) {
        vehicle.applyEngineForce(engine, i);
        vehicle.setBrake(i >= 2 ? std::max(brake, handbrake) : brake, i);
        vehicle.setSteeringValue(i < 2 ? steer : 0, i);
        Tune(vehicle.getWheelInfo(i), c, mass);
    }
    // VehicleAction skips a sleeping chassis, so the new inputs would have no effect without this.
    // Steering wakes it only when it changes; a wheel held at an angle lets the car fall asleep.
    if (engine != 0 || steer != v.lastSteer) b->body->activate(true);
    v.lastSteer = steer;
}

void PhysicsWorld::Impl::VehicleReadouts() {
    for (auto& vp : vehicles) {
        VehicleRec& v = *vp;
        if (!v.ctrl || !v.vehicle || !v.body || !v.body->body) continue;
        const btRigidBody& chassis = *v.body->body;
        const btVector3 forward = chassis.getWorldTransform().getBasis().getColumn(2);
        // The speed is signed: rolling backwards gives a negative value, and sideways sliding adds
        // nothing.
        const float speed = chassis.getLinearVelocity().dot(forward);
        int grounded = 0;
        for (int i = 0; i < v.vehicle->getNumWheels(); ++i) grounded += v.vehicle->getWheelInfo(i).m_raycastInfo.m_isInContact;
        PhysicsAccess::AfterStep(*v.ctrl, speed, grounded);
    }
}

bool PhysicsWorld::WheelPoses(const VehicleController& c, std::array<WheelPose, 4>& out) const {
    const auto* v = static_cast<const VehicleRec*>(PhysicsAccess::proxy(c));
    // False leaves the output untouched. The record must still belong to this controller and have
    // a built vehicle.
    if (!v || v->ctrl != &c || !v->vehicle || v->vehicle->getNumWheels() != kWheels) return false;
    // These stay in the object's own space, so the centre of mass is not subtracted as in
    // CreateVehicle. A wheel height of 0.4 with a suspension length of 0.3 puts the hub at y =
    // 0.1.
    const float xs[kWheels] = {-c.halfTrack, c.halfTrack, -c.halfTrack, c.halfTrack};
    const float zs[kWheels] = {c.frontAxle, c.frontAxle, c.rearAxle, c.rearAxle};
    for (int i = 0; i < kWheels; ++i) {
        const btWheelInfo& w = v->vehicle->getWheelInfo(i);
        WheelPose& p = out[static_cast<std::size_t>(i)];
        // The hub hangs below its attachment point by the suspension's current length.
        p.center = {xs[i], c.wheelHeight - w.m_raycastInfo.m_suspensionLength, zs[i]};
        p.radius = w.m_wheelsRadius;
        p.steerDeg = w.m_steering * Mathf::Rad2Deg;
        p.spinDeg = w.m_rotation * Mathf::Rad2Deg;
        p.grounded = w.m_raycastInfo.m_isInContact;
    }
    return true;
}

}  // namespace engine
