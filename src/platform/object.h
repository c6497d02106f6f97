#pragma once
// Scene objects, their transforms and their components: the engine's object model.
//
// When the runtime calls into a component (where each call falls within a frame is written once,
// at the top of runtime/world.h):
//   Awake       once, when its object is first active (at creation or scene load)
//   OnEnable    each time it becomes active and enabled
//   Start       once, at the beginning of the first frame after it became active and enabled
//   FixedUpdate every physics step (0.02 s of scaled time), then trigger/collision callbacks
//   Update      every frame; then timed sequences resume
//   LateUpdate  every frame, after Update
//   OnDisable   when its object is hidden or destroyed, or it is disabled
//   OnDestroy   when destroyed, if it ever woke
//   OnApplicationPause / OnApplicationFocus / OnApplicationQuit: broadcast to every component
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/coroutine.h"
#include "platform/math.h"
#include "platform/ref.h"

namespace engine {

class GameObject;
class Transform;
class Component;
namespace detail {
// The runtime's physics is told when a transform it watches changes or goes (runtime/physics.cpp).
void WatchedTransformChanged(Transform& t);
void WatchedTransformGone(Transform& t);
struct TransformWatchAccess;
}  // namespace detail
class Collider;
struct Collision;
class World;

// What a named message may carry.
using MessageArg = std::variant<std::monostate, int, float, bool, std::string>;

// Which optional per-frame callbacks a component type overrides; filled in by AddComponent so
// the frame loop only visits components that have work.
struct CallbackMask {
    bool update = false, fixedUpdate = false, lateUpdate = false;
};

class Component : public Object {
public:
    ~Component() override;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}

    [[nodiscard]] GameObject* gameObject() const { return gameObject_; }
    [[nodiscard]] Transform* transform() const;
    [[nodiscard]] const std::string& name() const;
    [[nodiscard]] bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled and on an object that is active in the hierarchy.
    [[nodiscard]] bool isActiveAndEnabled() const { return runnable_; }

    // Timed sequences, owned by this component; they stop when its object is hidden or destroyed.
    // Returns the sequence's id (0 when it could not start: inactive object, or already finished).
    std::uint64_t StartCoroutine(Coroutine coroutine);
    void StopCoroutine(std::uint64_t id);
    void StopAllCoroutines();

    // Timed calls on scaled time. They keep running while the object is hidden and stop when
    // the component is destroyed. The name lets CancelInvoke and IsInvoking find them.
    void Invoke(std::string name, std::function<void()> call, float delay);
    void InvokeRepeating(std::string name, std::function<void()> call, float delay, float rate);
    void CancelInvoke(std::string_view name);
    void CancelInvoke();
    [[nodiscard]] bool IsInvoking(std::string_view name) const;

    // Named messages: a handler registered here runs when the object receives `message`.
    void OnMessage(std::string message, std::function<void(const MessageArg&)> handler);
    void OnMessage(std::string message, std::function<void()> handler);
    [[nodiscard]] bool HandlesMessage(const std::string& message) const { return messages_.count(message) != 0; }

protected:
    Component() = default;

private:
    friend class GameObject;
    friend class World;
    GameObject* gameObject_ = nullptr;
    World* world_ = nullptr;
    CallbackMask mask_;
    bool enabled_ = true;
    bool runnable_ = false;  // OnEnable has run more recently than OnDisable
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool destroyed_ = false;
    std::int32_t updateSlot_ = -1, fixedSlot_ = -1, lateSlot_ = -1;  // places in the frame lists
    std::unordered_map<std::string, std::function<void(const MessageArg&)>> messages_;
};

template <class T>
CallbackMask CallbackMaskOf() {
    CallbackMask m;
    m.update = !std::is_same_v<decltype(&T::Update), decltype(&Component::Update)>;
    m.fixedUpdate = !std::is_same_v<decltype(&T::FixedUpdate), decltype(&Component::FixedUpdate)>;
    m.lateUpdate = !std::is_same_v<decltype(&T::LateUpdate), decltype(&Component::LateUpdate)>;
    return m;
}

enum class Space { World, Self };

class Transform final : public Component {
public:
    ~Transform() override;
    [[nodiscard]] Vector3 localPosition() const { return localPosition_; }
    [[nodiscard]] Quaternion localRotation() const { return localRotation_; }
    [[nodiscard]] Vector3 localScale() const { return localScale_; }
    void SetLocalPosition(const Vector3& p) {
        localPosition_ = p;
        Touch();
    }
    void SetLocalRotation(const Quaternion& q) {
        localRotation_ = q.normalized();
        Touch();
    }
    void SetLocalScale(const Vector3& s) {
        localScale_ = s;
        Touch();
    }
    [[nodiscard]] Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalEulerAngles(const Vector3& e) { SetLocalRotation(Quaternion::Euler(e)); }

    [[nodiscard]] Vector3 position() const;
    void SetPosition(const Vector3& world);
    [[nodiscard]] Quaternion rotation() const;
    void SetRotation(const Quaternion& world);
    [[nodiscard]] Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
    [[nodiscard]] Vector3 lossyScale() const;
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
        SetPosition(p);
        SetRotation(q);
    }

    [[nodiscard]] Vector3 forward() const { return rotation() * Vector3::forward(); }
    [[nodiscard]] Vector3 right() const { return rotation() * Vector3::right(); }
    [[nodiscard]] Vector3 left() const { return rotation() * Vector3::left(); }
    [[nodiscard]] Vector3 up() const { return rotation() * Vector3::up(); }

    void LookAt(const Vector3& worldPoint, const Vector3& worldUp = Vector3::up());
    void LookAt(const Transform& target) { LookAt(target.position()); }
    void Translate(const Vector3& delta, Space space = Space::Self);
    void Rotate(const Vector3& eulerDegrees, Space space = Space::Self);
    [[nodiscard]] Vector3 TransformPoint(const Vector3& local) const;
    [[nodiscard]] Vector3 InverseTransformPoint(const Vector3& world) const;
    [[nodiscard]] Vector3 TransformDirection(const Vector3& local) const { return rotation() * local; }

    [[nodiscard]] Transform* parent() const { return parent_; }
    // worldPositionStays: keep the world pose (true) or keep the local values under the new parent.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    [[nodiscard]] Transform* root();
    [[nodiscard]] int childCount() const { return static_cast<int>(children_.size()); }
    [[nodiscard]] Transform* GetChild(int index) const;
    // A direct child by name, or a path of names separated by "/". Inactive children count.
    [[nodiscard]] Transform* Find(std::string_view path) const;
    [[nodiscard]] bool IsChildOf(const Transform& ancestor) const;
    [[nodiscard]] const std::vector<Transform*>& children() const { return children_; }

    // Grows on every change of this transform (not of its parents); the physics layer uses it
    // to notice objects moved by game code.
    [[nodiscard]] std::uint32_t changeCount() const { return changes_; }

private:
    friend class GameObject;
    friend class World;
    friend struct detail::TransformWatchAccess;
    void Touch() {
        ++changes_;
        if (watch_) detail::WatchedTransformChanged(*this);
    }
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    std::uint32_t changes_ = 0;
    void* watch_ = nullptr;  // the physics layer's record while colliders hang from this transform
};

// A template for copies: the builder fills in a fresh root object (components and children).
struct Prefab {
    std::string name;
    std::function<void(GameObject&)> build;
};

namespace detail {
// The component as a T, or null. A final class has no subclasses, so its dynamic type alone
// answers what a dynamic_cast would, without walking the class hierarchy: most look-ups miss,
// and a miss costs the cast the whole walk.
template <class T>
T* ComponentAs(Component* c) {
    if constexpr (std::is_final_v<T> && std::is_base_of_v<Component, T>)
        return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
    else return dynamic_cast<T*>(c);
}
}  // namespace detail

class GameObject final : public Object {
public:
    // Creates an active object in the scene being built or the active scene.
    static GameObject* Create(std::string name, Transform* parent = nullptr);
    // Builds a copy of a template at a world pose; its components wake before this returns.
    static GameObject* Instantiate(const Prefab& prefab, const Vector3& position, const Quaternion& rotation,
                                   Transform* parent = nullptr);
    // Destroys the object (and its children) after the current update loop.
    static void Destroy(GameObject* object, float delay = 0);
    static void Destroy(Component* component);
    // Keeps a root object (and its children) alive across scene loads.
    static void DontDestroyOnLoad(GameObject* object);

    // Only active objects are found.
    static GameObject* Find(std::string_view name);
    static GameObject* FindWithTag(std::string_view tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
    // Every object of the loaded scenes (active or not) whose name equals `name`.
    static std::vector<GameObject*> FindAllByName(std::string_view name);
    template <class T>
    static T* FindObjectOfType();  // first active, enabled component of type T

    [[nodiscard]] const std::string& name() const { return name_; }
    void SetName(std::string name);
    [[nodiscard]] const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    [[nodiscard]] bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    [[nodiscard]] int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    [[nodiscard]] bool activeSelf() const { return activeSelf_; }
    [[nodiscard]] bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);
    [[nodiscard]] Transform* transform() const { return transform_; }
    [[nodiscard]] bool isDestroyed() const { return destroyed_; }
    [[nodiscard]] int sceneHandle() const { return scene_; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        Attach(std::move(component), CallbackMaskOf<T>());
        return raw;
    }
    template <class T>
    [[nodiscard]] T* GetComponent() const {
        for (const auto& c : components_)
            if (!c->destroyed_)
                if (auto* t = detail::ComponentAs<T>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    [[nodiscard]] std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (!c->destroyed_)
                if (auto* t = detail::ComponentAs<T>(c.get())) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth first.
    template <class T>
    [[nodiscard]] T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Transform* child : transform_->children())
            if (auto* t = child->gameObject()->template GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    [[nodiscard]] std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    [[nodiscard]] T* GetComponentInParent() const {
        for (Transform* t = transform_; t; t = t->parent())
            if (auto* c = t->gameObject()->template GetComponent<T>()) return c;
        return nullptr;
    }
    [[nodiscard]] const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    // Sends a named message to every component of this object that handles it (active objects only).
    // Returns whether any component handled it.
    bool SendMessage(const std::string& message, const MessageArg& arg = {});
    // The same for this object and all its active descendants.
    void BroadcastMessage(const std::string& message, const MessageArg& arg = {});

    explicit GameObject(std::string name) : name_(std::move(name)) {}

private:
    friend class World;
    friend class Transform;
    void Attach(std::shared_ptr<Component> component, CallbackMask mask);
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto* t : GetComponents<T>()) out.push_back(t);
        for (Transform* child : transform_->children()) child->gameObject()->template CollectInChildren<T>(out, includeInactive);
    }

    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyed_ = false;
    bool destroyQueued_ = false;
    bool everActive_ = false;
    int scene_ = -1;
    std::size_t slot_ = 0;  // place in the world's object list
    Transform* transform_ = nullptr;
    World* world_ = nullptr;
    std::vector<std::shared_ptr<Component>> components_;
};

// Read by components every frame, so it is inlined here, where GameObject is complete.
inline Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

// Shows or hides an object through a reference that may be unset or outlive it; then it does nothing.
inline void SetShown(const Ref<GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}

namespace detail {
std::vector<GameObject*> AllActiveObjects();
}

template <class T>
T* GameObject::FindObjectOfType() {
    for (GameObject* o : detail::AllActiveObjects())
        for (const auto& c : o->components_)
            if (auto* t = detail::ComponentAs<T>(c.get()); t && c->isActiveAndEnabled()) return t;
    return nullptr;
}

}  // namespace engine
