#pragma once
// Bullet-side records of the physics world. Only runtime .cpp files include this header.
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/physics.h"
#include "platform/vehicle.h"
#include "runtime/physics_world.h"

namespace engine {

namespace detail {
// The runtime's way into the components' private physics state.
struct PhysicsAccess {
    static void*& proxy(Collider& c) { return c.proxy_; }
    static void* proxy(const Collider& c) { return c.proxy_; }
    static void*& proxy(Rigidbody& b) { return b.proxy_; }
    static void* proxy(const Rigidbody& b) { return b.proxy_; }
    static void*& proxy(VehicleController& v) { return v.proxy_; }
    static void* proxy(const VehicleController& v) { return v.proxy_; }
    using ColliderKind = Collider::Kind;
    static ColliderKind kind(const Collider& c) { return c.kind_; }
    static Vector3& storedVelocity(Rigidbody& b) { return b.velocity_; }
    static Vector3& storedAngularVelocity(Rigidbody& b) { return b.angularVelocity_; }
    static Vector3& force(Rigidbody& b) { return b.force_; }
    static Vector3& torque(Rigidbody& b) { return b.torque_; }
    static float engine(const VehicleController& v) { return v.engine_; }
    static float brake(const VehicleController& v) { return v.brake_; }
    static float steer(const VehicleController& v) { return v.steer_; }
    static bool handbrake(const VehicleController& v) { return v.handbrake_; }
    static void AfterStep(VehicleController& v, float forwardSpeed, int groundedWheels) {
        v.AfterStep(forwardSpeed, groundedWheels);
    }
};
// The physics layer's mark on a transform that colliders hang from.
struct TransformWatchAccess {
    static void*& watch(Transform& t) { return t.watch_; }
};
}  // namespace detail

namespace physics {

// Collision groups. Triggers are left out of ray casts; static and kinematic things never pair.
enum Group : int {
    kDynamic = 1 << 6,
    kStatic = 1 << 7,
    kKinematic = 1 << 8,
    kTriggerAttached = 1 << 9,  // trigger riding on a body
    kTriggerStatic = 1 << 10,
    kRay = 1 << 11,
};
constexpr int kSolids = kDynamic | kStatic | kKinematic;
constexpr int kTriggers = kTriggerAttached | kTriggerStatic;
constexpr int MaskOf(int group) {
    switch (group) {
        case kDynamic: return kSolids | kTriggers | kRay;
        case kStatic: return kDynamic | kTriggerAttached | kRay;
        case kKinematic: return kDynamic | kTriggers | kRay;
        case kTriggerAttached: return kSolids | kTriggers;
        case kTriggerStatic: return kDynamic | kKinematic | kTriggerAttached;
        default: return 0;
    }
}

inline btVector3 ToBt(const Vector3& v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

struct BodyRec;
struct ColliderRec;
struct VehicleRec;

// What every Bullet object of ours points back to.
struct ObjectTag {
    BodyRec* body = nullptr;          // the body it belongs to (compound or riding trigger)
    ColliderRec* collider = nullptr;  // set for one-collider objects (static colliders, triggers)
};

struct ShapeParams {
    std::optional<detail::PhysicsAccess::ColliderKind> kind;  // none until read from a collider
    bool trigger = false;
    Vector3 center, dims, scale;
    int direction = 1;
    const Mesh* mesh = nullptr;
    bool operator==(const ShapeParams&) const = default;
};

struct ColliderRec {
    PhysicsWorld::Impl* owner = nullptr;
    Collider* collider = nullptr;  // null once switched off
    std::uint64_t id = 0;          // switch-on order; fixes the order of events
    bool placed = false;           // attached to a body or standing alone in the world
    bool ignored = false;          // placed, but without a shape (bad mesh, mesh on a body)
    BodyRec* body = nullptr;
    ShapeParams params;
    std::shared_ptr<btOptimizedBvh> bvh;  // a mesh shape's tree, shared by shapes of the same mesh
    std::unique_ptr<btCollisionShape> shape;
    std::shared_ptr<const Mesh> mesh;
    std::unique_ptr<btTriangleIndexVertexArray> meshData;
    std::unique_ptr<btCollisionObject> object;  // own Bullet object unless a compound child
    ObjectTag tag;
    btTransform local = btTransform::getIdentity();  // shape frame in its body's frame
    int childIndex = -1;
    std::uint64_t chain = 0;  // transforms it hangs from, as last seen
    // A collider standing alone is told when one of the transforms it hangs from changes (its own
    // and its parents', as last seen), so a sync looks only at those that may have moved.
    std::vector<Transform*> hangsFrom;
    bool queuedMove = false;
    bool waking = false;  // a trigger standing alone, awake for the next step (WakeForOneStep)
};

// The colliders hanging from one transform (see ColliderRec::hangsFrom).
struct TransformWatch {
    PhysicsWorld::Impl* owner = nullptr;
    Transform* transform = nullptr;
    std::vector<ColliderRec*> colliders;
};

struct BodyRec {
    PhysicsWorld::Impl* owner = nullptr;
    Rigidbody* rb = nullptr;
    std::uint64_t id = 0;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<ColliderRec*> solids, triggers;  // in id order
    bool compoundDirty = true;
    bool inWorld = false;
    ObjectTag tag;
    // Fields as last applied.
    float mass = -1, drag = -1, angularDrag = -1;
    bool kinematic = false, gravity = true, freeze = false;
    Vector3 com;
    bool applied = false;
    std::uint64_t chain = 0;
    btTransform prev = btTransform::getIdentity(), curr = btTransform::getIdentity();  // last two step poses
    bool asleep = false;                                                               // was asleep after the last step
    bool showingCurr = true;                                                           // the transform shows `curr` (not a blend)
};

// Wheel rays see solid things only, and never the vehicle's own chassis. (Bullet's default
// raycaster stops at the first object, trigger or not, and then drops a trigger hit: a trigger
// pad would leave the wheel hanging in the air.)
//
// A vehicle casts one ray per wheel each step, all close together: the broadphase is asked once
// per step for the things near all of them (the leaves whose boxes meet the box around the rays),
// and each ray is then tested against those alone, in the broadphase's own order and with its own
// ray-box test, so the hits are the ones a full ray test finds. A ray outside that box (not one
// of this step's wheel rays) takes the full ray test.
struct WheelRaycaster : btVehicleRaycaster {
    btCollisionWorld* world = nullptr;
    const btCollisionObject* chassis = nullptr;
    const btRaycastVehicle* vehicle = nullptr;

    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        const btCollisionObject* self = nullptr;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return proxy->m_clientObject != self && ClosestRayResultCallback::needsCollision(proxy);
        }
    };

    // Around the vehicle's update in a step: the things near its wheels are gathered at the
    // first ray and forgotten after the update.
    void BeginStep() {
        gathered = false;
        inStep = true;
    }
    void EndStep() {
        gathered = false;
        inStep = false;
    }
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override;

private:
    bool Near(const btVector3& from, const btVector3& to);
    bool inStep = false, gathered = false;
    btVector3 nearMin, nearMax;
    std::vector<const btBroadphaseProxy*> near;
};

// Runs the vehicle only while its chassis is simulated: a sleeping or kinematic chassis would
// otherwise gather suspension impulses and jump when it wakes.
struct VehicleAction : btActionInterface {
    btRaycastVehicle* vehicle = nullptr;
    btRigidBody* chassis = nullptr;
    WheelRaycaster* raycaster = nullptr;
    void updateAction(btCollisionWorld*, btScalar step) override {
        if (!chassis->isActive() || chassis->isStaticOrKinematicObject()) return;
        raycaster->BeginStep();
        vehicle->updateVehicle(step);
        raycaster->EndStep();
    }
    void debugDraw(btIDebugDraw*) override {}
};

struct VehicleRec {
    PhysicsWorld::Impl* owner = nullptr;
    VehicleController* ctrl = nullptr;
    BodyRec* body = nullptr;
    std::unique_ptr<WheelRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
    std::unique_ptr<VehicleAction> action;
    float lastSteer = 0;
    bool warned = false;
};

// Bodies of one collider pair never pair with their own body.
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

}  // namespace physics

struct PhysicsWorld::Impl {
    Impl();
    ~Impl();

    // Bullet's pools start at 4096 contact manifolds and collision algorithms, some 4 MB written
    // through when the world is made (a thousand page faults, most of a world's start). A level
    // has a few dozen of each at once; beyond the pools Bullet allocates from the heap.
    static btDefaultCollisionConstructionInfo CollisionInfo() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }
    btDefaultCollisionConfiguration config{CollisionInfo()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    physics::PairFilter filter;
    btSphereShape placeholder{0.05f};  // the shape of a body with no solid collider

    std::vector<std::unique_ptr<physics::ColliderRec>> colliders;
    std::vector<std::unique_ptr<physics::BodyRec>> bodies;
    std::vector<std::unique_ptr<physics::VehicleRec>> vehicles;
    std::unordered_map<const Transform*, physics::TransformWatch> watches;
    std::unordered_set<const Component*> registered;     // the colliders, bodies and vehicles added
    std::vector<physics::ColliderRec*> movedColliders;   // standing alone, hanging from a changed transform
    std::vector<physics::ColliderRec*> movingColliders;  // those a sync is placing again
    std::vector<physics::ColliderRec*> standing;         // colliders standing alone (watched), by id
    std::vector<physics::ColliderRec*> standingScratch;
    std::vector<physics::ColliderRec*> wakingTriggers;
    std::uint64_t nextId = 0;
    std::int64_t steps = 0;
    bool structureDirty = false;
    bool garbage = false;
    bool aabbsStale = false;

    struct Touch {
        std::uint64_t lo = 0, hi = 0;
        Ref<Collider> a, b;  // a has id lo
        bool trigger = false;
    };
    std::vector<Touch> touching;  // pairs touching after the last step, by (lo, hi)

    // Sync with the scene (physics.cpp).
    void Sync();
    void Compact();
    void Detach(physics::ColliderRec& c);
    void Watch(physics::ColliderRec& c);
    void Unwatch(physics::ColliderRec& c);
    void QueueMoved(physics::ColliderRec& c);
    void WakeForOneStep(physics::ColliderRec& c);
    void SleepWokenTriggers();
    void Attach(physics::ColliderRec& c, physics::BodyRec* body);
    physics::BodyRec* FindBody(const Collider& c) const;
    bool BuildShape(physics::ColliderRec& c);
    void SyncBody(physics::BodyRec& b);
    void SyncStandalone(physics::ColliderRec& c);
    void CreateBody(physics::BodyRec& b);
    void ApplyBodyParams(physics::BodyRec& b);
    void RebuildCompound(physics::BodyRec& b);
    void AddBodyToWorld(physics::BodyRec& b);
    void RemoveBodyFromWorld(physics::BodyRec& b);
    void PlaceRidingTriggers(physics::BodyRec& b);
    void DestroyBody(physics::BodyRec& b);
    btTransform BodyFrame(const physics::BodyRec& b) const;  // from the transform
    void Step(float dt);
    void KeepOutOfStatics();
    void WriteBack();
    void Interpolate(double alpha);
    void DeliverContacts();
    physics::ColliderRec* Resolve(const btCollisionObject* o, int childIndex) const;
    bool OriginInside(const physics::ColliderRec& c, const btVector3& p) const;

    // Vehicles (physics_vehicle.cpp).
    void SyncVehicle(physics::VehicleRec& v);
    void CreateVehicle(physics::VehicleRec& v, physics::BodyRec& b);
    void DestroyVehicle(physics::VehicleRec& v);
    void VehicleReadouts();
};

// The pose of an object's transform as a Bullet frame.
btTransform FrameOf(const Transform& t);
// Identity of the chain of transforms from `t` up to (not including) `stop`, with their change
// counts: it changes whenever any of them changes or the chain itself does.
std::uint64_t ChainKey(const Transform* t, const Transform* stop);

}  // namespace engine
