#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {
// Shared by all recorders, so that calls from different objects end up in one common order.
std::vector<std::string> g_calls;

// Records every callback it receives, so a test can assert their order.
class Recorder : public Component {
public:
    explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override {
        Note("Update");
        if (spawnInUpdate) {
            // Cleared before the spawn, so a single object is created however many frames follow.
            spawnInUpdate = false;
            GameObject::Create("late")->AddComponent<Recorder>("late");
        }
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool p) override { Note(p ? "Pause(true)" : "Pause(false)"); }
    bool spawnInUpdate = false;

private:
    // Entries read tag, dot, callback, for example "a.Update".
    void Note(const std::string& what) { g_calls.push_back(tag_ + "." + what); }
    std::string tag_;
};

class Lifecycle : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // The log outlives a single test, so it has to be emptied before each one.
        g_calls.clear();
    }
};
}  // namespace

TEST_F(Lifecycle, OrderOfTwoComponentsOnTwoObjectsAcrossFrames) {
    StartRun([] {
        GameObject::Create("a")->AddComponent<Recorder>("a");
        GameObject::Create("b")->AddComponent<Recorder>("b");
    });
    Frames(1, 0.02);
    // Destroy only marks the object. It goes during the next frame, early enough that "a" gets no
    // FixedUpdate or Update there.
    GameObject::Destroy(GameObject::Find("a"));
    Frames(1, 0.02);
    const std::vector<std::string> expected = {
        // scene load: every Awake/OnEnable before any Start; pause(false) once at start-up
        "a.Awake",
        "a.OnEnable",
        "b.Awake",
        "b.OnEnable",
        "a.Pause(false)",
        "b.Pause(false)",
        // frame 1
        "a.Start",
        "b.Start",
        "a.FixedUpdate",
        "b.FixedUpdate",
        "a.Update",
        "b.Update",
        "a.LateUpdate",
        "b.LateUpdate",
        // frame 2: the destroy asked for between frames goes after the first phase of the frame
        "a.OnDisable",
        "a.OnDestroy",
        "b.FixedUpdate",
        "b.Update",
        "b.LateUpdate",
    };
    EXPECT_EQ(g_calls, expected);
}

TEST_F(Lifecycle, ObjectCreatedDuringUpdateStartsNextFrame) {
    StartRun([] { GameObject::Create("a")->AddComponent<Recorder>("a")->spawnInUpdate = true; });
    Frames(1, 0.01);  // no fixed step yet
    // Skips the three entries of the scene load: a.Awake, a.OnEnable and a.Pause(false).
    std::vector<std::string> frame1(g_calls.begin() + 3, g_calls.end());
    // The new component gets Awake and OnEnable at once, inside a's Update, but no LateUpdate in
    // this frame because it has not started yet.
    EXPECT_EQ(frame1, (std::vector<std::string>{"a.Start", "a.Update", "late.Awake", "late.OnEnable", "a.LateUpdate"}));
    g_calls.clear();
    Frames(1, 0.01);
    EXPECT_EQ(g_calls.front(), "late.Start");
}

TEST_F(Lifecycle, HideStopsSequencesAndCallsOnDisableShowCallsOnEnable) {
    struct Seq : Component {
        int ticks = 0;
        void Start() override { StartCoroutine(Run()); }
        Coroutine Run() {
            for (;;) {
                // The body runs at once when Start launches it, so the first frame already counts
                // and three frames give 3.
                ++ticks;
                co_await NextFrame{};
            }
        }
    };
    Seq* seq = nullptr;
    StartRun([&] { seq = GameObject::Create("s")->AddComponent<Seq>(); });
    Frames(3);
    EXPECT_EQ(seq->ticks, 3);
    seq->gameObject()->SetActive(false);
    Frames(3);
    EXPECT_EQ(seq->ticks, 3);
    seq->gameObject()->SetActive(true);
    Frames(3);
    // Start is not called a second time either; it would launch a new sequence and raise the
    // count.
    EXPECT_EQ(seq->ticks, 3) << "a hidden object's sequence does not come back when shown";
}

TEST_F(RunTest, TimedCallsAndSequencesStandStillAtTimeScaleZero) {
    struct Timed : Component {
        int calls = 0, repeats = 0;
        bool waited = false;
        void Start() override {
            Invoke(
                "once", [this] { ++calls; }, 1.0f);
            InvokeRepeating(
                "again", [this] { ++repeats; }, 0.5f, 0.5f);
            StartCoroutine(Wait());
        }
        Coroutine Wait() {
            co_await WaitForSeconds{1.0f};
            waited = true;
        }
    };
    Timed* t = nullptr;
    StartRun([&] { t = GameObject::Create("t")->AddComponent<Timed>(); });
    // With frames of 1/60 s, Start runs at 0.017 s and frame 32 ends at 0.533 s, just past the
    // first repeat.
    Frames(32);  // started at the first frame: the repeat is due at 0.517 s
    EXPECT_EQ(t->repeats, 1);
    Time::SetTimeScale(0);
    // At normal speed these frames would be 10 s, far beyond the due times, so any progress would
    // show.
    Frames(600);
    EXPECT_EQ(t->calls, 0);
    EXPECT_EQ(t->repeats, 1);
    EXPECT_FALSE(t->waited);
    Time::SetTimeScale(1);
    // Only scaled frames count: 32 + 29 = 61 frames are 1.017 s, exactly 1 s after Start. The
    // single call, the second repeat (0.017 + 0.5 + 0.5) and the wait all fall due on this frame.
    Frames(29);
    EXPECT_EQ(t->calls, 1);
    EXPECT_EQ(t->repeats, 2);
    EXPECT_TRUE(t->waited);
    t->CancelInvoke("again");
    // Another second, in which repeats at 1.517 s and 2.017 s would have come without the cancel.
    Frames(60);
    EXPECT_EQ(t->repeats, 2);
    EXPECT_FALSE(t->IsInvoking("again"));
}

TEST_F(RunTest, WaitsResumeInTheirPhases) {
    std::vector<std::string> log;
    struct Waiter : Component {
        std::vector<std::string>* log = nullptr;
        bool flag = false;
        void Start() override { StartCoroutine(Run()); }
        void Update() override { log->push_back("Update"); }
        void LateUpdate() override { log->push_back("LateUpdate"); }
        Coroutine Child() {
            log->push_back("child");
            co_await NextFrame{};
            log->push_back("child done");
        }
        Coroutine Run() {
            co_await NextFrame{};
            log->push_back("next frame");
            co_await WaitForEndOfFrame{};
            log->push_back("end of frame");
            co_await WaitForFixedUpdate{};
            log->push_back("fixed");
            co_await Child();
            log->push_back("after child");
            co_await WaitUntil{[this] { return flag; }};
            log->push_back("until");
        }
    };
    Waiter* w = nullptr;
    StartRun([&] {
        // The log is attached after AddComponent, which is early enough because nothing writes to
        // it before the first frame.
        w = GameObject::Create("w")->AddComponent<Waiter>();
        w->log = &log;
    });
    Frames(1, 0.02);
    // Start ran the sequence up to its first wait, which does not end within the same frame.
    EXPECT_EQ(log, (std::vector<std::string>{"Update", "LateUpdate"}));
    log.clear();
    Frames(1, 0.02);
    // NextFrame resumes between Update and LateUpdate, and WaitForEndOfFrame after LateUpdate of
    // that same frame.
    EXPECT_EQ(log, (std::vector<std::string>{"Update", "next frame", "LateUpdate", "end of frame"}));
    log.clear();
    Frames(1, 0.02);
    // The fixed step comes before Update, so the wait begun at the end of frame 2 ends first here.
    // The child starts in the same go, but its own NextFrame lasts until frame 4.
    EXPECT_EQ(log, (std::vector<std::string>{"fixed", "child", "Update", "LateUpdate"}));
    log.clear();
    Frames(1, 0.02);
    // The parent goes on in the phase in which the child ended, without losing a frame.
    EXPECT_EQ(log, (std::vector<std::string>{"Update", "child done", "after child", "LateUpdate"}));
    log.clear();
    Frames(2, 0.02);
    // Two frames have passed with the flag unset, so the condition is tested again in later frames
    // and not just once.
    w->flag = true;
    Frames(1, 0.02);
    EXPECT_EQ(log.back(), "LateUpdate");
    // A met condition resumes at the same point as NextFrame, after Update and before LateUpdate.
    EXPECT_EQ(log[log.size() - 2], "until");
}

TEST_F(RunTest, SceneLoadAtEndOfFrameKeepsOnlyKeptObjects) {
    SceneRegistry::Register("Second", 91, [] { GameObject::Create("second"); });
    // These are weak handles: they do not keep an object alive and read as empty once it is
    // destroyed, which is what the test asks of them.
    Ref<GameObject> kept, dropped, keptChild;
    std::vector<std::string> events;
    StartRun([&] {
        kept = GameObject::Create("kept");
        keptChild = GameObject::Create("child", kept->transform());
        dropped = GameObject::Create("dropped");
        // Just the parent is marked; the child survives the load because it hangs below it.
        GameObject::DontDestroyOnLoad(kept.get());
    });
    SceneManager::AddSceneUnloaded([&](const SceneInfo& s) { events.push_back("unloaded " + s.name); });
    SceneManager::AddSceneLoaded([&](const SceneInfo& s) { events.push_back("loaded " + s.name); });
    struct Loader : Component {
        void Update() override {
            SceneManager::LoadScene("Second");
            seenDuringFrame = GameObject::Find("dropped") != nullptr;
        }
        bool seenDuringFrame = false;
    };
    // The component belongs to an object that goes with the old scene, so this pointer must not be
    // followed after the next frame.
    Loader* loader = dropped->AddComponent<Loader>();
    Frames(1);
    // The load was requested in Update and is complete by the end of that same frame.
    EXPECT_FALSE(SceneManager::IsLoadPending());
    EXPECT_FALSE(dropped) << "a weak handle reads empty once its object went with the scene";
    EXPECT_TRUE(kept);
    EXPECT_TRUE(keptChild);
    EXPECT_NE(GameObject::Find("second"), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene(), (SceneInfo{"Second", 91}));
    // The old scene is reported as gone before the new one is reported as loaded.
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded Test", "loaded Second"}));
    (void)loader;
}

TEST_F(RunTest, UnknownSceneIsLoggedAndNothingHappens) {
    StartRun([] { GameObject::Create("x"); });
    SceneManager::LoadScene("NoSuchScene");
    Frames(1);
    EXPECT_TRUE(LogBook::Contains("Scene 'NoSuchScene' couldn't be loaded"));
    // The current scene stays as it was: a failed load must not clear it first.
    EXPECT_NE(GameObject::Find("x"), nullptr);
}

TEST_F(RunTest, NamedMessageReachesEveryHandlerOnTheObject) {
    struct A : Component {
        int got = 0;
        void Awake() override {
            OnMessage("Act", [this] { ++got; });
        }
    };
    struct B : Component {
        std::string got;
        void Awake() override {
            // std::get throws when the argument holds another type, so the senders of "Act" here
            // pass a std::string.
            OnMessage("Act", [this](const MessageArg& a) { got = std::get<std::string>(a); });
        }
    };
    A* a = nullptr;
    B* b = nullptr;
    StartRun([&] {
        auto* o = GameObject::Create("o");
        a = o->AddComponent<A>();
        b = o->AddComponent<B>();
        o->AddComponent<A>();
    });
    // No frame has run yet; the handlers were registered in Awake, so messages already arrive. The
    // same message reaches A's handler, which takes no argument, and B's, which does.
    EXPECT_TRUE(a->gameObject()->SendMessage("Act", std::string("go")));
    EXPECT_EQ(a->got, 1);
    EXPECT_EQ(b->got, "go");
    // The return value tells whether a handler took the message, so an unknown name gives false.
    EXPECT_FALSE(a->gameObject()->SendMessage("Nobody"));
    a->gameObject()->SetActive(false);
    // A hidden object receives nothing, although its handlers are still registered.
    EXPECT_FALSE(a->gameObject()->SendMessage("Act", std::string("x")));
}

TEST_F(RunTest, InputIsSeenFromTheNextFrame) {
    struct Keys : Component {
        std::vector<std::string> seen;
        void Update() override {
            if (Input::GetKeyDown(KeyCode::Space)) seen.push_back("down");
            if (Input::GetKey(KeyCode::Space)) seen.push_back("held");
            if (Input::GetKeyUp(KeyCode::Space)) seen.push_back("up");
        }
    };
    Keys* k = nullptr;
    StartRun([&] { k = GameObject::Create("k")->AddComponent<Keys>(); });
    Frames(1);
    // The tap happens between frames, so Update first sees it in the frame that follows.
    InputInjector::Tap(KeyCode::Space);
    Frames(3);
    // "held" appears once in three frames, so a tap holds the key for a single frame.
    EXPECT_EQ(k->seen, (std::vector<std::string>{"down", "held", "up"}));
}

// What the injector does between two frames, in order, and what each following frame sees.
TEST_F(RunTest, EveryKeyEdgeInjectedBetweenFramesIsSeenInOrder) {
    struct Keys : Component {
        std::string seen;
        void Update() override {
            seen += Input::GetKeyDown(KeyCode::E) ? "v" : "";
            seen += Input::GetKey(KeyCode::E) ? "H" : "_";
            seen += Input::GetKeyUp(KeyCode::E) ? "^" : "";
            seen += ' ';
        }
    };
    struct Case {
        const char* name;
        std::function<void()> before;  // the key's state before the frames
        std::function<void()> between;
        const char* seen;  // four frames
    };
    const auto press = [] { InputInjector::Press(KeyCode::E); };
    const auto release = [] { InputInjector::Release(KeyCode::E); };
    const auto nothing = [] {};
    const std::vector<Case> cases = {
        {"press and release: a tap", nothing, [&] { press(), release(); }, "vH _^ _ _ "},
        {"two taps", nothing, [] { InputInjector::Tap(KeyCode::E), InputInjector::Tap(KeyCode::E); }, "vH _^ vH _^ "},
        {"release and press again while held", press, [&] { release(), press(); }, "_^ vH H H "},
        {"a tap while held goes up first", press, [] { InputInjector::Tap(KeyCode::E); }, "_^ vH _^ _ "},
        {"a press of a held key changes nothing", press, press, "H H H H "},
        {"letting go of everything releases a pending press after it is seen", nothing,
         [&] { press(), InputInjector::ReleaseAll(); }, "vH _^ _ _ "},
    };
    for (const Case& c : cases) {
        Keys* k = nullptr;
        StartRun([&] { k = GameObject::Create("k")->AddComponent<Keys>(); });
        c.before();
        Frames(2);
        k->seen.clear();
        c.between();
        Frames(4);
        EXPECT_EQ(k->seen, c.seen) << c.name;
    }
}

TEST_F(RunTest, ParentingKeepsWorldOrSetsLocal) {
    StartRun();
    auto* parent = GameObject::Create("p");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetEulerAngles({0, 90, 0});
    auto* child = GameObject::Create("c");
    child->transform()->SetPosition({10, 0, 5});
    // With true the child keeps its place in the world and its local position is recomputed. The
    // offset from the parent is (0, 0, 5), and under a 90 degree turn local +x points to world -z,
    // so local x becomes -5.
    child->transform()->SetParent(parent->transform(), true);
    Vector3 w = child->transform()->position();
    EXPECT_NEAR(w.x, 10, 1e-4);
    EXPECT_NEAR(w.z, 5, 1e-4);
    EXPECT_NEAR(child->transform()->localPosition().x, -5, 1e-4);  // parent's forward is world +x

    auto* other = GameObject::Create("o");
    other->transform()->SetLocalPosition({0, 0, 1});
    // With false the local position stays (0, 0, 1) and the world position follows from it: one
    // unit along the parent's forward, world +x, gives 10 + 1 = 11.
    other->transform()->SetParent(parent->transform(), false);
    Vector3 p = other->transform()->position();
    EXPECT_NEAR(p.x, 11, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-4);
    Vector3 f = parent->transform()->forward();
    EXPECT_NEAR(f.x, 1, 1e-5);
    // Angles survive the trip through a quaternion, and 200 comes back as 200, not as -160.
    Vector3 e = Quaternion::Euler(30, 200, 10).eulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 200, 1e-3);
    EXPECT_NEAR(e.z, 10, 1e-3);
    // The target lies 10 units towards -z from the parent at (10, 0, 0), so forward becomes (0, 0,
    // -1).
    parent->transform()->LookAt(Vector3{10, 0, -10});
    EXPECT_NEAR(parent->transform()->forward().z, -1, 1e-5);
}

TEST_F(RunTest, FindGivesTheFirstActiveObjectOfANameInCreationOrderThroughRenamesAndDestroys) {
    Ref<GameObject> a, b, c;
    StartRun([&] {
        a = GameObject::Create("x");
        b = GameObject::Create("y");
        c = GameObject::Create("x");
    });
    EXPECT_EQ(GameObject::Find("x"), a.get());
    a->SetActive(false);
    EXPECT_EQ(GameObject::Find("x"), c.get()) << "inactive objects are not found";
    b->SetName("x");
    EXPECT_EQ(GameObject::Find("x"), b.get()) << "a renamed object keeps its place in creation order";
    EXPECT_EQ(GameObject::FindAllByName("x"), (std::vector<GameObject*>{a.get(), b.get(), c.get()}));
    b->SetName("z");
    EXPECT_EQ(GameObject::Find("x"), c.get());
    EXPECT_EQ(GameObject::Find("z"), b.get());
    EXPECT_EQ(GameObject::Find("y"), nullptr);
    GameObject::Destroy(c.get());
    Frames(1);
    EXPECT_EQ(GameObject::Find("x"), nullptr);
    EXPECT_EQ(GameObject::FindAllByName("x"), (std::vector<GameObject*>{a.get()}));
    a->SetActive(true);
    EXPECT_EQ(GameObject::Find("x"), a.get());
}
