// The physics world on Bullet: keeping Bullet in step with the scene, the fixed step, contact
// events and ray casts.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/log.h"
#include "runtime/physics_internal.h"

namespace engine {
using detail::PhysicsAccess;
using namespace physics;

namespace {
// Raycast cuts longer distances down to this, so an infinite maxDistance still gives a finite end
// point.
constexpr float kMaxRay = 100000.0f;
// Smallest box half extent and smallest sphere or capsule radius. A collider scaled to zero, or
// given a size that is not finite, still gets a shape with some volume.
constexpr float kMinExtent = 0.001f;

// Folds one value into a running hash. The old hash goes in through its own shifts as well, so the
// same values in another order give another result, which ChainKey needs to tell a child and
// parent from the reverse.
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    v *= 0x9e3779b97f4a7c15ull;
    v ^= v >> 29;
    h ^= v + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2);
    return h;
}

// Drops the sign of a mirrored scale. BuildShape relies on this: it takes the largest of the axes
// for radii and puts a small positive floor under a mesh's scaling.
Vector3 AbsScale(const Transform& t) {
    Vector3 s = t.lossyScale();
    return {std::abs(s.x), std::abs(s.y), std::abs(s.z)};
}

using ColliderKind = PhysicsAccess::ColliderKind;

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Takes a snapshot of the settings a shape is built from, so that a later sync can compare it with
// the live fields. The mesh pointer in it serves as an identity; BuildShape is where the record
// takes a share in the mesh. The caller passes the scale because reading it from the transform can
// be skipped when it is already known.
ShapeParams ReadParams(const Collider& c, const Vector3& scale) {
    ShapeParams p;
    p.kind = PhysicsAccess::kind(c);
    p.trigger = c.isTrigger;
    p.center = c.center;
    p.scale = scale;
    // The kind fixes the class (they are final), so no dynamic cast is needed on this hot path.
    switch (*p.kind) {
        case ColliderKind::Box: p.dims = static_cast<const BoxCollider&>(c).size; break;
        // Dimensions that a kind does not use are zero, so two snapshots of the same kind compare
        // equal exactly when their real fields do. FieldsChanged tests for the same zeros.
        case ColliderKind::Sphere: p.dims = {static_cast<const SphereCollider&>(c).radius, 0, 0}; break;
        case ColliderKind::Capsule: {
            const auto& capsule = static_cast<const CapsuleCollider&>(c);
            p.dims = {capsule.radius, capsule.height, 0};
            p.direction = capsule.direction;
            break;
        }
        case ColliderKind::Mesh: p.mesh = static_cast<const MeshCollider&>(c).sharedMesh.get(); break;
    }
    return p;
}

// Whether a collider's own fields differ from those it was built with (its scale is not a field).
bool FieldsChanged(const Collider& c, const ShapeParams& p) {
    // The kind is not compared: it is fixed by the collider's class, so the kind stored at build
    // time still tells which cast is right.
    if (c.isTrigger != p.trigger || !(c.center == p.center)) return true;
    switch (*p.kind) {
        case ColliderKind::Box: return !(static_cast<const BoxCollider&>(c).size == p.dims);
        case ColliderKind::Sphere:
            return static_cast<const SphereCollider&>(c).radius != p.dims.x || p.dims.y != 0 || p.dims.z != 0;
        case ColliderKind::Capsule: {
            const auto& capsule = static_cast<const CapsuleCollider&>(c);
            return capsule.radius != p.dims.x || capsule.height != p.dims.y || p.dims.z != 0 || capsule.direction != p.direction;
        }
        case ColliderKind::Mesh: return static_cast<const MeshCollider&>(c).sharedMesh.get() != p.mesh;
    }
    return true;
}

// Bullet reads mesh vertices in place, three floats apart.
static_assert(sizeof(Vector3) == 3 * sizeof(float));

// The shape's frame in the world, from the collider's transform.
btTransform ShapeFrame(const ColliderRec& c) {
    // The scale is left out of the frame because it is already baked into the shape's dimensions
    // or mesh scaling. A mesh sits at the transform's own position, since its vertices are in
    // object space; the other kinds are offset by their centre. It reads c.params, so those must
    // be up to date before the call.
    const Transform& t = *c.collider->transform();
    Vector3 at = c.params.kind == ColliderKind::Mesh ? t.position() : t.TransformPoint(c.params.center);
    return btTransform(ToBt(t.rotation()), ToBt(at));
}

// Bullet follows the indices straight into the vertex array without checking them, so one index
// out of range would read foreign memory. One vertex that is not finite would spoil the bounds
// from which the tree is built.
bool MeshUsable(const Mesh* m) {
    if (!m || m->vertices.empty() || m->triangles.empty() || m->triangles.size() % 3 != 0) return false;
    const int n = static_cast<int>(m->vertices.size());
    for (int i : m->triangles)
        if (i < 0 || i >= n) return false;
    for (const Vector3& v : m->vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    return true;
}

// A mesh's tree costs far more to build than to look up, and scenes build the same meshes each
// time they load. The tree depends on the triangles, the vertices and the scaling alone, so trees
// are kept by those (as copies, compared in full) for any shape of the same mesh.
struct BvhEntry {
    std::vector<Vector3> vertices;
    std::vector<int> triangles;
    btVector3 scaling;
    // Shared with the collider records whose shapes use the tree. A use count of one therefore
    // means that the cache alone still holds it.
    std::shared_ptr<btOptimizedBvh> bvh;
};
// When the cache is full and all its trees are in use, a new tree is still built and returned but
// not kept, so the cache stops growing here while shapes go on working.
constexpr std::size_t kMaxBvhEntries = 64;

// Looks for a tree built from identical data, and otherwise builds one and tries to keep it. The
// cache is static, so it is shared between worlds and outlives them.
std::shared_ptr<btOptimizedBvh> SharedBvh(const Mesh& m, btBvhTriangleMeshShape& shape, btStridingMeshInterface& data) {
    static std::mutex mutex;
    static std::vector<BvhEntry> entries;
    const btVector3 scaling = data.getScaling();
    // The sizes are compared first so that the byte comparisons stay within both arrays. Three
    // scalars of the scaling are compared because the fourth one in a btVector3 is padding.
    auto same = [&](const BvhEntry& e) {
        return e.vertices.size() == m.vertices.size() && e.triangles.size() == m.triangles.size() &&
               std::memcmp(&e.scaling, &scaling, sizeof(btScalar) * 3) == 0 &&
               std::memcmp(e.vertices.data(), m.vertices.data(), m.vertices.size() * sizeof(Vector3)) == 0 &&
               std::memcmp(e.triangles.data(), m.triangles.data(), m.triangles.size() * sizeof(int)) == 0;
    };
    // Held through the build as well, so two threads asking for the same mesh cannot both build
    // its tree.
    const std::lock_guard<std::mutex> lock(mutex);
    for (const BvhEntry& e : entries)
        if (same(e)) return e.bvh;
    auto bvh = std::make_shared<btOptimizedBvh>();
    // The quantized flag must agree with the one given to the shape in BuildShape. The bounds come
    // from the shape, which already includes the scaling.
    bvh->build(&data, true, shape.getLocalAabbMin(), shape.getLocalAabbMax());
    if (entries.size() >= kMaxBvhEntries) std::erase_if(entries, [](const BvhEntry& e) { return e.bvh.use_count() == 1; });
    if (entries.size() < kMaxBvhEntries) entries.push_back({m.vertices, m.triangles, scaling, bvh});
    return bvh;
}

// Keeps a list in order of id, which is the order of registration. A body's compound children, and
// the solid whose friction it uses, then do not depend on the order in which colliders were
// detached and attached again.
template <class T>
void InsertById(std::vector<T*>& list, T* item) {
    auto at = std::lower_bound(list.begin(), list.end(), item, [](const T* a, const T* b) { return a->id < b->id; });
    list.insert(at, item);
}
}  // namespace

btTransform FrameOf(const Transform& t) { return btTransform(ToBt(t.rotation()), ToBt(t.position())); }

// Hashes the address and change count of each transform from t upwards, leaving out stop, so that
// one comparison shows a move or a new parent anywhere on the way. For a wheel under an axle under
// a body, with the body as stop, the wheel and axle are hashed and the body is not, so the body's
// own motion does not look like a collider moving within it.
std::uint64_t ChainKey(const Transform* t, const Transform* stop) {
    std::uint64_t h = 0x51ed270b27a3c1d5ull;
    for (; t && t != stop; t = t->parent()) {
        h = Mix(h, reinterpret_cast<std::uintptr_t>(t));
        h = Mix(h, t->changeCount());
    }
    return h;
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
    // Both sides must accept the other. An object in group 0 therefore pairs with nothing, which
    // is how AddBodyToWorld silences a body without solids.
    if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) || !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
        return false;
    // A body's own object and the triggers riding on it carry the same body in their tags, so a
    // trigger does not report the solids of its own body. Colliders standing alone have no body in
    // the tag and pass this test.
    auto* ta = static_cast<const ObjectTag*>(static_cast<btCollisionObject*>(a->m_clientObject)->getUserPointer());
    auto* tb = static_cast<const ObjectTag*>(static_cast<btCollisionObject*>(b->m_clientObject)->getUserPointer());
    return !(ta && tb && ta->body && ta->body == tb->body);
}

// ---------------------------------------------------------------- world

PhysicsWorld::Impl::Impl() {
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setLatencyMotionStateInterpolation(false);
    // Static things only move when game code moves them; their boxes are refreshed then.
    world.setForceUpdateAllAabbs(false);
    world.getPairCache()->setOverlapFilterCallback(&filter);
}

// Vehicles go before the bodies they drive, and bodies before the remaining colliders. A transform
// holds a bare pointer to its watch record, so a record still left at the end is unhooked before
// the map is freed.
PhysicsWorld::Impl::~Impl() {
    for (auto& v : vehicles) DestroyVehicle(*v);
    for (auto& b : bodies) DestroyBody(*b);
    for (auto& c : colliders) Detach(*c);
    for (auto& [t, w] : watches) detail::TransformWatchAccess::watch(*w.transform) = nullptr;
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::Get() {
    World* w = World::Current();
    return w ? w->GetSystem<PhysicsWorld>() : nullptr;
}

void InstallPhysicsSystems(World& world) {
    world.AddSystem<PhysicsWorld>();
    InstallCameraRigSystem(world);
}

// The step count is copied out so that the outer class has it without reaching into Impl.
void PhysicsWorld::FixedStep(float dt) {
    impl_->Step(dt);
    steps_ = impl_->steps;
}

void PhysicsWorld::AfterFixedSteps(float) {
    World* w = World::Current();
    if (!w) return;
    // How far the frame time lies past the last fixed step, as a fraction of one step. With a
    // fixed step of 0.02, a time of 1.03 and a fixed time of 1.02, this is 0.5. The clamp keeps
    // Interpolate between the two known poses, so it does not extrapolate.
    double alpha = (w->time - w->fixedTime) / World::kFixedDelta;
    impl_->Interpolate(std::clamp(alpha, 0.0, 1.0));
}

void PhysicsWorld::ObjectDestroyed(GameObject& object) {
    // Normally gone already (OnDisable); this covers components that never got theirs.
    if (impl_->registered.empty()) return;
    for (const auto& c : object.components()) {
        // The set lookup comes first because it is cheap and sorts out components that physics
        // does not know, before the dynamic casts are tried.
        if (!impl_->registered.contains(c.get())) continue;
        if (auto* col = dynamic_cast<Collider*>(c.get())) Remove(*col);
        else if (auto* rb = dynamic_cast<Rigidbody*>(c.get())) Remove(*rb);
        else if (auto* v = dynamic_cast<VehicleController*>(c.get())) Remove(*v);
    }
}

void PhysicsWorld::Add(Collider& collider) {
    // A proxy that is already set means the component is registered, so adding it twice does
    // nothing. No Bullet object is made here: the dirty flag leaves that to the next Sync, by when
    // the whole hierarchy can be looked at together.
    if (PhysicsAccess::proxy(collider)) return;
    auto r = std::make_unique<ColliderRec>();
    r->owner = impl_.get();
    r->collider = &collider;
    r->id = ++impl_->nextId;
    r->tag.collider = r.get();
    PhysicsAccess::proxy(collider) = r.get();
    impl_->registered.insert(&collider);
    impl_->colliders.push_back(std::move(r));
    impl_->structureDirty = true;
}

void PhysicsWorld::Add(Rigidbody& body) {
    if (PhysicsAccess::proxy(body)) return;
    auto r = std::make_unique<BodyRec>();
    r->owner = impl_.get();
    r->rb = &body;
    // Bodies and colliders draw from one counter that goes up with each registration, so a
    // component that is removed and added again gets a new id.
    r->id = ++impl_->nextId;
    r->tag.body = r.get();
    PhysicsAccess::proxy(body) = r.get();
    impl_->registered.insert(&body);
    impl_->bodies.push_back(std::move(r));
    impl_->structureDirty = true;
}

// No structure flag is needed here: vehicles do not change which body a collider belongs to, and
// Sync visits each of them anyway.
void PhysicsWorld::Add(VehicleController& vehicle) {
    if (PhysicsAccess::proxy(vehicle)) return;
    auto r = std::make_unique<VehicleRec>();
    r->owner = impl_.get();
    r->ctrl = &vehicle;
    PhysicsAccess::proxy(vehicle) = r.get();
    impl_->registered.insert(&vehicle);
    impl_->vehicles.push_back(std::move(r));
}

void PhysicsWorld::Remove(Collider& collider) {
    // Clearing the proxy first makes a second Remove harmless. The work goes through the record's
    // owner rather than impl_, so it reaches the world in which the collider was registered. The
    // record itself stays in the list, with a null collider, until Compact.
    auto* r = static_cast<ColliderRec*>(std::exchange(PhysicsAccess::proxy(collider), nullptr));
    if (!r) return;
    r->owner->registered.erase(&collider);
    r->owner->Detach(*r);
    r->collider = nullptr;
    r->owner->garbage = true;
}

void PhysicsWorld::Remove(Rigidbody& body) {
    auto* r = static_cast<BodyRec*>(std::exchange(PhysicsAccess::proxy(body), nullptr));
    if (!r) return;
    r->owner->registered.erase(&body);
    if (r->body) {  // kept for when it is switched on again
        // CreateBody reads these back when the component is registered again. They must be read
        // before DestroyBody frees the Bullet body.
        PhysicsAccess::storedVelocity(body) = FromBt(r->body->getLinearVelocity());
        PhysicsAccess::storedAngularVelocity(body) = FromBt(r->body->getAngularVelocity());
    }
    Impl& im = *r->owner;
    im.DestroyBody(*r);
    r->rb = nullptr;
    im.garbage = true;
    im.structureDirty = true;  // its colliders become static or join a body above
}

void PhysicsWorld::Remove(VehicleController& vehicle) {
    auto* r = static_cast<VehicleRec*>(std::exchange(PhysicsAccess::proxy(vehicle), nullptr));
    if (!r) return;
    r->owner->registered.erase(&vehicle);
    r->owner->DestroyVehicle(*r);
    r->ctrl = nullptr;
    r->owner->garbage = true;
}

Vector3 PhysicsWorld::gravity() const { return FromBt(impl_->world.getGravity()); }
void PhysicsWorld::SetGravity(const Vector3& g) { impl_->world.setGravity(ToBt(g)); }

// Counts bodies present in the Bullet world, kinematic ones included.
int PhysicsWorld::bodyCount() const {
    int n = 0;
    for (const auto& b : impl_->bodies) n += b->body && b->inWorld;
    return n;
}

int PhysicsWorld::awakeBodyCount() const {
    int n = 0;
    // Kinematic bodies are left out because ApplyBodyParams keeps them from being put to sleep, so
    // they would count as awake even when standing still.
    for (const auto& b : impl_->bodies) n += b->body && b->inWorld && b->body->isActive() && !b->kinematic;
    return n;
}

// ---------------------------------------------------------------- records

void PhysicsWorld::Impl::Compact() {
    // Frees the records whose component was removed. Waiting for the start of Sync means that a
    // Remove made while a list is being walked does not shift or free the elements under the loop.
    if (!garbage) return;
    garbage = false;
    std::erase_if(colliders, [](const auto& c) { return c->collider == nullptr; });
    std::erase_if(bodies, [](const auto& b) { return b->rb == nullptr; });
    std::erase_if(vehicles, [](const auto& v) { return v->ctrl == nullptr; });
}

BodyRec* PhysicsWorld::Impl::FindBody(const Collider& c) const {
    // The nearest registered Rigidbody wins, starting at the collider's own object. One that is
    // not registered is passed over and the search goes on upwards, so a collider joins the body
    // above when its own is switched off. Null means the collider stands alone.
    for (Transform* t = c.transform(); t; t = t->parent())
        if (auto* rb = t->gameObject()->GetComponent<Rigidbody>())
            if (auto* b = static_cast<BodyRec*>(PhysicsAccess::proxy(*rb))) return b;
    return nullptr;
}

// Hooks a collider that stands alone to its transform and to each one above it, so that a change
// in any of them queues the collider. Colliders under the same parent share that parent's record.
void PhysicsWorld::Impl::Watch(ColliderRec& c) {
    Unwatch(c);
    InsertById(standing, &c);
    for (Transform* t = c.collider->transform(); t; t = t->parent()) {
        // The transform keeps the address of the map's value, so watches has to be a map whose
        // elements stay where they are when others are added or erased.
        auto [it, fresh] = watches.try_emplace(t);
        TransformWatch& w = it->second;
        if (fresh) {
            w.owner = this;
            w.transform = t;
            detail::TransformWatchAccess::watch(*t) = &w;
        }
        w.colliders.push_back(&c);
        // Stored from the collider's own transform up to the root. SyncStandalone compares by
        // position and depends on this order.
        c.hangsFrom.push_back(t);
    }
}

void PhysicsWorld::Impl::Unwatch(ColliderRec& c) {
    // A transform that has gone since took its record with it: it is looked up, never touched.
    for (Transform* t : c.hangsFrom) {
        auto it = watches.find(t);
        if (it == watches.end()) continue;
        std::erase(it->second.colliders, &c);
        // The last collider to leave takes the record with it and clears the transform's hook;
        // otherwise a later change there would follow a dangling pointer.
        if (it->second.colliders.empty()) {
            detail::TransformWatchAccess::watch(*it->second.transform) = nullptr;
            watches.erase(it);
        }
    }
    // Watch fills both lists together, so an empty chain means the collider is not in standing and
    // the linear search can be spared.
    if (!c.hangsFrom.empty()) std::erase(standing, &c);
    if (c.waking) {
        std::erase(wakingTriggers, &c);
        c.waking = false;
    }
    c.hangsFrom.clear();
    if (c.queuedMove) {
        std::erase(movedColliders, &c);
        c.queuedMove = false;
    }
}

// A trigger standing alone sleeps (Bullet's own static bodies do): Bullet then neither refreshes
// its box every step nor tests it against bodies that sleep too, and what it touched stays as it
// was, since neither side moved. It is awake for the one step after it appears or is moved, so
// that the step sees what it now overlaps.
void PhysicsWorld::Impl::WakeForOneStep(ColliderRec& c) {
    if (!c.object) return;
    c.object->forceActivationState(ACTIVE_TAG);
    // A second wake before the step must not list the trigger twice. The activation state is still
    // forced again above.
    if (c.waking) return;
    c.waking = true;
    wakingTriggers.push_back(&c);
}

// Runs straight after the simulation. A trigger woken by a Sync that came from a ray cast stays on
// the list, and awake, until the next step has seen it.
void PhysicsWorld::Impl::SleepWokenTriggers() {
    for (ColliderRec* c : wakingTriggers) {
        c->waking = false;
        if (c->object) c->object->forceActivationState(ISLAND_SLEEPING);
    }
    wakingTriggers.clear();
}

// Several transforms of one chain may change between two syncs. The flag keeps the collider in the
// queue once, so it is placed once however many moves were made.
void PhysicsWorld::Impl::QueueMoved(ColliderRec& c) {
    if (c.queuedMove) return;
    c.queuedMove = true;
    movedColliders.push_back(&c);
}

// Undoes Attach from whatever state the collider is in, including one that was not placed or is
// ignored. Afterwards it counts as not placed, so the next pass over a changed structure attaches
// it again.
void PhysicsWorld::Impl::Detach(ColliderRec& c) {
    Unwatch(c);
    if (c.object) {
        // A solid standing alone was added as a rigid body and a trigger as a plain collision
        // object, and they must leave by the matching call. Both leave the world before the object
        // is freed.
        if (auto* rb = btRigidBody::upcast(c.object.get())) world.removeRigidBody(rb);
        else world.removeCollisionObject(c.object.get());
        c.object.reset();
    }
    if (BodyRec* b = c.body) {
        std::erase(b->triggers, &c);
        // An ignored mesh names its body without being in this list, so nothing is erased and
        // nothing is rebuilt for it. DestroyBody resets the Bullet body first, which turns the
        // rebuild into a mere flag there.
        if (std::erase(b->solids, &c) > 0) {
            // The compound still points at this shape: rebuild it now, not at the next sync.
            if (b->body) RebuildCompound(*b);
            else b->compoundDirty = true;
        }
    }
    c.body = nullptr;
    c.placed = false;
    c.ignored = false;
    c.childIndex = -1;
}

bool PhysicsWorld::Impl::BuildShape(ColliderRec& c) {
    // Released from the user down to what it uses: the shape points to the tree and the mesh data,
    // and the mesh data reads the mesh's arrays in place.
    c.shape.reset();
    c.bvh.reset();
    c.meshData.reset();
    c.mesh.reset();
    const ShapeParams& p = c.params;
    const Vector3 s = p.scale;
    switch (*p.kind) {
        case ColliderKind::Box: {
            // Bullet wants half extents. A width of 2 at scale 3 gives 3.
            Vector3 h{std::abs(p.dims.x * s.x) / 2, std::abs(p.dims.y * s.y) / 2, std::abs(p.dims.z * s.z) / 2};
            c.shape =
                std::make_unique<btBoxShape>(btVector3(std::max(Finite(h.x, 0), kMinExtent), std::max(Finite(h.y, 0), kMinExtent),
                                                       std::max(Finite(h.z, 0), kMinExtent)));
            break;
        }
        case ColliderKind::Sphere: {
            // A sphere cannot be stretched, so the largest axis decides: radius 0.5 at scale (1,
            // 2, 3) gives 1.5.
            float r = std::abs(p.dims.x) * std::max({s.x, s.y, s.z});
            c.shape = std::make_unique<btSphereShape>(std::max(Finite(r, 0), kMinExtent));
            break;
        }
        case ColliderKind::Capsule: {
            const int axis = std::clamp(p.direction, 0, 2);
            const float along = axis == 0 ? s.x : axis == 1 ? s.y : s.z;
            // The radius grows with the larger of the two axes across the capsule, while the
            // height follows the axis along it.
            const float across = axis == 0 ? std::max(s.y, s.z) : axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y);
            float r = std::max(Finite(std::abs(p.dims.x) * across, 0), kMinExtent);
            // The collider's height runs from tip to tip, but Bullet's is the cylinder between the
            // two caps. Height 2 with radius 0.5 leaves 1. A height below the diameter gives 0,
            // which makes the capsule a sphere.
            float cylinder = std::max(Finite(std::abs(p.dims.y) * along, 0) - 2 * r, 0.0f);
            if (axis == 0) c.shape = std::make_unique<btCapsuleShapeX>(r, cylinder);
            else if (axis == 1) c.shape = std::make_unique<btCapsuleShape>(r, cylinder);
            else c.shape = std::make_unique<btCapsuleShapeZ>(r, cylinder);
            break;
        }
        case ColliderKind::Mesh: {
            auto* col = static_cast<MeshCollider*>(c.collider);
            if (!MeshUsable(col->sharedMesh.get())) {
                Debug::LogError("MeshCollider on '" + col->name() +
                                "' has no usable mesh (empty, out-of-range indices or not triangles); it takes no part");
                return false;
            }
            // The record shares ownership of the mesh, because Bullet reads the vertex and index
            // arrays in place for as long as the shape exists.
            c.mesh = col->sharedMesh;
            const Mesh& m = *c.mesh;
            btIndexedMesh part;
            part.m_numTriangles = static_cast<int>(m.triangles.size() / 3);
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m.triangles.data());
            part.m_triangleIndexStride = 3 * static_cast<int>(sizeof(int));
            part.m_numVertices = static_cast<int>(m.vertices.size());
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(m.vertices.data());
            part.m_vertexStride = static_cast<int>(sizeof(Vector3));
            part.m_indexType = PHY_INTEGER;
            part.m_vertexType = PHY_FLOAT;
            c.meshData = std::make_unique<btTriangleIndexVertexArray>();
            c.meshData->addIndexedMesh(part, PHY_INTEGER);
            // A floor keeps a flattened axis from collapsing to zero. The scale reaches this point
            // without a sign, so the floor does not hide a mirrored mesh.
            c.meshData->setScaling(btVector3(std::max(s.x, 1e-4f), std::max(s.y, 1e-4f), std::max(s.z, 1e-4f)));
            // The last argument tells the shape not to build its own tree. It cannot answer
            // queries until one has been given to it below.
            auto shape = std::make_unique<btBvhTriangleMeshShape>(c.meshData.get(), true, false);
            c.bvh = SharedBvh(m, *shape, *c.meshData);
            // The shape does not own a tree that it is given, so c.bvh must live as long as the
            // shape. Passing the scaling the mesh data already has keeps shape and tree in
            // agreement.
            shape->setOptimizedBvh(c.bvh.get(), c.meshData->getScaling());
            c.shape = std::move(shape);
            break;
        }
        default: return false;
    }
    return true;
}

void PhysicsWorld::Impl::Attach(ColliderRec& c, BodyRec* body) {
    Collider& col = *c.collider;
    const Transform* t = col.transform();
    // Set before anything can fail. A collider that turns out to be unusable then counts as dealt
    // with, and is not tried and logged again at each sync.
    c.placed = true;
    c.ignored = false;
    c.chain = ChainKey(t, body ? body->rb->transform() : nullptr);
    c.params = ReadParams(col, AbsScale(*t));
    // Comes before the early returns on purpose: a collider standing alone whose mesh is unusable
    // is still watched and listed, so giving it another mesh later makes Sync try again.
    if (!body) Watch(c);
    if (c.params.kind == ColliderKind::Mesh && body) {
        Debug::LogWarning("MeshCollider on '" + col.name() +
                          "' is part of a Rigidbody; mesh colliders are static only, so it takes no part");
        c.ignored = true;
        c.body = body;  // not in the body's lists; re-examined when the structure changes
        return;
    }
    if (!BuildShape(c)) {
        c.ignored = true;
        return;
    }
    if (body) {
        if (!body->body) CreateBody(*body);
        c.body = body;
        c.tag.body = body;
        // The shape's place relative to the body's centre-of-mass frame, which is the space that
        // Bullet's compound children use.
        c.local = BodyFrame(*body).inverseTimes(ShapeFrame(c));
        if (c.params.trigger) {
            c.object = std::make_unique<btCollisionObject>();
            c.object->setCollisionShape(c.shape.get());
            // A riding trigger is an object of its own, placed by hand after the body, so it is
            // kinematic and pushes nothing. It is kept from falling asleep so that it goes on
            // being tested while it rides.
            c.object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            c.object->setActivationState(DISABLE_DEACTIVATION);
            c.object->setUserPointer(&c.tag);
            c.object->setWorldTransform(body->body->getWorldTransform() * c.local);
            world.addCollisionObject(c.object.get(), kTriggerAttached, MaskOf(kTriggerAttached));
            InsertById(body->triggers, &c);
        } else {
            InsertById(body->solids, &c);
            // The rebuild is left to the sync, so attaching several solids to one body costs one
            // new compound.
            body->compoundDirty = true;
        }
        return;
    }
    c.tag.body = nullptr;
    if (c.params.trigger) {
        c.object = std::make_unique<btCollisionObject>();
        c.object->setCollisionShape(c.shape.get());
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        c.object->setUserPointer(&c.tag);
        c.object->setWorldTransform(ShapeFrame(c));
        world.addCollisionObject(c.object.get(), kTriggerStatic, MaskOf(kTriggerStatic));
        WakeForOneStep(c);
    } else {
        // A mass of 0 makes the body static in Bullet, so no inertia is needed.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, c.shape.get());
        info.m_friction = col.friction;
        info.m_restitution = col.bounciness;
        info.m_startWorldTransform = ShapeFrame(c);
        auto rb = std::make_unique<btRigidBody>(info);
        rb->setUserPointer(&c.tag);
        world.addRigidBody(rb.get(), kStatic, MaskOf(kStatic));
        c.object = std::move(rb);
    }
}

// Bullet puts a body's origin at its centre of mass, so the frame is shifted there from the
// object's own origin. WritePose does the reverse, and the two must stay in step.
btTransform PhysicsWorld::Impl::BodyFrame(const BodyRec& b) const {
    const Transform& t = *b.rb->transform();
    return btTransform(ToBt(t.rotation()), ToBt(t.TransformPoint(b.rb->centerOfMass)));
}

void PhysicsWorld::Impl::CreateBody(BodyRec& b) {
    // The placeholder shape and the mass of 1 are replaced at once by the call to ApplyBodyParams
    // at the end.
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &placeholder);
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserPointer(&b.tag);
    b.body->setSleepingThresholds(0.1f, 0.1f);
    const btTransform frame = BodyFrame(b);
    b.body->setWorldTransform(frame);
    // Set together with the world transform, so that Bullet does not see the first placement as a
    // move.
    b.body->setInterpolationWorldTransform(frame);
    b.prev = b.curr = frame;
    b.chain = ChainKey(b.rb->transform(), nullptr);
    b.body->setLinearVelocity(ToBt(PhysicsAccess::storedVelocity(*b.rb)));
    b.body->setAngularVelocity(ToBt(PhysicsAccess::storedAngularVelocity(*b.rb)));
    // Says that b.com holds no earlier value yet, so ApplyBodyParams does not take the first
    // centre of mass for a changed one.
    b.applied = false;
    b.compoundDirty = true;
    ApplyBodyParams(b);
}

void PhysicsWorld::Impl::ApplyBodyParams(BodyRec& b) {
    Rigidbody& rb = *b.rb;
    const bool comChanged = b.applied && !(rb.centerOfMass == b.com);
    // Bullet sorts a body by its flags and collision group when it is added, so the body is taken
    // out before these change. RebuildCompound at the end puts it back.
    RemoveBodyFromWorld(b);
    b.mass = rb.mass;
    b.drag = rb.drag;
    b.angularDrag = rb.angularDrag;
    b.kinematic = rb.isKinematic;
    b.gravity = rb.useGravity;
    b.freeze = rb.freezeRotation;
    b.com = rb.centerOfMass;
    b.applied = true;

    btRigidBody& body = *b.body;
    int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (b.kinematic) {
        body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        body.forceActivationState(DISABLE_DEACTIVATION);
    } else {
        body.setCollisionFlags(flags);
        // The state must be forced: Bullet's ordinary setter refuses to leave
        // DISABLE_DEACTIVATION, and a body that stops being kinematic would then not be able to
        // sleep again.
        if (body.getActivationState() == DISABLE_DEACTIVATION) body.forceActivationState(ACTIVE_TAG);
        body.activate(true);
    }
    int bodyFlags = body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY;
    // The flag is needed besides the zero gravity below. Adding the body to the world would
    // otherwise give it the world's gravity again.
    body.setFlags(b.gravity ? bodyFlags : bodyFlags | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(b.gravity ? world.getGravity() : btVector3(0, 0, 0));
    // Damping is a fraction lost, so it is held between 0 and 1; a value that is not finite counts
    // as none.
    body.setDamping(std::clamp(Finite(b.drag, 0), 0.0f, 1.0f), std::clamp(Finite(b.angularDrag, 0), 0.0f, 1.0f));
    body.setAngularFactor(b.freeze ? 0.0f : 1.0f);
    if (comChanged) {
        // The body's frame moved inside its object: every child offset changes with it.
        const btTransform frame = BodyFrame(b);
        body.setWorldTransform(frame);
        body.setInterpolationWorldTransform(frame);
        b.prev = b.curr = frame;
        for (ColliderRec* c : b.solids) c->local = frame.inverseTimes(ShapeFrame(*c));
        for (ColliderRec* c : b.triggers) c->local = frame.inverseTimes(ShapeFrame(*c));
        b.compoundDirty = true;
    }
    RebuildCompound(b);
}

// Makes a new compound from the current solids and sets mass and inertia to match. The body is out
// of the world meanwhile, because its shape, its mass and perhaps its collision group change. A
// body without solids gets the placeholder.
void PhysicsWorld::Impl::RebuildCompound(BodyRec& b) {
    RemoveBodyFromWorld(b);
    btRigidBody& body = *b.body;
    auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b.solids.size()));
    for (std::size_t i = 0; i < b.solids.size(); ++i) {
        // The child index equals the place in b.solids. Resolve uses this to turn a contact or ray
        // hit on the compound back into its collider.
        b.solids[i]->childIndex = static_cast<int>(i);
        compound->addChildShape(b.solids[i]->local, b.solids[i]->shape.get());
    }
    // The body must point to the new shape before the next line frees the old compound.
    body.setCollisionShape(b.solids.empty() ? static_cast<btCollisionShape*>(&placeholder) : compound.get());
    b.compound = std::move(compound);
    if (!b.solids.empty()) {
        // A Bullet body has one friction and one restitution, so the solid with the lowest id
        // decides for the whole compound.
        body.setFriction(b.solids.front()->collider->friction);
        body.setRestitution(b.solids.front()->collider->bounciness);
    }
    if (b.kinematic) {
        body.setMassProps(0, btVector3(0, 0, 0));
    } else {
        // A mass that is not finite becomes 1, and zero or less becomes 0.001. Zero itself would
        // turn a dynamic body into a static one.
        const float mass = std::max(Finite(b.mass, 1), 1e-3f);
        btVector3 inertia(0, 0, 0);
        body.getCollisionShape()->calculateLocalInertia(mass, inertia);
        body.setMassProps(mass, inertia);
    }
    body.updateInertiaTensor();
    b.compoundDirty = false;
    AddBodyToWorld(b);
    PlaceRidingTriggers(b);
}

void PhysicsWorld::Impl::AddBodyToWorld(BodyRec& b) {
    if (b.inWorld) return;
    // Without solids the body still moves and falls, but group 0 keeps it from touching anything.
    // The group is chosen here alone, so a change from no solids to some needs the removal and
    // adding that RebuildCompound does.
    const int group = b.solids.empty() ? 0 : (b.kinematic ? kKinematic : kDynamic);
    world.addRigidBody(b.body.get(), group, MaskOf(group));
    b.inWorld = true;
    aabbsStale = true;
}

void PhysicsWorld::Impl::RemoveBodyFromWorld(BodyRec& b) {
    if (!b.inWorld) return;
    world.removeRigidBody(b.body.get());
    b.inWorld = false;
}

// Triggers are not part of the compound, so Bullet does not carry them along. This has to be
// called after each change of the body's pose or of their offsets.
void PhysicsWorld::Impl::PlaceRidingTriggers(BodyRec& b) {
    if (!b.body) return;
    const btTransform& frame = b.body->getWorldTransform();
    for (ColliderRec* c : b.triggers)
        if (c->object) c->object->setWorldTransform(frame * c->local);
    if (!b.triggers.empty()) aabbsStale = true;
}

void PhysicsWorld::Impl::DestroyBody(BodyRec& b) {
    for (auto& v : vehicles)
        if (v->body == &b) DestroyVehicle(*v);
    if (b.body) RemoveBodyFromWorld(b);
    // Freed before the colliders are detached, so that taking out the solids one by one does not
    // rebuild the compound each time.
    b.body.reset();
    b.compound.reset();
    // Searches the full list instead of the body's own. Detach erases from b.solids and
    // b.triggers, and ignored meshes belong to the body without being in either.
    for (auto& c : colliders)
        if (c->body == &b) Detach(*c);
}

// ---------------------------------------------------------------- sync with the scene

void PhysicsWorld::Impl::Sync() {
    // Brings Bullet up to date with the scene: structure first, then bodies, colliders standing
    // alone, and vehicles. Step and Raycast both begin with it, so it may run several times
    // between two steps and must then find little to do.
    Compact();
    if (structureDirty) {
        structureDirty = false;
        // Bodies come first, so that the colliders attached below find their body already made.
        for (auto& b : bodies)
            if (b->rb && !b->body) CreateBody(*b);
        for (std::size_t i = 0; i < colliders.size(); ++i) {
            ColliderRec& c = *colliders[i];
            if (!c.collider) continue;
            BodyRec* want = FindBody(*c.collider);
            // Covers a collider that is new as well as one whose nearest body has changed.
            // Detaching one that was not placed does no harm.
            if (!c.placed || c.body != want) {
                Detach(c);
                Attach(c, want);
            }
        }
    }
    for (auto& b : bodies)
        if (b->rb) SyncBody(*b);
    // Colliders standing alone: those hanging from a changed transform are placed again; every one
    // is checked for changed fields (they are plain members, so they are read).
    std::vector<ColliderRec*>& moved = movingColliders;
    moved.clear();
    // The loops below work on a list swapped out of the queue. Attaching a collider again makes
    // Unwatch edit movedColliders, which would otherwise upset the iteration.
    moved.swap(movedColliders);
    for (ColliderRec* c : moved) c->queuedMove = false;
    // Colliders that a body has taken over since they were queued are skipped; SyncBody has looked
    // at those.
    for (ColliderRec* c : moved)
        if (c->collider && c->placed && !c->body) SyncStandalone(*c);
    moved.clear();
    // (Gathered first: placing one again takes it out of the list and puts it back.)
    standingScratch.clear();
    for (ColliderRec* c : standing)
        if (c->collider && c->placed && !c->body && FieldsChanged(*c->collider, c->params)) standingScratch.push_back(c);
    for (ColliderRec* c : standingScratch) {
        Detach(*c);
        Attach(*c, nullptr);
    }
    for (auto& v : vehicles)
        if (v->ctrl) SyncVehicle(*v);
}

void PhysicsWorld::Impl::SyncBody(BodyRec& b) {
    Rigidbody& rb = *b.rb;
    if (!b.body) CreateBody(b);
    if (rb.mass != b.mass || rb.drag != b.drag || rb.angularDrag != b.angularDrag || rb.isKinematic != b.kinematic ||
        rb.useGravity != b.gravity || rb.freezeRotation != b.freeze || !(rb.centerOfMass == b.com))
        ApplyBodyParams(b);

    const Transform* bodyTransform = rb.transform();
    // Taken from the scene, not from Bullet. The transform may show an interpolated pose, but
    // ShapeFrame reads the same scene, so that pose cancels out when the two are combined into a
    // local offset.
    const btTransform frame = BodyFrame(b);
    // Changes are gathered first, because detaching and attaching edit the very lists that check
    // runs over.
    std::vector<ColliderRec*> relist, movedSolids;
    bool triggersMoved = false;
    auto check = [&](ColliderRec* c) {
        const Collider& col = *c->collider;
        const std::uint64_t key = ChainKey(col.transform(), bodyTransform);
        ShapeParams p;
        if (key != c->chain) {
            // The collider was moved in the hierarchy and now has another nearest body or none, so
            // it is attached afresh where it belongs.
            if (FindBody(col) != &b) {
                relist.push_back(c);
                return;
            }
            c->chain = key;
            p = ReadParams(col, AbsScale(*col.transform()));
        } else {
            p = ReadParams(col, c->params.scale);
            if (p == c->params) return;
        }
        // A new shape or kind goes through a fresh attach; Bullet objects never change shape in place.
        if (p.trigger != c->params.trigger || !(p.dims == c->params.dims) || !(p.scale == c->params.scale) ||
            p.mesh != c->params.mesh || p.direction != c->params.direction) {
            relist.push_back(c);
            return;
        }
        // What is left is a new centre or a move within the body: the shape is still right and
        // just its offset changes.
        c->params = p;
        c->local = frame.inverseTimes(ShapeFrame(*c));
        if (c->params.trigger) triggersMoved = true;
        else movedSolids.push_back(c);
    };
    for (std::size_t i = 0; i < b.solids.size(); ++i) check(b.solids[i]);
    for (std::size_t i = 0; i < b.triggers.size(); ++i) check(b.triggers[i]);
    for (ColliderRec* c : relist) {
        Detach(*c);
        Attach(*c, FindBody(*c->collider));
    }
    // When no rebuild is due, the children are moved in place, which also refreshes the compound's
    // bounds. When one is due, it takes up the new offsets by itself.
    if (!b.compoundDirty && b.compound && !movedSolids.empty()) {
        for (ColliderRec* c : movedSolids)
            if (c->childIndex >= 0) b.compound->updateChildTransform(c->childIndex, c->local, true);
        b.body->activate(true);
        aabbsStale = true;
    }
    if (b.compoundDirty) RebuildCompound(b);

    const std::uint64_t key = ChainKey(bodyTransform, nullptr);
    if (key != b.chain) {
        // Moved by game code: a teleport that keeps the velocity. Kinematic bodies keep their old
        // interpolation frame so that Bullet derives their velocity from the move.
        b.chain = key;
        b.body->setWorldTransform(frame);
        if (!b.kinematic) b.body->setInterpolationWorldTransform(frame);
        // Both ends of the interpolation are set to the new place, so the object does not glide
        // there from the old one.
        b.prev = b.curr = frame;
        b.showingCurr = true;
        b.body->activate(true);
        aabbsStale = true;
        triggersMoved = true;
    }
    if (triggersMoved) PlaceRidingTriggers(b);

    Vector3& force = PhysicsAccess::force(rb);
    Vector3& torque = PhysicsAccess::torque(rb);
    if (!(force == Vector3::zero()) || !(torque == Vector3::zero())) {
        if (!b.kinematic) {
            b.body->applyCentralForce(ToBt(force));
            b.body->applyTorque(ToBt(torque));
            b.body->activate(true);
        }
        // Cleared once handed over, so a sync from a ray cast and the one before the step do not
        // apply the same force twice. Bullet holds it until the step. For a kinematic body it is
        // simply dropped.
        force = torque = Vector3::zero();
    }
}

void PhysicsWorld::Impl::SyncStandalone(ColliderRec& c) {
    const Collider& col = *c.collider;
    const Transform* t = col.transform();
    const std::uint64_t key = ChainKey(t, nullptr);
    // Nothing has changed since the collider was last placed, for example because the pass over
    // the structure has already attached it again.
    if (key == c.chain) return;
    c.chain = key;
    // Hung from other transforms than before (a new parent): it may now belong to a body. With
    // the same ones, a body above would be a change of structure, handled before this.
    std::size_t depth = 0;
    bool sameChain = true;
    // Walks the present chain beside the stored one. With box and room stored, box under hall
    // differs at depth 1. If box now has no parent, the loop ends at depth 1 against a stored size
    // of 2, which the check after it catches.
    for (const Transform* link = t; link && sameChain; link = link->parent(), ++depth)
        sameChain = depth < c.hangsFrom.size() && c.hangsFrom[depth] == link;
    sameChain = sameChain && depth == c.hangsFrom.size();
    BodyRec* want = sameChain ? nullptr : FindBody(col);
    ShapeParams p = ReadParams(col, AbsScale(*t));
    // A new scale or size needs a new shape, and a new body needs another kind of attachment. A
    // plain move or turn goes on to the cheaper path below.
    if (want || !(p == c.params)) {
        Detach(c);
        Attach(c, want);
        return;
    }
    if (c.object) {
        c.object->setWorldTransform(ShapeFrame(c));
        // The world does not refresh the boxes of static objects by itself, so without this a ray
        // or a body would still meet the collider at its old place.
        world.updateSingleAabb(c.object.get());
        if (c.params.trigger) WakeForOneStep(c);
    }
    // The stored chain names the old parents, so the hooks are moved to the new ones.
    if (!sameChain) Watch(c);
}

namespace detail {
// Just queues the colliders and leaves the placing to the next Sync, so a transform may change
// many times at little cost. It expects a transform whose hook is set.
void WatchedTransformChanged(Transform& t) {
    auto* w = static_cast<physics::TransformWatch*>(TransformWatchAccess::watch(t));
    for (ColliderRec* c : w->colliders) w->owner->QueueMoved(*c);
}

void WatchedTransformGone(Transform& t) {
    auto* w = static_cast<physics::TransformWatch*>(std::exchange(TransformWatchAccess::watch(t), nullptr));
    PhysicsWorld::Impl& owner = *w->owner;
    for (ColliderRec* c : w->colliders) owner.QueueMoved(*c);
    // Comes last, because it destroys the record that w points to. The queued colliders find their
    // new chain at the next Sync.
    owner.watches.erase(&t);
}
}  // namespace detail

// ---------------------------------------------------------------- the step

void PhysicsWorld::Impl::Step(float dt) {
    Sync();
    // One substep of exactly dt: Bullet's own time accumulator is not used, since the caller
    // already steps at a fixed rate.
    world.stepSimulation(dt, 1, dt);
    SleepWokenTriggers();
    // Must come before WriteBack: it needs b.curr as the pose before the step, and the poses it
    // corrects are the ones to be written to the scene.
    KeepOutOfStatics();
    ++steps;
    aabbsStale = true;
    WriteBack();
    VehicleReadouts();
    // Game code runs here, after poses and readouts are complete, so a callback sees the whole
    // result of the step.
    DeliverContacts();
}

// Bullet resolves a contact along the shortest way out, and a static mesh has no inside: a body
// that a hard landing takes far into a ground or ramp surface in one step is pushed out only
// slowly, or on through the surface, and then falls for ever. So after each step every moving
// body's solid shapes are looked at against the static solids: a shape whose middle crossed a
// front face during the step, or that sinks more than half its depth into the surface below it,
// is moved back out along the surface's normal until it just touches, and its velocity keeps only
// what runs along the surface. Bullet's own continuous detection does not help here: its sweep
// skips a pair already in contact, which the body is by then.
namespace {
struct SurfaceHit {
    bool hit = false;
    btVector3 point, normal;
};
}  // namespace

void PhysicsWorld::Impl::KeepOutOfStatics() {
    // Finds the first static front face on the way. Back faces are filtered out, so a path that
    // leaves a surface from behind does not count as crossing it.
    auto front = [this](const btVector3& from, const btVector3& to) {
        SurfaceHit h;
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        cb.m_collisionFilterGroup = kRay;
        cb.m_collisionFilterMask = kStatic;
        cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
        world.rayTest(from, to, cb);
        if (!cb.hasHit()) return h;
        // A shape that starts inside a static box is not at its surface.
        const ColliderRec* surface = Resolve(cb.m_collisionObject, -1);
        if (surface && OriginInside(*surface, from)) return h;
        h.hit = true;
        h.point = cb.m_hitPointWorld;
        h.normal = cb.m_hitNormalWorld.normalized();
        return h;
    };
    // The way the sinking test looks for a surface: along gravity, or down the y axis when there
    // is no gravity.
    const btVector3 down = world.getGravity().length2() > 0 ? world.getGravity().normalized() : btVector3(0, -1, 0);
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.rb || !b.body || !b.inWorld || b.kinematic || b.solids.empty() || !b.body->isActive()) continue;
        const btTransform before = b.curr;
        for (const ColliderRec* c : b.solids) {
            if (!c->shape || !c->shape->isConvex()) continue;
            const auto* convex = static_cast<const btConvexShape*>(c->shape.get());
            // Read again for each shape, since an earlier shape of the same body may just have
            // pushed it out.
            btTransform after = b.body->getWorldTransform();
            const btTransform shape = after * c->local;
            const btVector3 from = (before * c->local).getOrigin(), to = shape.getOrigin();
            // How far the shape reaches from its middle in a direction.
            auto reach = [&](const btVector3& dir) {
                // Turns the direction into the shape's own space, asks for the farthest point
                // there, and measures it along the direction. An upright box with half extents of
                // 0.5 gives 0.5 downwards.
                return (shape.getBasis() * convex->localGetSupportingVertex(shape.getBasis().transpose() * dir)).dot(dir);
            };
            SurfaceHit h;
            bool crossed = false;
            // The limit is on the squared length, so a middle that moved less than 0.001 is not
            // tested for crossing, just for sinking.
            if ((to - from).length2() > btScalar(1e-6)) crossed = (h = front(from, to)).hit;
            if (!crossed) {
                h = front(to, to + down * reach(down));
                if (!h.hit) continue;
            }
            const btVector3& n = h.normal;
            // How far the shape reaches below the surface. For a sphere of radius 0.5 with its
            // middle 0.1 above a floor, depth is 0.5 and sunk is 0.4. That is more than 0.25, so
            // it is lifted by 0.4 and its middle ends at 0.5. With the middle 0.2 below the floor,
            // sunk is 0.7.
            const btScalar depth = reach(-n), sunk = depth - (to - h.point).dot(n);
            if (!crossed && sunk <= depth / 2) continue;
            after.setOrigin(after.getOrigin() + n * sunk);
            btVector3 v = b.body->getLinearVelocity();
            const btScalar into = v.dot(n);
            // Takes away the part that goes into the surface. A body already moving out keeps its
            // full velocity.
            if (into < 0) v -= n * into;
            b.body->setWorldTransform(after);
            b.body->setInterpolationWorldTransform(after);
            b.body->setLinearVelocity(v);
            b.body->setInterpolationLinearVelocity(v);
            world.updateSingleAabb(b.body.get());
        }
    }
}

namespace {
// Turns a centre-of-mass frame back into the object's pose, the reverse of BodyFrame. With a
// centre of mass at (0, 1, 0), scale 2 and no rotation, a frame at height 5 puts the object at
// height 3.
void WritePose(BodyRec& b, const btTransform& frame) {
    Transform& t = *b.rb->transform();
    const Quaternion rot = FromBt(frame.getRotation());
    Vector3 pos = FromBt(frame.getOrigin());
    if (!(b.com == Vector3::zero())) pos -= rot * Vector3::Scale(t.lossyScale(), b.com);
    t.SetPositionAndRotation(pos, rot);
    // Stamped after the write, so that the next sync does not take physics' own change for a
    // teleport by game code.
    b.chain = ChainKey(&t, nullptr);
}
}  // namespace

void PhysicsWorld::Impl::WriteBack() {
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.rb || !b.body || !b.inWorld || b.kinematic) continue;
        const bool active = b.body->isActive();
        // Done before the check for sleep, so a sleeping body ends up with two equal poses and
        // Interpolate leaves it alone.
        b.prev = b.curr;
        if (!active && b.asleep) continue;  // asleep: its pose stays exactly as it is
        // The step that puts a body to sleep still moved it: show that pose once.
        b.asleep = !active;
        b.curr = b.body->getWorldTransform();
        WritePose(b, b.curr);
        b.showingCurr = true;
        PlaceRidingTriggers(b);
    }
}

// Shows bodies between their last two poses. Just the scene's transform changes; the Bullet body
// stays at b.curr, where the next step goes on from.
void PhysicsWorld::Impl::Interpolate(double alpha) {
    for (auto& bp : bodies) {
        BodyRec& b = *bp;
        if (!b.rb || !b.rb->interpolate || !b.body || !b.inWorld || b.kinematic) continue;
        // Moved by game code since the last step: that pose stands, and the next step takes it.
        if (ChainKey(b.rb->transform(), nullptr) != b.chain) continue;
        if (b.prev == b.curr) {
            // The last blend may have stopped short of the final pose, so that pose is written
            // once. After that the transform is left untouched, which spares its children and
            // watchers needless changes.
            if (!b.showingCurr) WritePose(b, b.curr);
            b.showingCurr = true;
            continue;
        }
        const auto a = static_cast<btScalar>(alpha);
        // With alpha 0.25, a body that went from x = 0 to x = 4 is shown at x = 1.
        btTransform blend(b.prev.getRotation().slerp(b.curr.getRotation(), a), b.prev.getOrigin().lerp(b.curr.getOrigin(), a));
        WritePose(b, blend);
        b.showingCurr = false;
    }
}

ColliderRec* PhysicsWorld::Impl::Resolve(const btCollisionObject* o, int childIndex) const {
    auto* tag = static_cast<const ObjectTag*>(o->getUserPointer());
    if (!tag) return nullptr;
    // Triggers and colliders standing alone have their own object, whose tag names the collider.
    // The object of a body has just the body in its tag, so the child index must decide; without a
    // valid one the first solid stands in.
    if (tag->collider) return tag->collider;
    if (!tag->body || tag->body->solids.empty()) return nullptr;
    const auto& solids = tag->body->solids;
    if (childIndex >= 0 && childIndex < static_cast<int>(solids.size())) return solids[static_cast<std::size_t>(childIndex)];
    return solids.front();
}

namespace {
struct PointHit {
    std::uint64_t lo, hi;
    ColliderRec* a;  // the one with id lo
    ColliderRec* b;
    bool penetrating;
    btScalar distance;
    btVector3 point, normalTowardA;
};

struct ContactEvent {
    Ref<Collider> a, b;
    bool trigger, enter;
    Vector3 point, normalTowardA;
};

Rigidbody* BodyOf(const Collider& c) {
    auto* r = static_cast<const ColliderRec*>(PhysicsAccess::proxy(c));
    // An ignored mesh keeps a pointer to the body above it without being part of it, so it reports
    // no body.
    return r && r->body && !r->ignored ? r->body->rb : nullptr;
}

bool StillRegistered(const Collider* c, std::uint64_t id) {
    auto* r = c ? static_cast<const ColliderRec*>(PhysicsAccess::proxy(*c)) : nullptr;
    // The id is compared because a collider removed and added again has a new record, which did
    // not take part in the old touch.
    return r && r->id == id;
}

// Every component of the collider's object, and of its body's object when that is another one.
template <class F>
void SendTo(Collider& side, F&& call) {
    GameObject* own = side.gameObject();
    Rigidbody* rb = BodyOf(side);
    GameObject* targets[2] = {own, rb && rb->gameObject() != own ? rb->gameObject() : nullptr};
    for (GameObject* g : targets) {
        if (!g || g->isDestroyed() || !g->activeInHierarchy()) continue;
        // The receivers are collected as references before the first call, because a callback may
        // add or destroy components. A reference that has become empty is skipped.
        std::vector<Ref<Component>> receivers;
        for (Component* c : g->GetComponents<Component>()) receivers.emplace_back(c);
        for (auto& r : receivers)
            if (Component* c = r.get()) call(*c);
    }
}

// Describes the contact from the receiver's side: the members name the other collider, and the
// normal must already point towards the receiver.
Collision MakeCollision(Collider& other, const Vector3& point, const Vector3& normal) {
    Collision c;
    c.collider = &other;
    c.gameObject = other.gameObject();
    c.transform = other.transform();
    c.rigidbody = BodyOf(other);
    c.root = other.transform()->root();
    c.point = point;
    c.normal = normal;
    return c;
}
}  // namespace

// Compares this step's contact points with the pairs that touched after the last one, and tells
// game code of the differences.
void PhysicsWorld::Impl::DeliverContacts() {
    std::vector<PointHit> hits;
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            ColliderRec* c0 = Resolve(m->getBody0(), pt.m_index0);
            ColliderRec* c1 = Resolve(m->getBody1(), pt.m_index1);
            if (!c0 || !c1 || c0 == c1 || !c0->collider || !c1->collider) continue;
            // Bullet may report a pair either way round. Putting the lower id first gives the pair
            // one key, and the normal is turned to match.
            const bool swap = c1->id < c0->id;
            PointHit h;
            h.a = swap ? c1 : c0;
            h.b = swap ? c0 : c1;
            h.lo = h.a->id;
            h.hi = h.b->id;
            h.distance = pt.getDistance();
            h.penetrating = h.distance <= 0;
            h.point = pt.getPositionWorldOnB();
            h.normalTowardA = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;  // Bullet's normal points B to A
            hits.push_back(h);
        }
    }
    std::sort(hits.begin(), hits.end(), [](const PointHit& x, const PointHit& y) {
        if (x.lo != y.lo) return x.lo < y.lo;
        if (x.hi != y.hi) return x.hi < y.hi;
        return x.distance < y.distance;  // the deepest point first
    });

    // Pairs touch from their first point at or inside contact until their last point is gone:
    // the margin between the two keeps resting contacts from flickering.
    std::vector<Touch> next;
    std::vector<ContactEvent> events;
    std::size_t i = 0, j = 0;
    auto key = [](std::uint64_t lo, std::uint64_t hi) { return std::pair(lo, hi); };
    // Merges two lists sorted by the same key. With old pairs 1-2 and 3-4 and hits on 1-2 and 2-5,
    // the pair 1-2 carries on, 2-5 is new and 3-4 is gone. The list built here comes out sorted,
    // ready for the next step.
    while (i < hits.size() || j < touching.size()) {
        const bool haveHit = i < hits.size(), haveOld = j < touching.size();
        if (haveHit && (!haveOld || key(hits[i].lo, hits[i].hi) < key(touching[j].lo, touching[j].hi))) {
            const PointHit& first = hits[i];
            bool penetrating = false;
            std::size_t k = i;
            for (; k < hits.size() && hits[k].lo == first.lo && hits[k].hi == first.hi; ++k) penetrating |= hits[k].penetrating;
            // A pair that is near but not yet in contact is not remembered, so it is looked at
            // afresh in the next step.
            if (penetrating) {
                const bool trigger = first.a->params.trigger || first.b->params.trigger;
                next.push_back({first.lo, first.hi, first.a->collider, first.b->collider, trigger});
                events.push_back(
                    {first.a->collider, first.b->collider, trigger, true, FromBt(first.point), FromBt(first.normalTowardA)});
            }
            i = k;
        } else if (haveOld && (!haveHit || key(touching[j].lo, touching[j].hi) < key(hits[i].lo, hits[i].hi))) {
            const Touch& gone = touching[j];
            // Leaving is reported for triggers alone, and just while both colliders are still the
            // ones that met.
            if (gone.trigger && StillRegistered(gone.a.get(), gone.lo) && StillRegistered(gone.b.get(), gone.hi))
                events.push_back({gone.a, gone.b, true, false, {}, {}});
            ++j;
        } else {
            // A pair that already touched stays for as long as it has a point, even one with a
            // small gap, and raises no new event.
            next.push_back(touching[j]);
            const std::uint64_t lo = hits[i].lo, hi = hits[i].hi;
            while (i < hits.size() && hits[i].lo == lo && hits[i].hi == hi) ++i;
            ++j;
        }
    }
    // Stored before any callback runs, so what game code does in one cannot disturb the
    // comparison.
    touching = std::move(next);

    for (const ContactEvent& e : events) {
        // Asked again before the second side is told, because the first side's callback may have
        // disabled or destroyed either collider.
        auto live = [&] {
            Collider* a = e.a.get();
            Collider* b = e.b.get();
            return a && b && a->isActiveAndEnabled() && b->isActiveAndEnabled();
        };
        if (!live()) continue;
        Collider& a = *e.a.get();
        Collider& b = *e.b.get();
        if (e.trigger) {
            if (e.enter) {
                SendTo(a, [&](Component& c) { c.OnTriggerEnter(b); });
                if (live()) SendTo(b, [&](Component& c) { c.OnTriggerEnter(a); });
            } else {
                SendTo(a, [&](Component& c) { c.OnTriggerExit(b); });
                if (live()) SendTo(b, [&](Component& c) { c.OnTriggerExit(a); });
            }
        } else {
            // Both descriptions are made before either side is called, so the second side gets the
            // contact as it was and not as the first callback left it.
            const Collision toA = MakeCollision(b, e.point, e.normalTowardA);
            const Collision toB = MakeCollision(a, e.point, -e.normalTowardA);
            SendTo(a, [&](Component& c) { c.OnCollisionEnter(toA); });
            if (live()) SendTo(b, [&](Component& c) { c.OnCollisionEnter(toB); });
        }
    }
}

// ---------------------------------------------------------------- ray casts

bool PhysicsWorld::Impl::OriginInside(const ColliderRec& c, const btVector3& p) const {
    // A mesh is a surface without an inside, so no point counts as being in it.
    if (!c.shape || c.params.kind == ColliderKind::Mesh) return false;
    btTransform frame;
    // A solid of a body has no object of its own, so its place is worked out from the body's pose
    // and its offset.
    if (c.body && c.body->body && !c.params.trigger) frame = c.body->body->getWorldTransform() * c.local;
    else if (c.object) frame = c.object->getWorldTransform();
    else return false;
    const btVector3 q = frame.invXform(p);
    switch (c.shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            const btVector3 h = static_cast<const btBoxShape*>(c.shape.get())->getHalfExtentsWithMargin();
            return std::abs(q.x()) <= h.x() && std::abs(q.y()) <= h.y() && std::abs(q.z()) <= h.z();
        }
        case SPHERE_SHAPE_PROXYTYPE: return q.length() <= static_cast<const btSphereShape*>(c.shape.get())->getRadius();
        case CAPSULE_SHAPE_PROXYTYPE: {
            auto* cap = static_cast<const btCapsuleShape*>(c.shape.get());
            btVector3 axisPoint(0, 0, 0);
            const int up = cap->getUpAxis();
            // The nearest point on the capsule's middle line. With a half height of 1 and a radius
            // of 0.5, a point 1.3 up the axis is measured from 1; the distance of 0.3 puts it
            // inside.
            axisPoint[up] = std::clamp(q[up], -cap->getHalfHeight(), cap->getHalfHeight());
            return (q - axisPoint).length() <= cap->getRadius();
        }
        default: return false;
    }
}

namespace {
struct ClosestSolid : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl* im = nullptr;
    btVector3 from;
    ColliderRec* hit = nullptr;
    btVector3 normal;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // For a compound, Bullet passes the child's index in the triangle field. For a mesh it is
        // a real triangle index, which does no harm because Resolve finds the collider in the tag
        // first.
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderRec* c = im->Resolve(r.m_collisionObject, child);
        // Returning the unchanged fraction rejects this hit and lets the search go on. A solid
        // that contains the origin is passed through in this way, so a ray may start inside one
        // and still find what lies beyond.
        if (!c || !c->collider || c->params.trigger || im->OriginInside(*c, from)) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        hit = c;
        normal =
            normalInWorldSpace ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};
}  // namespace

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, RaycastHit* hit) {
    Impl& im = *impl_;
    const Vector3 d = direction.normalized();
    // A maxDistance that is NaN also fails this test, which is why it is written as a negated
    // comparison.
    if (d == Vector3::zero() || !(maxDistance > 0) || !std::isfinite(origin.x) || !std::isfinite(origin.y) ||
        !std::isfinite(origin.z))
        return false;
    const float distance = std::min(maxDistance, kMaxRay);
    // A ray sees moves made since the last step. This also means that a cast can create, move or
    // rebuild Bullet objects.
    im.Sync();
    if (im.aabbsStale) {
        // Rays see solid things only: the boxes of the bodies that may have moved since the step are
        // brought up to date (things standing alone were when they moved; riding triggers wait for
        // the next step, which updates every box it needs).
        for (const auto& b : im.bodies)
            if (b->body && b->inWorld && b->body->isActive()) im.world.updateSingleAabb(b->body.get());
        im.aabbsStale = false;
    }
    const btVector3 from = ToBt(origin), to = from + ToBt(d) * distance;
    ClosestSolid cb;
    cb.im = &im;
    cb.from = from;
    cb.m_collisionFilterGroup = kRay;
    cb.m_collisionFilterMask = kSolids;
    cb.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
    im.world.rayTest(from, to, cb);
    if (!cb.hit) return false;
    if (hit) {
        Collider* col = cb.hit->collider;
        hit->collider = col;
        hit->transform = col->transform();
        hit->rigidbody = BodyOf(*col);
        // The fraction runs along the shortened ray, so point and distance both use the limited
        // length: a fraction of 0.25 on a ray of 80 gives a distance of 20.
        hit->point = FromBt(from.lerp(to, cb.m_closestHitFraction));
        hit->normal = FromBt(cb.normal).normalized();
        hit->distance = cb.m_closestHitFraction * distance;
    }
    return true;
}

}  // namespace engine
