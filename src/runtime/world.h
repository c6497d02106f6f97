#pragma once
// The headless runtime: owns every object of a run and drives the frame loop.
//
// One frame (Step) runs, in this order:
//   1. input injected since the last frame becomes visible; queued main-loop work runs
//   2. pending Start calls (components that became active and enabled before this frame)
//   3. 0..n fixed steps of 0.02 s scaled time: FixedUpdate, the physics step with its
//      trigger/collision callbacks, then sequences waiting for the fixed step; after them, frame
//      systems' per-frame work on the steps' results (interpolated body poses)
//   4. timed calls that are due
//   5. Update; then frame systems (tweens); then sequences waiting for seconds, the next
//      frame or a condition
//   6. LateUpdate; then frame systems' late work (camera rigs)
//   7. sequences waiting for the end of the frame
//   8. application pause / focus notifications
//   9. a requested scene load
// Objects destroyed during a phase go after that phase (OnDisable, then OnDestroy).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/input.h"
#include "platform/object.h"
#include "platform/scenes.h"

namespace engine {

// A runtime service that takes part in the frame (physics, tweens, audio).
class FrameSystem {
public:
    virtual ~FrameSystem() = default;
    virtual void FixedStep(float /*dt*/) {}                  // after FixedUpdate; delivers physics callbacks
    virtual void AfterFixedSteps(float /*dt*/) {}            // once a frame after the fixed steps (interpolated poses)
    virtual void AfterUpdate(float /*dt*/) {}                // after Update (tweens)
    virtual void AfterLateUpdate(float /*dt*/) {}            // after LateUpdate
    virtual void ObjectDestroyed(GameObject& /*object*/) {}  // before the object's memory goes
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World* Current();
    void MakeCurrent();

    // One frame of `dt` unscaled seconds.
    void Step(double dt);
    // Frames of `dt` until `seconds` of unscaled time have passed (or a quit was asked for).
    void RunFor(double seconds, double dt = 1.0 / 60.0);
    // Loads a scene at once (outside a frame): the first scene of a run.
    bool LoadSceneImmediately(const std::string& name);
    // Ends the run: quit notification, then every object is destroyed.
    void Quit();

    // Application events, delivered to every component at the end of the frame.
    void SetApplicationPaused(bool paused);
    void SetApplicationFocus(bool focused);

    // Thread-safe: runs `work` on the main loop at the start of the next frame.
    void Post(std::function<void()> work);

    template <class T>
    T* GetSystem() const {
        for (const auto& s : systems_)
            if (auto* t = dynamic_cast<T*>(s.get())) return t;
        return nullptr;
    }
    template <class T, class... Args>
    T& AddSystem(Args&&... args) {
        auto s = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *s;
        systems_.push_back(std::move(s));
        return ref;
    }

    [[nodiscard]] std::size_t objectCount() const { return liveObjects_; }
    [[nodiscard]] std::vector<GameObject*> AllObjects() const;  // every live object, creation order
    // The first live object, in creation order, that `match` accepts (or none), without a copy of
    // the list: `match` must neither create nor destroy objects.
    template <class Match>
    [[nodiscard]] GameObject* FirstLiveObject(Match&& match) const {
        for (const auto& o : objects_)
            if (o && !o->isDestroyed() && match(*o)) return o.get();
        return nullptr;
    }
    // The first live, active object of that name in creation order (GameObject::Find), and every
    // live one of that name, active or not, in creation order: looked up by name, not searched.
    [[nodiscard]] GameObject* FirstActiveNamed(std::string_view name) const;
    [[nodiscard]] std::vector<GameObject*> AllNamed(std::string_view name) const;
    // Every live object in creation order, under the same rule.
    template <class Visit>
    void ForEachLiveObject(Visit&& visit) const {
        for (const auto& o : objects_)
            if (o && !o->isDestroyed()) visit(*o);
    }
    [[nodiscard]] const SceneInfo& activeScene() const { return activeScene_; }

    // --- used by the platform facades (object.cpp, time.cpp, scenes.cpp, input.cpp) ---
    GameObject* CreateObject(std::string name, Transform* parent);
    GameObject* Instantiate(const Prefab& prefab, const Vector3& p, const Quaternion& q, Transform* parent);
    void AttachComponent(GameObject& owner, std::shared_ptr<Component> c, CallbackMask mask);
    void QueueDestroy(GameObject& object, float delay);
    void QueueDestroy(Component& component);
    void SetActive(GameObject& object, bool active);
    void SetComponentEnabled(Component& c, bool enabled);
    void HierarchyChanged(GameObject& object);  // after a re-parent
    void Renamed(GameObject& object, const std::string& oldName);
    void MarkKeptAcrossLoads(GameObject& object);
    void RequestLoad(const std::string& name);
    void RequestLoad(int buildIndex);
    [[nodiscard]] bool loadPending() const { return !pendingLoad_.empty(); }
    int AddSceneListener(bool loaded, std::function<void(const SceneInfo&)> listener);
    void RemoveSceneListener(int id);

    std::uint64_t StartCoroutine(Component& owner, Coroutine c);
    void StopCoroutine(Component& owner, std::uint64_t id);
    void StopCoroutines(const Component& owner);
    void AddTimer(Component* owner, std::string name, std::function<void()> call, float delay, float rate, bool repeat);
    void CancelTimers(const Component& owner, std::string_view name, bool all);
    [[nodiscard]] bool HasTimer(const Component& owner, std::string_view name) const;

    // Time (see platform/time.h).
    float deltaTime = 0, unscaledDeltaTime = 0;
    float timeScale = 1;
    double time = 0, unscaledTime = 0, fixedTime = 0, levelLoadTime = 0;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
    static constexpr float kFixedDelta = 0.02f;
    // Position of the loop: frame * 16 + phase. Waits compare against it.
    [[nodiscard]] std::int64_t tick() const { return frameCount * 16 + phase_; }

    // Input state (see platform/input.h).
    struct InputState {
        std::array<bool, static_cast<std::size_t>(KeyCode::Count)> held{}, down{}, up{};
        // Each key's changes since the frames saw it, in order: a press and a release between two
        // frames (a quick tap, a slow frame) are two changes, the first seen in the next frame and
        // the second in the one after, so neither edge is lost. A press of a key that will be held
        // by then, or a release of one that will be up, changes nothing and is not counted; the
        // changes therefore alternate, starting from `held`, and a count says them all.
        std::array<std::uint8_t, static_cast<std::size_t>(KeyCode::Count)> pendingChanges{};
        // Some key is held, pending, or went down or up this frame; without one, a frame's input
        // step has nothing to change.
        bool keysInPlay = false;
        std::unordered_map<std::string, float> axes;
        Vector2 pointer;
    } input;

private:
    enum Phase : int {
        kIdle = 0,
        kInput = 1,
        kStart = 2,
        kFixed = 3,
        kTimers = 4,
        kUpdate = 5,
        kAfterUpdate = 6,
        kLate = 7,
        kEndOfFrame = 8,
        kEvents = 9,
        kSceneLoad = 10
    };
    struct CoroutineRecord {
        std::uint64_t id = 0;
        Coroutine::Handle handle;
        Component* owner = nullptr;
        std::uint64_t parent = 0;  // sequence waiting for this one to finish
        bool dead = false;
        bool running = false;
    };
    struct TimerRecord {
        std::uint64_t id = 0;
        Ref<Component> owner;
        bool owned = false;  // false: a world timer (delayed destroy)
        std::string name;
        std::function<void()> call;
        double next = 0;
        float rate = 0;
        bool repeat = false;
        bool dead = false;
    };
    struct SceneEntry {
        std::string name;
        int buildIndex;
        std::function<void()> builder;
    };

    void ApplyInput();
    void DrainPosted();
    void RunPendingStarts();
    void RunTimers();
    // One place in a frame list: the component (null once it is gone), with the lowest bit set
    // while it is not enabled and active, and always in a hole. The flag is kept here as well as
    // in the component so that the frame loop reads the list alone, one test an entry, to pass
    // over those (a component's address is aligned, so its lowest bit is free).
    class FrameEntry {
    public:
        FrameEntry() = default;
        explicit FrameEntry(Component* c) : bits_(reinterpret_cast<std::uintptr_t>(c)) {}
        [[nodiscard]] Component* component() const { return reinterpret_cast<Component*>(bits_ & ~kIdle); }
        [[nodiscard]] bool runnable() const { return (bits_ & kIdle) == 0; }
        // The component of a runnable entry, whose flag bit is clear.
        [[nodiscard]] Component* runnableComponent() const { return reinterpret_cast<Component*>(bits_); }
        void SetRunnable(bool runnable) { bits_ = runnable ? bits_ & ~kIdle : bits_ | kIdle; }

    private:
        static constexpr std::uintptr_t kIdle = 1;
        std::uintptr_t bits_ = kIdle;  // a hole: no component, never runnable
    };
    template <class F>
    void ForEachIn(std::vector<FrameEntry>& list, F&& call);
    void SetRunnable(Component& c, bool runnable);
    void ResumeCoroutines(Phase phase);
    bool Ready(const Coroutine::promise_type& p, Phase phase) const;
    void Resume(std::size_t index);
    CoroutineRecord* FindCoroutine(std::uint64_t id);
    void FinishCoroutine(std::size_t index);
    void ProcessDestroys();
    void DestroyNow(GameObject& object);
    void Wake(Component& c);
    void Enable(Component& c);
    void Disable(Component& c);
    void RefreshActivity(GameObject& object, bool parentActive);
    void FlushPendingAwakes();
    void Unlist(Component& c);
    void CompactLists();
    void DeliverEvents();
    void ApplyPendingLoad();
    void LoadScene(const SceneEntry& entry);
    std::optional<SceneEntry> FindScene(const std::string& name) const;
    std::optional<SceneEntry> FindScene(int buildIndex) const;
    void Broadcast(const std::function<void(Component&)>& call);

    friend class SceneRegistry;
    std::vector<std::unique_ptr<FrameSystem>> systems_;
    std::vector<std::shared_ptr<GameObject>> objects_;  // creation order; null where destroyed
    std::size_t liveObjects_ = 0;
    // The objects of objects_ by name, each list in creation order (kept with objects_).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<GameObject*>, NameHash, std::equal_to<>> named_;
    bool Listed(const GameObject& o) const { return o.slot_ < objects_.size() && objects_[o.slot_].get() == &o; }
    void Unname(GameObject& o, const std::string& name);
    std::vector<FrameEntry> updateList_, fixedList_, lateList_;
    std::size_t listHoles_ = 0;
    std::vector<Component*> pendingStart_;
    std::vector<Ref<Component>> pendingAwake_;
    int deferAwake_ = 0;
    std::vector<Ref<GameObject>> pendingDestroy_;
    std::vector<Ref<Component>> pendingComponentDestroy_;
    std::vector<CoroutineRecord> coroutines_;
    std::uint64_t nextCoroutineId_ = 1;
    std::vector<TimerRecord> timers_;
    std::uint64_t nextTimerId_ = 1;
    std::string pendingLoad_;
    SceneInfo activeScene_;
    bool firstSceneLoaded_ = false;
    std::vector<std::pair<int, std::function<void(const SceneInfo&)>>> loadedListeners_, unloadedListeners_;
    int nextListenerId_ = 1;
    std::vector<std::function<void()>> queuedEvents_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    int phase_ = kIdle;
    bool quitting_ = false;
};

// The scene table is process-wide: content registers its builders once.
std::vector<std::pair<std::string, int>> RegisteredScenes();

}  // namespace engine
