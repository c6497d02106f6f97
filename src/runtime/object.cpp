// The platform's object model and its static facades, served by the current World.
#include <algorithm>

#include "platform/log.h"
#include "platform/object.h"
#include "platform/time.h"
#include "runtime/world.h"

namespace engine {
namespace {
// For the static calls, which have no object to take a world from. It ends the process rather than
// return null, so callers use the result unchecked. Component methods go through their own world_
// instead and mostly do nothing without one.
World& world() {
    World* w = World::Current();
    if (!w) {
        Debug::LogError("No running world: the call needs an application run");
        std::terminate();
    }
    return *w;
}
}  // namespace

// ---------------------------------------------------------------- Component

Component::~Component() = default;

// The body runs before the members are destroyed, so the callee still gets an intact transform.
Transform::~Transform() {
    if (watch_) detail::WatchedTransformGone(*this);
}

// Returns a reference, so the empty name for a component without an object has to outlive the
// call; hence the static.
const std::string& Component::name() const {
    static const std::string none;
    return gameObject_ ? gameObject_->name() : none;
}

// Before the component belongs to a world there is nobody to tell, so only the flag is kept.
void Component::SetEnabled(bool enabled) {
    if (world_) world_->SetComponentEnabled(*this, enabled);
    else enabled_ = enabled;
}

// Returns 0 when nothing was started. StopCoroutine ignores 0, so a caller can hand back the id
// without checking it.
std::uint64_t Component::StartCoroutine(Coroutine coroutine) {
    if (!world_ || destroyed_) return 0;
    return world_->StartCoroutine(*this, std::move(coroutine));
}
void Component::StopCoroutine(std::uint64_t id) {
    if (world_ && id) world_->StopCoroutine(*this, id);
}
void Component::StopAllCoroutines() {
    if (world_) world_->StopCoroutines(*this);
}

void Component::Invoke(std::string name, std::function<void()> call, float delay) {
    if (world_ && !destroyed_) world_->AddTimer(this, std::move(name), std::move(call), delay, 0, false);
}
void Component::InvokeRepeating(std::string name, std::function<void()> call, float delay, float rate) {
    if (world_ && !destroyed_) world_->AddTimer(this, std::move(name), std::move(call), delay, rate, true);
}
void Component::CancelInvoke(std::string_view name) {
    if (world_) world_->CancelTimers(*this, name, false);
}
// The flag selects all timers, not the empty name: CancelInvoke("") still cancels by name.
void Component::CancelInvoke() {
    if (world_) world_->CancelTimers(*this, {}, true);
}
bool Component::IsInvoking(std::string_view name) const { return world_ && world_->HasTimer(*this, name); }

// One handler per message and component: registering the same message again replaces the earlier
// handler.
void Component::OnMessage(std::string message, std::function<void(const MessageArg&)> handler) {
    messages_[std::move(message)] = std::move(handler);
}
void Component::OnMessage(std::string message, std::function<void()> handler) {
    messages_[std::move(message)] = [h = std::move(handler)](const MessageArg&) { h(); };
}

// ---------------------------------------------------------------- GameObject

GameObject* GameObject::Create(std::string name, Transform* parent) { return world().CreateObject(std::move(name), parent); }

GameObject* GameObject::Instantiate(const Prefab& prefab, const Vector3& position, const Quaternion& rotation,
                                    Transform* parent) {
    return world().Instantiate(prefab, position, rotation, parent);
}

// Null is ignored before world() is reached, so that case needs no running world either.
void GameObject::Destroy(GameObject* object, float delay) {
    if (object) world().QueueDestroy(*object, delay);
}
void GameObject::Destroy(Component* component) {
    if (component) world().QueueDestroy(*component);
}
void GameObject::DontDestroyOnLoad(GameObject* object) {
    if (object) world().MarkKeptAcrossLoads(*object);
}

GameObject* GameObject::Find(std::string_view name) { return world().FirstActiveNamed(name); }
GameObject* GameObject::FindWithTag(std::string_view tag) {
    return world().FirstLiveObject([&](const GameObject& o) { return o.activeInHierarchy_ && o.tag_ == tag; });
}
std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> out;
    world().ForEachLiveObject([&](GameObject& o) {
        if (o.activeInHierarchy_ && o.tag_ == tag) out.push_back(&o);
    });
    return out;
}
std::vector<GameObject*> GameObject::FindAllByName(std::string_view name) { return world().AllNamed(name); }
// The world is told after the change and gets the old name as well: on a rename from "A" to "B",
// Renamed sees "B" in the object and "A" as its argument. Setting the same name again reports
// nothing.
void GameObject::SetName(std::string name) {
    if (name == name_) return;
    std::string old = std::exchange(name_, std::move(name));
    if (world_) world_->Renamed(*this, old);
}
std::vector<GameObject*> detail::AllActiveObjects() {
    std::vector<GameObject*> out;
    world().ForEachLiveObject([&](GameObject& o) {
        if (o.activeInHierarchy()) out.push_back(&o);
    });
    return out;
}

// Without a world the call has no effect; unlike Component::SetEnabled, it stores no flag for
// later.
void GameObject::SetActive(bool active) {
    if (world_) world_->SetActive(*this, active);
}

void GameObject::Attach(std::shared_ptr<Component> component, CallbackMask mask) {
    if (destroyed_ || !world_) return;
    world_->AttachComponent(*this, std::move(component), mask);
}

// Works in two passes, since a handler may add or destroy components and so change components_
// while it is being walked. The first pass collects references to the receivers, the second calls
// those that still exist.
bool GameObject::SendMessage(const std::string& message, const MessageArg& arg) {
    if (!activeInHierarchy_ || destroyed_) return false;
    std::vector<Ref<Component>> receivers;
    for (const auto& c : components_)
        if (!c->destroyed_ && c->HandlesMessage(message)) receivers.emplace_back(c.get());
    for (auto& r : receivers)
        if (Component* c = r.get(); c && !c->destroyed_) {
            auto it = c->messages_.find(message);
            if (it != c->messages_.end()) {
                auto handler = it->second;  // a handler may replace itself
                handler(arg);
            }
        }
    // True if there was a receiver at the start, even if an earlier handler destroyed it before
    // its turn.
    return !receivers.empty();
}

// Collects the whole tree before the first send, parents before children and level by level: a
// root with children A and B, and C under A, is served as root, A, B, C. Objects that a handler
// adds are not reached, destroyed ones are skipped, and SendMessage passes over inactive ones.
void GameObject::BroadcastMessage(const std::string& message, const MessageArg& arg) {
    std::vector<Ref<GameObject>> tree{Ref<GameObject>(this)};
    // Goes by index because the vector grows inside the loop, which could invalidate iterators.
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (GameObject* g = tree[i].get())
            for (Transform* child : g->transform_->children()) tree.emplace_back(child->gameObject());
    for (auto& r : tree)
        if (GameObject* g = r.get()) g->SendMessage(message, arg);
}

// ---------------------------------------------------------------- Transform

Vector3 Transform::TransformPoint(const Vector3& local) const {
    // Scale, then rotation, then position, and the result is a point in the parent's space. With
    // scale 2, no rotation and position (5, 0, 0), local (1, 0, 0) becomes (7, 0, 0).
    Vector3 p = localPosition_ + localRotation_ * Vector3::Scale(localScale_, local);
    return parent_ ? parent_->TransformPoint(p) : p;
}

// Undoes TransformPoint from the root down, with the steps in reverse order: (7, 0, 0) minus (5,
// 0, 0) is (2, 0, 0), and divided by scale 2 that is (1, 0, 0).
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    Vector3 r = localRotation_.inverse() * (p - localPosition_);
    // An axis scaled to zero has no inverse; it gives 0 instead of an infinity that would spread
    // through the hierarchy.
    auto inv = [](float s) { return std::abs(s) > 1e-12f ? 1.0f / s : 0.0f; };
    return {r.x * inv(localScale_.x), r.y * inv(localScale_.y), r.z * inv(localScale_.z)};
}

// localPosition_ is already in the parent's space, so the parent converts it; this transform's own
// rotation and scale play no part.
Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(const Vector3& world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
    Touch();
}

Quaternion Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::SetRotation(const Quaternion& world) {
    // Normalized so that rounding errors from repeated products do not build up in the stored
    // rotation.
    localRotation_ = (parent_ ? parent_->rotation().inverse() * world : world).normalized();
    Touch();
}

// Multiplies axis by axis and ignores rotation, so it is exact only while the axes line up. Under
// a parent scaled (2, 1, 1), a child turned 90 degrees about y still reports 2 on x, although its
// x axis lies along the parent's unscaled z.
Vector3 Transform::lossyScale() const { return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_; }

void Transform::LookAt(const Vector3& worldPoint, const Vector3& worldUp) {
    Vector3 dir = worldPoint - position();
    // Closer than about 1e-6 there is no usable direction, so the rotation stays as it is.
    if (dir.sqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

// In Self space `delta` is turned but not scaled: one unit forward is one world unit, whatever the
// scale.
void Transform::Translate(const Vector3& delta, Space space) {
    SetPosition(position() + (space == Space::Self ? rotation() * delta : delta));
}

void Transform::Rotate(const Vector3& eulerDegrees, Space space) {
    Quaternion r = Quaternion::Euler(eulerDegrees);
    // The order of the product decides the axes: on the right the turn is about the object's own
    // axes, on the left about the world's.
    if (space == Space::Self) SetLocalRotation(localRotation_ * r);
    else SetRotation(r * rotation());
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_ || parent == this) return;
    // A cycle would make every walk up the parents endless, among them position(), root() and
    // IsChildOf().
    if (parent && parent->IsChildOf(*this)) {
        Debug::LogError("Cannot parent " + name() + " under its own descendant " + parent->name());
        return;
    }
    // Taken before parent_ changes, because all three are computed through the parent.
    Vector3 p = position();
    Quaternion q = rotation();
    Vector3 s = lossyScale();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    // Otherwise the local values stay as they are and the object moves along with its new parent.
    if (worldPositionStays) {
        SetPosition(p);
        SetRotation(q);
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
        // World scale 2 under a parent of scale 4 becomes local 0.5. On an axis where the parent's
        // scale is zero, the world value is kept.
        auto div = [](float a, float b) { return std::abs(b) > 1e-12f ? a / b : a; };
        localScale_ = {div(s.x, ps.x), div(s.y, ps.y), div(s.z, ps.z)};
    }
    Touch();
    // Comes last, so the world sees the new links and the final pose.
    if (World* w = gameObject()->world_) w->HierarchyChanged(*gameObject());
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<std::size_t>(index)];
}

// Each part names a direct child of the one found before, and the first match wins: "Arm/Hand"
// looks for Arm here, then for Hand under it. There is no search in depth and no going back to a
// second Arm. An empty path gives this transform itself.
Transform* Transform::Find(std::string_view path) const {
    const Transform* cur = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* c : cur->children_)
            if (c->name() == part) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        // Without a slash this was the last part; npos + 1 would wrap to 0 and search for the same
        // part again.
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(cur);
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == &ancestor) return true;
    return false;
}

// ---------------------------------------------------------------- Time

float Time::deltaTime() {
    // In a fixed step the delta is the constant step, so the same game code works in both kinds of
    // update; time() switches its clock in the same way.
    World& w = world();
    return w.inFixedStep ? World::kFixedDelta : w.deltaTime;
}
float Time::unscaledDeltaTime() { return world().unscaledDeltaTime; }
float Time::fixedDeltaTime() { return World::kFixedDelta; }
double Time::time() {
    World& w = world();
    return w.inFixedStep ? w.fixedTime : w.time;
}
double Time::unscaledTime() { return world().unscaledTime; }
double Time::realtimeSinceStartup() { return world().unscaledTime; }
double Time::timeSinceLevelLoad() {
    World& w = world();
    return w.time - w.levelLoadTime;
}
float Time::timeScale() { return world().timeScale; }
// Negative scales become 0, so time can stop but not run backwards.
void Time::SetTimeScale(float scale) { world().timeScale = scale < 0 ? 0 : scale; }
std::int64_t Time::frameCount() { return world().frameCount; }

// Follows time(), so inside a fixed step it gives the fixed clock, while RealtimeNow is the same
// in both.
double detail::ScaledNow() { return Time::time(); }
double detail::RealtimeNow() { return world().unscaledTime; }
std::int64_t detail::FrameNow() { return world().tick(); }

}  // namespace engine
