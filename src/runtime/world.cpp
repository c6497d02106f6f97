/*
 * Runs a tree of game objects one frame at a time. Step advances the clocks, then takes each frame
 * through a fixed order of phases: input and posted work, pending Starts, fixed steps, timers,
 * updates, late updates, coroutines, queued events and last a requested scene load. Callbacks ask
 * for destruction through queues that ProcessDestroys empties between phases. Dead list entries,
 * timers and coroutines stay in place as holes until CompactLists runs at the end of the frame,
 * because loops and stored slots rely on their positions. Prefabs and scenes are built with
 * deferAwake_ raised, so Awake sees a finished tree.
 */
#include "runtime/world.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/datetime.h"
#include "platform/log.h"

namespace engine {
namespace {
World* g_current = nullptr;
constexpr int kKeptScene = -100;  // objects kept across scene loads
// Slack for comparing summed times. Ten steps of 0.1 add up to 0.9999999999999999, and a timer due
// at 1.0 must still fire on the tenth.
constexpr double kTimeEpsilon = 1e-6;

struct SceneTable {
    struct Entry {
        std::string name;
        int buildIndex;
        std::function<void()> builder;
    };
    std::vector<Entry> entries;
};
// Built on first use, so a scene registered during static initialisation finds the table ready. It
// belongs to the process, not to one World.
SceneTable& sceneTable() {
    static SceneTable t;
    return t;
}
}  // namespace

void SceneRegistry::Register(std::string name, int buildIndex, std::function<void()> builder) {
    auto& e = sceneTable().entries;
    for (auto& s : e)
        if (s.name == name) {
            // A name registered again keeps its place in the table. The lookup by build index
            // takes the first match, so that place matters when two names share an index.
            s.buildIndex = buildIndex;
            s.builder = std::move(builder);
            return;
        }
    e.push_back({std::move(name), buildIndex, std::move(builder)});
}
void SceneRegistry::Clear() { sceneTable().entries.clear(); }

std::vector<std::pair<std::string, int>> RegisteredScenes() {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : sceneTable().entries) out.emplace_back(e.name, e.buildIndex);
    return out;
}

World::World() { g_current = this; }

World::~World() {
    // Skipped when Quit has already torn the world down. Unlike Quit, this path sends no
    // OnApplicationQuit.
    if (!quitting_) {
        quitting_ = true;
        // Loops over a copy because DestroyNow empties slots of objects_ and the callbacks it runs
        // may add objects. Roots are enough, as each takes its subtree with it.
        for (auto& o : std::vector<std::shared_ptr<GameObject>>(objects_))
            if (o && !o->destroyed_ && !o->transform_->parent_) DestroyNow(*o);
    }
    // The records hold bare coroutine handles, so frames still suspended here have to be destroyed
    // by hand or they leak.
    for (auto& r : coroutines_)
        if (!r.dead && r.handle) r.handle.destroy();
    coroutines_.clear();
    if (g_current == this) g_current = nullptr;
}

World* World::Current() { return g_current; }
void World::MakeCurrent() { g_current = this; }

// ---------------------------------------------------------------- frame loop

void World::Step(double dt) {
    // Quit called in the middle of a step does not cut that step short; the test is made here, at
    // the start of the next one.
    if (quitting_) return;
    if (dt < 0) dt = 0;
    ++frameCount;
    unscaledDeltaTime = static_cast<float>(dt);
    // With dt 0.02 and timeScale 0.5, deltaTime and the advance of time are 0.01, while the
    // unscaled pair gets the full 0.02.
    deltaTime = static_cast<float>(dt * timeScale);
    time += dt * timeScale;
    unscaledTime += dt;
    DeviceClock::Advance(dt);

    phase_ = kInput;
    ApplyInput();
    DrainPosted();
    ProcessDestroys();

    // Starts come before the fixed steps and Update, so a component's first frame callback follows
    // its Start.
    phase_ = kStart;
    RunPendingStarts();
    ProcessDestroys();

    // Catches fixed time up with scaled time, so a frame may run this several times or not at all.
    // If kFixedDelta were 0.02, a first frame of 0.05 would take two steps and leave 0.01 for
    // later frames. fixedTime moves first, so FixedUpdate sees the time of its own step.
    while (fixedTime + kFixedDelta <= time + kTimeEpsilon) {
        fixedTime += kFixedDelta;
        inFixedStep = true;
        phase_ = kFixed;
        ForEachIn(fixedList_, [](Component& c) { c.FixedUpdate(); });
        ProcessDestroys();
        for (auto& s : systems_) s->FixedStep(kFixedDelta);
        ProcessDestroys();
        ResumeCoroutines(kFixed);
        ProcessDestroys();
        inFixedStep = false;
    }
    for (auto& s : systems_) s->AfterFixedSteps(deltaTime);

    phase_ = kTimers;
    RunTimers();
    ProcessDestroys();

    phase_ = kUpdate;
    ForEachIn(updateList_, [](Component& c) { c.Update(); });
    ProcessDestroys();
    for (auto& s : systems_) s->AfterUpdate(deltaTime);
    ProcessDestroys();
    // ResumeCoroutines sets phase_ itself, which is why no assignment stands before this call or
    // the end-of-frame one.
    ResumeCoroutines(kAfterUpdate);
    ProcessDestroys();

    phase_ = kLate;
    ForEachIn(lateList_, [](Component& c) { c.LateUpdate(); });
    ProcessDestroys();
    for (auto& s : systems_) s->AfterLateUpdate(deltaTime);
    ProcessDestroys();

    ResumeCoroutines(kEndOfFrame);
    ProcessDestroys();

    phase_ = kEvents;
    DeliverEvents();
    ProcessDestroys();

    // The load comes last, so this frame's callbacks have all run against the old scene.
    // Compaction follows it to sweep up what the load destroyed, at a point where none of the
    // loops above holds an index.
    phase_ = kSceneLoad;
    ApplyPendingLoad();
    CompactLists();
    phase_ = kIdle;
}

void World::RunFor(double seconds, double dt) {
    // Measured in unscaled time, so a timeScale of 0 still lets it end. RunFor(1.0, 0.1) from zero
    // takes ten steps; without the slack, the rounded sum would call for an eleventh. dt must be
    // above 0 for the loop to make progress.
    double end = unscaledTime + seconds - kTimeEpsilon;
    while (unscaledTime < end && !quitting_) Step(dt);
}

template <class F>
void World::ForEachIn(std::vector<FrameEntry>& list, F&& call) {
    // Only Start adds to these lists and Start never runs inside this loop, so the list's storage
    // stays where it is while the calls run; removals leave holes (not runnable).
    const FrameEntry* entries = list.data();
    // runnable() is read just before each call, so a component disabled by an earlier one in the
    // same pass is skipped.
    for (std::size_t i = 0, n = list.size(); i < n; ++i)
        if (entries[i].runnable()) call(*entries[i].runnableComponent());
}

// Applies at most one queued change per key and frame, so a quick tap is not lost. Pressed and
// released between two frames, a key has two pending changes: the first frame reports down and
// held, the second reports up, and the third clears up.
void World::ApplyInput() {
    auto& in = input;
    if (!in.keysInPlay) return;
    bool inPlay = false;
    for (std::size_t k = 0; k < in.held.size(); ++k) {
        const bool was = in.held[k];
        const bool now = in.pendingChanges[k] > 0 ? !was : was;
        if (in.pendingChanges[k] > 0) --in.pendingChanges[k];
        in.down[k] = !was && now;
        in.up[k] = was && !now;
        in.held[k] = now;
        // A key that has just gone up still counts as in play, because one more pass is needed to
        // reset its up flag.
        inPlay = inPlay || now || in.up[k] || in.pendingChanges[k] > 0;
    }
    in.keysInPlay = inPlay;
}

void World::Post(std::function<void()> work) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
}

// Takes the batch under the lock but runs it without, so posting threads are not held up
// meanwhile. Work that posts more work puts it in the next frame's batch.
void World::DrainPosted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(postedMutex_);
        work.swap(posted_);
    }
    for (auto& w : work) w();
}

void World::RunPendingStarts() {
    std::vector<Component*> starting;
    // Components enabled by a Start below go into the emptied queue and get their own Start in a
    // later pass.
    starting.swap(pendingStart_);
    for (Component* c : starting) {
        if (!c) continue;
        c->startQueued_ = false;
        // One that was switched off while queued is dropped here; with startQueued_ cleared, the
        // next Enable can queue it again.
        if (c->destroyed_ || c->started_ || !c->runnable_) continue;
        c->started_ = true;
        // Each list holds only components that have the matching callback, and the slot records
        // the position for SetRunnable and Unlist. Listing comes before Start, so a Start that
        // disables its own component finds the slots to switch off.
        if (c->mask_.update) {
            c->updateSlot_ = static_cast<std::int32_t>(updateList_.size());
            updateList_.emplace_back(c);
        }
        if (c->mask_.fixedUpdate) {
            c->fixedSlot_ = static_cast<std::int32_t>(fixedList_.size());
            fixedList_.emplace_back(c);
        }
        if (c->mask_.lateUpdate) {
            c->lateSlot_ = static_cast<std::int32_t>(lateList_.size());
            lateList_.emplace_back(c);
        }
        c->Start();
    }
}

void World::RunTimers() {
    // The count is fixed at the start, so a timer added by a call waits for the next frame even
    // with a delay of 0. Indexing survives the growth of the vector.
    for (std::size_t i = 0, n = timers_.size(); i < n; ++i) {
        TimerRecord& t = timers_[i];
        if (t.dead) continue;
        if (t.owned && !t.owner) {
            t.dead = true;
            continue;
        }
        if (time + kTimeEpsilon < t.next) continue;
        auto call = t.call;  // the call may add timers and move this record
        // The next time counts from the due time, not from now: with rate 0.5, a timer due at 1.0
        // but run at 1.2 is next due at 1.5. A late timer catches up by one call per frame, and
        // the floor keeps a rate of 0 moving. This is settled before the call, so a call that
        // cancels its own timer has the last word.
        if (t.repeat) t.next += std::max(t.rate, 1e-4f);
        else t.dead = true;
        call();
    }
}

void World::AddTimer(Component* owner, std::string name, std::function<void()> call, float delay, float rate, bool repeat) {
    TimerRecord t;
    t.id = nextTimerId_++;
    t.owner = owner;
    // Remembered separately because a lost owner reads as null too; RunTimers must tell "owner
    // gone" from "had no owner".
    t.owned = owner != nullptr;
    t.name = std::move(name);
    t.call = std::move(call);
    t.next = time + std::max(0.0f, delay);
    t.rate = rate;
    t.repeat = repeat;
    timers_.push_back(std::move(t));
}

void World::CancelTimers(const Component& owner, std::string_view name, bool all) {
    // Only marks the records, since this may run from a timer's own call while RunTimers walks the
    // vector. With `all` set, the name is ignored.
    for (auto& t : timers_)
        if (!t.dead && t.owned && t.owner.get() == &owner && (all || t.name == name)) t.dead = true;
}

bool World::HasTimer(const Component& owner, std::string_view name) const {
    for (const auto& t : timers_)
        if (!t.dead && t.owned && t.owner.get() == &owner && t.name == name) return true;
    return false;
}

// ---------------------------------------------------------------- sequences

std::uint64_t World::StartCoroutine(Component& owner, Coroutine c) {
    // Checked before release(), so a refused sequence stays owned by `c`. A result of 0 means that
    // nothing was started.
    if (!owner.gameObject_ || !owner.gameObject_->activeInHierarchy_) {
        Debug::LogError("Coroutine couldn't be started because the game object '" +
                        (owner.gameObject_ ? owner.gameObject_->name_ : std::string("?")) + "' is inactive!");
        return 0;
    }
    Coroutine::Handle h = c.release();
    if (!h) return 0;
    CoroutineRecord r;
    r.id = nextCoroutineId_++;
    r.handle = h;
    r.owner = &owner;
    coroutines_.push_back(r);
    std::uint64_t id = r.id;
    // Runs the sequence up to its first wait before returning, so the id handed back may belong to
    // one that has already finished.
    Resume(coroutines_.size() - 1);
    return id;
}

// The pointer lasts until coroutines_ is next appended to or compacted, so callers look it up
// again after running a sequence.
World::CoroutineRecord* World::FindCoroutine(std::uint64_t id) {
    // Records are appended with growing ids and compaction keeps their order.
    auto it = std::lower_bound(coroutines_.begin(), coroutines_.end(), id,
                               [](const CoroutineRecord& r, std::uint64_t v) { return r.id < v; });
    return it != coroutines_.end() && it->id == id ? &*it : nullptr;
}

void World::Resume(std::size_t index) {
    const std::uint64_t id = coroutines_[index].id;
    Coroutine::Handle h = coroutines_[index].handle;
    // While this is set, StopCoroutine and StopCoroutines mark the record dead but leave the frame
    // alone, as destroying a coroutine that is executing is undefined. CompactLists keeps running
    // records too, which the lookup after resume() depends on.
    coroutines_[index].running = true;
    h.promise().wait = WaitKind::None;
    h.resume();  // may start sequences and so move the records

    CoroutineRecord* r = FindCoroutine(id);
    r->running = false;
    if (r->dead) {  // stopped from inside itself
        h.destroy();
        r->handle = {};
        return;
    }
    auto& p = h.promise();
    if (h.done()) {
        // An exception ends just this sequence. A parent waiting for it goes on as if the child
        // had finished normally.
        if (p.error) {
            try {
                std::rethrow_exception(p.error);
            } catch (const std::exception& e) {
                Debug::LogError(std::string("Exception in a timed sequence: ") + e.what());
            } catch (...) {
                Debug::LogError("Exception in a timed sequence");
            }
        }
        FinishCoroutine(static_cast<std::size_t>(r - coroutines_.data()));
        return;
    }
    // The child gets a record of its own under the same owner. p.child must be set before the
    // child runs, because FinishCoroutine checks it: if sequence 7 waits for child 8 and 8 ends
    // without waiting, 8 finishes and 7 resumes inside this same call. `p` lives in the coroutine
    // frame, so the append does not move it, whereas `r` may dangle afterwards.
    if (p.wait == WaitKind::Child) {
        Coroutine::Handle child = std::exchange(p.pendingChild, {});
        CoroutineRecord c;
        c.id = nextCoroutineId_++;
        c.handle = child;
        c.owner = r->owner;
        c.parent = id;
        p.child = c.id;
        coroutines_.push_back(c);
        Resume(coroutines_.size() - 1);
    }
}

void World::FinishCoroutine(std::size_t index) {
    CoroutineRecord& r = coroutines_[index];
    r.dead = true;
    if (r.handle) r.handle.destroy();
    r.handle = {};
    const std::uint64_t id = r.id, parent = r.parent;
    if (!parent) return;
    CoroutineRecord* p = FindCoroutine(parent);
    // Resumes the parent only if it is still suspended on this very child; it may have been
    // stopped in the meantime.
    if (p && !p->dead && !p->running && p->handle.promise().wait == WaitKind::Child && p->handle.promise().child == id)
        Resume(static_cast<std::size_t>(p - coroutines_.data()));
}

void World::StopCoroutine(Component& owner, std::uint64_t id) {
    // Stops the sequence and every live descendant, found through the parent ids. A chain 7, 8, 9
    // is stopped whole by stopping 7.
    std::vector<std::uint64_t> stack{id};
    while (!stack.empty()) {
        std::uint64_t cur = stack.back();
        stack.pop_back();
        CoroutineRecord* r = FindCoroutine(cur);
        if (!r || r->dead || r->owner != &owner) continue;
        r->dead = true;
        if (!r->running) {
            r->handle.destroy();
            r->handle = {};
        }
        for (auto& c : coroutines_)
            if (!c.dead && c.parent == cur) stack.push_back(c.id);
    }
}

void World::StopCoroutines(const Component& owner) {
    // A flat pass is enough here, because children carry the same owner as their parent.
    for (auto& r : coroutines_) {
        if (r.dead || r.owner != &owner) continue;
        r.dead = true;
        if (!r.running) {
            r.handle.destroy();
            r.handle = {};
        }
    }
}

bool World::Ready(const Coroutine::promise_type& p, Phase phase) const {
    // Dividing p.frame by 16 gives the frame: values 80 to 95 all give 5, so a wait holding one of
    // them is not ready until frameCount reaches 6.
    const bool laterFrame = p.frame / 16 < frameCount;
    switch (p.wait) {
        case WaitKind::Seconds: return phase == kAfterUpdate && laterFrame && time + kTimeEpsilon >= p.deadline;
        case WaitKind::Realtime: return phase == kAfterUpdate && laterFrame && unscaledTime + kTimeEpsilon >= p.deadline;
        case WaitKind::NextFrame: return phase == kAfterUpdate && laterFrame;
        // The predicate comes last in the chain, so it is not called in the frame the wait began
        // nor in other phases.
        case WaitKind::Until: return phase == kAfterUpdate && laterFrame && p.until && p.until();
        // Compares ticks rather than frames, so a wait set earlier in this frame can end in it,
        // while one set at the current tick holds over.
        case WaitKind::EndOfFrame: return phase == kEndOfFrame && p.frame < tick();
        case WaitKind::FixedUpdate: return phase == kFixed && fixedTime > p.deadline + kTimeEpsilon;
        // A wait for a child lands here: FinishCoroutine resumes it, not the phase passes.
        default: return false;
    }
}

void World::ResumeCoroutines(Phase phase) {
    phase_ = phase;
    // Sequences started during the pass have already run to their first wait, so they are left for
    // a later pass.
    for (std::size_t i = 0, n = coroutines_.size(); i < n; ++i) {
        const CoroutineRecord& r = coroutines_[i];
        if (r.dead || r.running || !r.handle) continue;
        if (Ready(r.handle.promise(), phase)) Resume(i);
    }
}

// ---------------------------------------------------------------- objects

GameObject* World::CreateObject(std::string name, Transform* parent) {
    auto object = std::make_shared<GameObject>(std::move(name));
    object->world_ = this;
    object->scene_ = activeScene_.buildIndex;
    object->slot_ = objects_.size();
    auto transform = std::make_shared<Transform>();
    transform->gameObject_ = object.get();
    transform->world_ = this;
    // Marked awake from the start, so Wake passes the transform by.
    transform->awoken_ = true;
    object->transform_ = transform.get();
    object->components_.push_back(std::move(transform));
    object->activeInHierarchy_ = true;
    object->everActive_ = true;
    GameObject* raw = object.get();
    objects_.push_back(std::move(object));
    ++liveObjects_;
    // A new object has the highest slot, so appending keeps each name's list in slot order, which
    // Renamed relies on.
    named_[raw->name_].push_back(raw);
    if (parent) raw->transform_->SetParent(parent, false);
    return raw;
}

GameObject* World::Instantiate(const Prefab& prefab, const Vector3& p, const Quaternion& q, Transform* parent) {
    // A counter rather than a flag, because a builder may instantiate further prefabs; the awakes
    // wait for the outermost level. Position and rotation are set before the flush, so Awake
    // already sees them.
    ++deferAwake_;
    GameObject* root = CreateObject(prefab.name, parent);
    if (prefab.build) prefab.build(*root);
    root->transform_->SetPosition(p);
    root->transform_->SetRotation(q);
    --deferAwake_;
    FlushPendingAwakes();
    return root;
}

void World::AttachComponent(GameObject& owner, std::shared_ptr<Component> c, CallbackMask mask) {
    Component* raw = c.get();
    raw->gameObject_ = &owner;
    raw->world_ = this;
    raw->mask_ = mask;
    owner.components_.push_back(std::move(c));
    // On an inactive object the component sleeps until RefreshActivity first activates the object.
    if (!owner.activeInHierarchy_) return;
    if (deferAwake_ > 0) {
        pendingAwake_.emplace_back(raw);
        return;
    }
    Wake(*raw);
    // Everything is tested again because Awake may have destroyed or disabled the component,
    // deactivated its object, or already caused it to be enabled.
    if (!raw->destroyed_ && raw->enabled_ && !raw->runnable_ && owner.activeInHierarchy_) Enable(*raw);
}

void World::Wake(Component& c) {
    if (c.awoken_) return;
    // Set before the call, so activity changes made inside Awake do not wake the component twice.
    c.awoken_ = true;
    c.Awake();
}

void World::SetRunnable(Component& c, bool runnable) {
    // The flag is kept in the component and copied to its list entries, which the frame loops
    // read. Slots stay negative until RunPendingStarts lists the component.
    c.runnable_ = runnable;
    if (c.updateSlot_ >= 0) updateList_[static_cast<std::size_t>(c.updateSlot_)].SetRunnable(runnable);
    if (c.fixedSlot_ >= 0) fixedList_[static_cast<std::size_t>(c.fixedSlot_)].SetRunnable(runnable);
    if (c.lateSlot_ >= 0) lateList_[static_cast<std::size_t>(c.lateSlot_)].SetRunnable(runnable);
}

void World::Enable(Component& c) {
    SetRunnable(c, true);
    // Start is queued once in a component's life, while OnEnable runs here and now, ahead of
    // Start.
    if (!c.started_ && !c.startQueued_) {
        c.startQueued_ = true;
        pendingStart_.push_back(&c);
    }
    c.OnEnable();
}

void World::Disable(Component& c) {
    SetRunnable(c, false);
    c.OnDisable();
}

void World::FlushPendingAwakes() {
    if (deferAwake_ > 0) return;
    // Repeats because an Awake may queue more. References are used since one Awake can destroy a
    // component later in the batch. A component queued twice, by being attached and then toggled
    // off and on during a build, does nothing the second time.
    while (!pendingAwake_.empty()) {
        std::vector<Ref<Component>> waking;
        waking.swap(pendingAwake_);
        for (auto& ref : waking) {
            Component* c = ref.get();
            if (!c || c->destroyed_ || !c->gameObject_->activeInHierarchy_) continue;
            Wake(*c);
            if (!c->destroyed_ && c->enabled_ && !c->runnable_ && c->gameObject_->activeInHierarchy_) Enable(*c);
        }
    }
}

void World::RefreshActivity(GameObject& o, bool parentActive) {
    const bool now = parentActive && o.activeSelf_;
    // An unchanged object ends the walk, as its descendants' activity depends on it alone and on
    // their own flags.
    if (now == o.activeInHierarchy_) return;
    o.activeInHierarchy_ = now;
    if (now) {
        o.everActive_ = true;
        // Indexed because the callbacks may add components to this object.
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component* c = o.components_[i].get();
            if (c->destroyed_) continue;
            if (deferAwake_ > 0 && !c->awoken_) {
                pendingAwake_.emplace_back(c);
                continue;
            }
            Wake(*c);
            if (!c->destroyed_ && c->enabled_ && !c->runnable_ && o.activeInHierarchy_) Enable(*c);
        }
        // The children are copied, as callbacks may reparent them. The current activity is passed
        // instead of true because a callback above may have switched this object off again.
        for (Transform* child : std::vector<Transform*>(o.transform_->children_))
            RefreshActivity(*child->gameObject_, o.activeInHierarchy_);
    } else {
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component* c = o.components_[i].get();
            if (c->runnable_) Disable(*c);
            // Deactivating an object ends its sequences; disabling a single component through
            // SetComponentEnabled does not.
            StopCoroutines(*c);
        }
        for (Transform* child : std::vector<Transform*>(o.transform_->children_)) RefreshActivity(*child->gameObject_, false);
    }
}

void World::SetActive(GameObject& o, bool active) {
    if (o.destroyed_ || o.activeSelf_ == active) return;
    // Under an inactive parent only this flag changes; the object becomes active when the parent
    // does.
    o.activeSelf_ = active;
    Transform* parent = o.transform_->parent_;
    RefreshActivity(o, parent ? parent->gameObject_->activeInHierarchy_ : true);
}

void World::HierarchyChanged(GameObject& o) {
    Transform* parent = o.transform_->parent_;
    RefreshActivity(o, parent ? parent->gameObject_->activeInHierarchy_ : true);
    // A child takes its parent's scene, including the kept mark, and holds on to it if it is later
    // detached.
    if (parent) o.scene_ = parent->gameObject_->scene_;
}

void World::SetComponentEnabled(Component& c, bool enabled) {
    if (c.destroyed_ || c.enabled_ == enabled) return;
    c.enabled_ = enabled;
    // Before Awake just the flag is stored; the code that later wakes the component reads it.
    if (!c.gameObject_->activeInHierarchy_ || !c.awoken_) return;
    if (enabled && !c.runnable_) Enable(c);
    else if (!enabled && c.runnable_) Disable(c);
}

void World::MarkKeptAcrossLoads(GameObject& o) {
    // The mark goes on the root because LoadScene tests roots only, and the whole tree shares
    // their fate.
    Transform* root = o.transform_->root();
    root->gameObject_->scene_ = kKeptScene;
}

void World::QueueDestroy(GameObject& o, float delay) {
    if (o.destroyed_) return;
    // The delay runs on scaled time. It does not set destroyQueued_, so an immediate request can
    // overtake it; the timer then has nothing left to do.
    if (delay > 0) {
        Ref<GameObject> ref(&o);
        TimerRecord t;
        t.id = nextTimerId_++;
        t.call = [this, ref] {
            if (GameObject* g = ref.get()) QueueDestroy(*g, 0);
        };
        t.next = time + delay;
        timers_.push_back(std::move(t));
        return;
    }
    if (o.destroyQueued_) return;
    o.destroyQueued_ = true;
    pendingDestroy_.emplace_back(&o);
}

void World::QueueDestroy(Component& c) {
    if (c.destroyed_) return;
    if (dynamic_cast<Transform*>(&c)) {
        Debug::LogError("Destroying the transform component is not permitted; destroy the object instead.");
        return;
    }
    pendingComponentDestroy_.emplace_back(&c);
}

void World::Unlist(Component& c) {
    // Leaves a hole instead of erasing, since erasing would shift the slots of later components
    // and disturb a pass in progress.
    auto clear = [this](std::vector<FrameEntry>& list, std::int32_t& slot) {
        if (slot >= 0) {
            list[static_cast<std::size_t>(slot)] = {};
            slot = -1;
            ++listHoles_;
        }
    };
    clear(updateList_, c.updateSlot_);
    clear(fixedList_, c.fixedSlot_);
    clear(lateList_, c.lateSlot_);
    if (c.startQueued_) {
        // pendingStart_ holds raw pointers, so a component has to be struck out before its memory
        // goes.
        std::replace(pendingStart_.begin(), pendingStart_.end(), &c, static_cast<Component*>(nullptr));
        c.startQueued_ = false;
    }
}

void World::ProcessDestroys() {
    // Repeats until both queues are empty, because OnDisable and OnDestroy may queue further
    // destruction.
    while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
        std::vector<Ref<Component>> comps;
        comps.swap(pendingComponentDestroy_);
        for (auto& ref : comps) {
            Component* c = ref.get();
            if (!c || c->destroyed_) continue;
            if (c->runnable_) Disable(*c);
            // A component that never woke gets no OnDestroy.
            if (c->awoken_) c->OnDestroy();
            c->destroyed_ = true;
            Unlist(*c);
            StopCoroutines(*c);
            CancelTimers(*c, {}, true);
            auto& list = c->gameObject_->components_;
            auto it = std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; });
            // This may drop the last reference to the component, so `c` must not be used after it.
            if (it != list.end()) list.erase(it);
        }
        std::vector<Ref<GameObject>> objs;
        objs.swap(pendingDestroy_);
        for (auto& ref : objs)
            if (GameObject* o = ref.get(); o && !o->destroyed_) DestroyNow(*o);
    }
}

void World::DestroyNow(GameObject& o) {
    if (o.destroyed_) return;
    // OnDisable for everything active below, then OnDestroy for everything that woke.
    RefreshActivity(o, false);
    // Collects the subtree breadth first, parents before children. The list grows while it is
    // walked, hence the index.
    std::vector<GameObject*> tree{&o};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (Transform* child : tree[i]->transform_->children_) tree.push_back(child->gameObject_);
    for (GameObject* g : tree) {
        g->destroyed_ = true;
        for (std::size_t i = 0; i < g->components_.size(); ++i) {
            Component* c = g->components_[i].get();
            if (c->destroyed_) continue;
            c->destroyed_ = true;
            if (c->awoken_ && c != g->transform_) c->OnDestroy();
        }
    }
    // A second pass, after every OnDestroy, so timers a callback has just added for its component
    // are cancelled too.
    for (GameObject* g : tree) {
        for (auto& c : g->components_) {
            Unlist(*c);
            StopCoroutines(*c);
            CancelTimers(*c, {}, true);
        }
        for (auto& s : systems_) s->ObjectDestroyed(*g);
    }
    // Only the link to the surviving parent is cut; links inside the tree go with it.
    if (Transform* parent = o.transform_->parent_) {
        auto& siblings = parent->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), o.transform_), siblings.end());
        o.transform_->parent_ = nullptr;
    }
    // Release last: the objects' memory goes here, after every callback has run.
    std::vector<std::shared_ptr<GameObject>> graveyard;
    for (GameObject* g : tree) {
        if (Listed(*g)) {
            Unname(*g, g->name_);
            // Moving the pointer out leaves a null in the slot, so the other objects' slot_ values
            // stay right.
            graveyard.push_back(std::move(objects_[g->slot_]));
            --liveObjects_;
        }
    }
    graveyard.clear();
}

GameObject* World::FirstActiveNamed(std::string_view name) const {
    auto it = named_.find(name);
    if (it == named_.end()) return nullptr;
    // The list is in slot order, so among active objects of one name the earliest created is
    // returned.
    for (GameObject* o : it->second)
        if (!o->destroyed_ && o->activeInHierarchy_) return o;
    return nullptr;
}

std::vector<GameObject*> World::AllNamed(std::string_view name) const {
    std::vector<GameObject*> out;
    auto it = named_.find(name);
    if (it == named_.end()) return out;
    for (GameObject* o : it->second)
        if (!o->destroyed_) out.push_back(o);
    return out;
}

void World::Unname(GameObject& o, const std::string& name) {
    auto it = named_.find(name);
    if (it == named_.end()) return;
    std::erase(it->second, &o);
    if (it->second.empty()) named_.erase(it);
}

void World::Renamed(GameObject& o, const std::string& oldName) {
    if (!Listed(o)) return;
    Unname(o, oldName);
    auto& list = named_[o.name_];
    // Inserts by slot, not at the end: renamed to a name already held by slots 2 and 9, slot 5
    // goes between them. Lookups then answer as if it had always had the name.
    auto at = std::lower_bound(list.begin(), list.end(), o.slot_,
                               [](const GameObject* a, std::size_t slot) { return a->slot_ < slot; });
    list.insert(at, &o);
}

std::vector<GameObject*> World::AllObjects() const {
    std::vector<GameObject*> out;
    out.reserve(liveObjects_);
    for (const auto& o : objects_)
        if (o && !o->destroyed_) out.push_back(o.get());
    return out;
}

void World::CompactLists() {
    if (listHoles_ > 0) {
        auto compact = [](std::vector<FrameEntry>& list, std::int32_t Component::*slot) {
            // Packs in place: the write position is never ahead of the read position. The order of
            // calls is kept, and each component learns its new slot.
            std::size_t w = 0;
            for (const FrameEntry& e : list)
                if (Component* c = e.component()) {
                    c->*slot = static_cast<std::int32_t>(w);
                    list[w++] = e;
                }
            list.resize(w);
        };
        compact(updateList_, &Component::updateSlot_);
        compact(fixedList_, &Component::fixedSlot_);
        compact(lateList_, &Component::lateSlot_);
        listHoles_ = 0;
    }
    // Packs only when more than 64 slots exist and under half are live: of 100 slots, 49 live
    // objects trigger it and 50 do not. Order is kept, so the name lists stay sorted by slot.
    if (objects_.size() > 64 && liveObjects_ < objects_.size() / 2) {
        std::size_t w = 0;
        for (auto& o : objects_)
            if (o) {
                o->slot_ = w;
                objects_[w++] = std::move(o);
            }
        objects_.resize(w);
    }
    std::erase_if(coroutines_, [](const CoroutineRecord& r) { return r.dead && !r.running; });
    std::erase_if(timers_, [](const TimerRecord& t) { return t.dead; });
    std::erase(pendingStart_, nullptr);
}

void World::Broadcast(const std::function<void(Component&)>& call) {
    // Takes references first, so the call may create or destroy objects. Disabled components are
    // included, as having woken is the only state asked for.
    std::vector<Ref<Component>> all;
    for (const auto& o : objects_)
        if (o && !o->destroyed_)
            for (const auto& c : o->components_)
                if (c->awoken_ && !c->destroyed_ && c.get() != o->transform_) all.emplace_back(c.get());
    for (auto& ref : all)
        if (Component* c = ref.get(); c && !c->destroyed_) call(*c);
}

// ---------------------------------------------------------------- application events

void World::SetApplicationPaused(bool paused) {
    // Queued, so the callbacks run in the events phase of a step whenever this is called.
    queuedEvents_.push_back([this, paused] { Broadcast([paused](Component& c) { c.OnApplicationPause(paused); }); });
}

void World::SetApplicationFocus(bool focused) {
    queuedEvents_.push_back([this, focused] { Broadcast([focused](Component& c) { c.OnApplicationFocus(focused); }); });
}

void World::DeliverEvents() {
    std::vector<std::function<void()>> events;
    // An event queued by a handler waits for the next step.
    events.swap(queuedEvents_);
    for (auto& e : events) e();
}

void World::Quit() {
    if (quitting_) return;
    // Sent while all objects still stand, before any of them is torn down.
    Broadcast([](Component& c) { c.OnApplicationQuit(); });
    quitting_ = true;
    for (auto& o : std::vector<std::shared_ptr<GameObject>>(objects_))
        if (o && !o->destroyed_ && !o->transform_->parent_) DestroyNow(*o);
    ProcessDestroys();
}

// ---------------------------------------------------------------- scenes

std::optional<World::SceneEntry> World::FindScene(const std::string& name) const {
    // Returns a copy, so a builder may change the scene table while it runs.
    for (const auto& e : sceneTable().entries)
        if (e.name == name) return SceneEntry{e.name, e.buildIndex, e.builder};
    return std::nullopt;
}

std::optional<World::SceneEntry> World::FindScene(int buildIndex) const {
    for (const auto& e : sceneTable().entries)
        if (e.buildIndex == buildIndex) return SceneEntry{e.name, e.buildIndex, e.builder};
    return std::nullopt;
}

void World::RequestLoad(const std::string& name) {
    if (!FindScene(name)) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
        return;
    }
    // Holds one request: the last one made before the end of the frame wins.
    pendingLoad_ = name;
}

void World::RequestLoad(int buildIndex) {
    auto e = FindScene(buildIndex);
    if (!e) {
        Debug::LogError("Scene with build index " + std::to_string(buildIndex) +
                        " couldn't be loaded: it is not in the build settings");
        return;
    }
    pendingLoad_ = e->name;
}

bool World::LoadSceneImmediately(const std::string& name) {
    auto e = FindScene(name);
    if (!e) {
        Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
        return false;
    }
    LoadScene(*e);
    return true;
}

void World::ApplyPendingLoad() {
    if (pendingLoad_.empty()) return;
    // Cleared before loading, so a request made by the new scene survives for the next frame. The
    // name is looked up again because the table may have changed since the request.
    std::string name = std::exchange(pendingLoad_, {});
    if (auto e = FindScene(name)) LoadScene(*e);
}

void World::LoadScene(const SceneEntry& entry) {
    const bool first = !firstSceneLoaded_;
    // The first load destroys nothing, so objects made before it live on into the scene.
    if (!first) {
        SceneInfo old = activeScene_;
        for (auto& o : std::vector<std::shared_ptr<GameObject>>(objects_))
            if (o && !o->destroyed_ && !o->transform_->parent_ && o->scene_ != kKeptScene) DestroyNow(*o);
        ProcessDestroys();
        // Iterates over a copy, so listeners may add or remove listeners; one removed during the
        // round is still called.
        auto listeners = unloadedListeners_;
        for (auto& [id, l] : listeners) l(old);
    }
    // Set before the builder runs, because CreateObject stamps new objects with this build index.
    activeScene_ = {entry.name, entry.buildIndex};
    levelLoadTime = time;
    ++deferAwake_;
    if (entry.builder) entry.builder();
    --deferAwake_;
    FlushPendingAwakes();
    if (first) {
        firstSceneLoaded_ = true;
        // Sent once in the world's life, after the first scene's Awake and OnEnable calls but
        // before their Starts, which wait for RunPendingStarts.
        Broadcast([](Component& c) { c.OnApplicationPause(false); });
    }
    auto listeners = loadedListeners_;
    for (auto& [id, l] : listeners) l(activeScene_);
}

int World::AddSceneListener(bool loaded, std::function<void(const SceneInfo&)> listener) {
    // Both lists draw on one counter, so an id alone tells RemoveSceneListener which entry to
    // drop.
    int id = nextListenerId_++;
    (loaded ? loadedListeners_ : unloadedListeners_).emplace_back(id, std::move(listener));
    return id;
}

void World::RemoveSceneListener(int id) {
    std::erase_if(loadedListeners_, [id](const auto& p) { return p.first == id; });
    std::erase_if(unloadedListeners_, [id](const auto& p) { return p.first == id; });
}

}  // namespace engine
