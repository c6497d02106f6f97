// One whole frame, recorded callback by callback and checked against the order written at the top
// of runtime/world.h; and a trigger that destroys its own object from inside its callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/level_builder.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/scenes.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {

std::vector<std::string> g_log;

// Logs every callback it receives. Armed on waking: a timed call and one sequence per kind of
// wait, all due in the first frame, and a scene load asked for in that frame's LateUpdate.
class FrameRecorder : public Component {
public:
    void Awake() override {
        Note("Awake");
        if (!arm) return;
        Invoke(
            "timed", [this] { Note("timed call"); }, 0.01f);
        StartCoroutine(Wait<WaitForFixedUpdate>("fixed-step wait"));
        StartCoroutine(Wait<WaitForSeconds>("seconds wait", 0.01f));
        StartCoroutine(Wait<NextFrame>("next-frame wait"));
        StartCoroutine(Wait<WaitForEndOfFrame>("end-of-frame wait"));
    }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void OnTriggerEnter(Collider& other) override { Note("OnTriggerEnter " + other.gameObject()->name()); }
    void OnCollisionEnter(const Collision& c) override { Note("OnCollisionEnter " + c.gameObject->name()); }
    void Update() override { Note("Update"); }
    void LateUpdate() override {
        Note("LateUpdate");
        if (arm && !loadAsked) {
            loadAsked = true;
            SceneManager::LoadScene("FrameOrderNext");
        }
    }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause(true)" : "Pause(false)"); }
    void OnApplicationFocus(bool focused) override { Note(focused ? "Focus(true)" : "Focus(false)"); }
    void OnApplicationQuit() override { Note("Quit"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

    bool arm = false;

private:
    template <class W, class... A>
    Coroutine Wait(std::string what, A... args) {
        co_await W{args...};
        Note(what);
    }
    void Note(const std::string& what) { g_log.push_back(gameObject()->name() + ": " + what); }
    bool loadAsked = false;
};

class FrameOrderTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        g_log.clear();
    }
};

TEST_F(FrameOrderTest, OneWholeFrameRunsInTheWrittenOrder) {
    SceneRegistry::Register("FrameOrderNext", 92, [] { GameObject::Create("Next")->AddComponent<FrameRecorder>(); });
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 50, 50);
        LevelBuilder::TriggerBox("Zone", {0, 1, 0}, {4, 4, 4});
        // Resting on the ground inside the zone: both touch it at the first physics step.
        GameObject* box = LevelBuilder::Crate("Box", {0, 0.5f, 0}, {1, 1, 1}, 1);
        box->SetActive(false);
        box->AddComponent<FrameRecorder>()->arm = true;
        box->SetActive(true);
    });
    g_log.clear();  // the scene load before the first frame is not part of it
    world().SetApplicationFocus(false);
    Frames(1, 0.02);  // exactly one fixed step

    const std::vector<std::string> frame = {
        // 2. pending Start calls
        "Box: Start",
        // 3. the fixed step: FixedUpdate, the physics step's callbacks (in collider order: the
        //    ground was switched on before the zone), then its waits
        "Box: FixedUpdate",
        "Box: OnCollisionEnter Ground",
        "Box: OnTriggerEnter Zone",
        "Box: fixed-step wait",
        // 4. timed calls
        "Box: timed call",
        // 5. Update, then sequences waiting for seconds or the next frame
        "Box: Update",
        "Box: seconds wait",
        "Box: next-frame wait",
        // 6. LateUpdate (which asks for the scene load)
        "Box: LateUpdate",
        // 7. end-of-frame waits
        "Box: end-of-frame wait",
        // 8. application notifications
        "Box: Focus(false)",
        // 9. the scene load: the old scene goes, the new one wakes
        "Box: OnDisable",
        "Box: OnDestroy",
        "Next: Awake",
        "Next: OnEnable",
    };
    EXPECT_EQ(g_log, frame);

    g_log.clear();
    run().Quit();
    EXPECT_EQ(g_log, (std::vector<std::string>{"Next: Quit", "Next: OnDisable", "Next: OnDestroy"}));
}

// Destroys its own object from inside its trigger callback, the way a pickup does.
class SelfDestroyingPickup : public Component {
public:
    void OnTriggerEnter(Collider&) override {
        ++entered;
        GameObject::Destroy(gameObject());
        g_log.push_back("destroy asked");
    }
    void OnDestroy() override { g_log.push_back("OnDestroy"); }
    inline static int entered = 0;
};

TEST_F(FrameOrderTest, ATriggerMayDestroyItsOwnObjectInsideItsCallback) {
    SelfDestroyingPickup::entered = 0;
    Ref<GameObject> pickup;
    StartRun([&] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 50, 50);
        pickup = LevelBuilder::TriggerBox("Pickup", {0, 1, 0}, {2, 2, 2});
        pickup->AddComponent<SelfDestroyingPickup>();
        // Two bodies entering at the same step: the second callback must not reach a freed object.
        LevelBuilder::Crate("A", {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 1);
        LevelBuilder::Crate("B", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 1);
    });
    Frames(3, 0.02);
    EXPECT_FALSE(pickup) << "a handle to the destroyed object reads empty";
    EXPECT_GE(SelfDestroyingPickup::entered, 1);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), "OnDestroy");
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "OnDestroy"), 1);
    Frames(3, 0.02);  // nothing left over refers to it
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "OnDestroy"), 1);
}

}  // namespace
