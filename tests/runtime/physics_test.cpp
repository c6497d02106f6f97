// Colliders, triggers, contacts, ray casts and rest on the Bullet-backed physics world.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/level_builder.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/vehicle.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {
constexpr double kStep = 0.02;  // one physics step per frame

// Counts the contact callbacks its object receives.
class ContactLog : public Component {
public:
    int enters = 0, exits = 0, collisions = 0;
    std::vector<std::string> others;
    Collision last;
    void OnTriggerEnter(Collider& other) override {
        ++enters;
        others.push_back(other.gameObject()->name());
    }
    void OnTriggerExit(Collider&) override { ++exits; }
    void OnCollisionEnter(const Collision& c) override {
        ++collisions;
        last = c;
        others.push_back(c.gameObject->name());
    }
};

ContactLog* Log(const char* object) { return GameObject::Find(object)->GetComponent<ContactLog>(); }

using PhysicsWorldTest = RunTest;
}  // namespace

TEST_F(PhysicsWorldTest, LookRayHitsTheNearerVehiclePassingTriggersAndFollowsMovedBodies) {
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 200, 200);
        LevelBuilder::Character("Player", {0, 0, 0}, 0);
        LevelBuilder::TriggerBox("Zone", {0, 1, 3}, {4, 4, 1});
        LevelBuilder::Vehicle("C1", {0, 0, 6}, 90);
        LevelBuilder::Vehicle("C2", {0, 0, 12}, 90);
    });
    Frames(50, kStep);
    Transform* character = GameObject::Find("Player")->transform();
    // The ray starts inside the character's own capsule, as the game's look ray does.
    const Vector3 from = character->position() + Vector3{0, 0.2f, 0};
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(from, character->forward(), 20, hit));
    EXPECT_EQ(hit.transform->root()->gameObject()->name(), "C1");
    EXPECT_EQ(hit.transform->gameObject()->name(), "Chassis");
    EXPECT_EQ(hit.rigidbody.get(), GameObject::Find("C1")->GetComponent<Rigidbody>());
    EXPECT_NEAR(hit.distance, 6 - 0.9f, 0.05f);

    EXPECT_FALSE(Physics::Raycast(from, character->forward(), 3)) << "nothing within range";
    EXPECT_FALSE(Physics::Raycast(from, Vector3::up(), 100));

    // Moved by game code between frames: the next cast sees it at once.
    GameObject::Find("C1")->transform()->SetPosition({30, 1, 6});
    ASSERT_TRUE(Physics::Raycast(from, character->forward(), 20, hit));
    EXPECT_EQ(hit.transform->root()->gameObject()->name(), "C2");
}

TEST_F(PhysicsWorldTest, TriggerEntryFiresOncePerEntryAndAgainAfterLeavingOrSwitchingBackOn) {
    StartRun([] {
        LevelBuilder::TriggerBox("Gate", {0, 1, 0}, {2, 2, 2})->AddComponent<ContactLog>();
        GameObject* mover = GameObject::Create("Mover");
        mover->transform()->SetPosition({-5, 1, 0});
        mover->AddComponent<BoxCollider>();
        mover->AddComponent<Rigidbody>()->isKinematic = true;
        mover->AddComponent<ContactLog>();
    });
    Transform* mover = GameObject::Find("Mover")->transform();
    auto moveTo = [&](float x) {
        mover->SetPosition({x, 1, 0});
        Frames(3, kStep);
    };
    struct Stage {
        const char* what;
        std::function<void()> act;
        int enters, exits;
    };
    const Stage stages[] = {
        {"enter", [&] { moveTo(0); }, 1, 0},
        {"stay inside", [&] { moveTo(0.3f); }, 1, 0},
        {"leave", [&] { moveTo(5); }, 1, 1},
        {"enter again", [&] { moveTo(0); }, 2, 1},
        {"gate switched off",
         [&] {
             GameObject::Find("Gate")->GetComponent<BoxCollider>()->SetEnabled(false);
             Frames(3, kStep);
         },
         2, 1},
        {"gate switched on",
         [&] {
             GameObject::Find("Gate")->GetComponent<BoxCollider>()->SetEnabled(true);
             Frames(3, kStep);
         },
         3, 1},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(Log("Gate")->enters, s.enters);
        EXPECT_EQ(Log("Gate")->exits, s.exits);
        EXPECT_EQ(Log("Mover")->enters, s.enters) << "both sides hear of it";
    }
    EXPECT_EQ(Log("Gate")->others.front(), "Mover");
    EXPECT_EQ(Log("Mover")->others.front(), "Gate");
}

TEST_F(PhysicsWorldTest, CarDrivenIntoAWallStartsOneCollision) {
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 200, 200);
        LevelBuilder::Wall("Wall", {0, 1.5f, 25}, {10, 3, 1})->AddComponent<ContactLog>();
        GameObject* car = LevelBuilder::Vehicle("Car", {0, 0, 0}, 0);
        car->AddComponent<ContactLog>();
        auto* v = car->GetComponent<VehicleController>();
        v->canControl = v->engineRunning = true;
        v->SetAutopilot(1, 0, 0);
    });
    Frames(300, kStep);  // into the wall and on pushing against it
    ContactLog* car = Log("Car");
    EXPECT_EQ(car->collisions, 1);
    EXPECT_EQ(car->last.gameObject->name(), "Wall");
    EXPECT_EQ(car->last.root.get(), GameObject::Find("Wall")->transform());
    EXPECT_FALSE(car->last.rigidbody);
    EXPECT_LT(car->last.normal.z, -0.9f) << "pointing from the wall toward the car";
    ContactLog* wall = Log("Wall");
    EXPECT_EQ(wall->collisions, 1);
    EXPECT_EQ(wall->last.gameObject->name(), "Chassis");
    EXPECT_EQ(wall->last.root->gameObject()->name(), "Car");
    EXPECT_EQ(wall->last.rigidbody.get(), GameObject::Find("Car")->GetComponent<Rigidbody>());
}

TEST_F(PhysicsWorldTest, DroppedBoxComesToRestAndThenNeverMoves) {
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 100, 100);
        GameObject* box = LevelBuilder::Crate("Box", {0, 3, 0}, {1, 1, 1}, 10);
        box->transform()->SetRotation(Quaternion::Euler(10, 20, 5));
    });
    Frames(360, 1.0 / 60);  // 6 s: fallen, settled, asleep
    Transform* box = GameObject::Find("Box")->transform();
    EXPECT_NEAR(box->position().y, 0.5f, 0.05f);
    EXPECT_TRUE(GameObject::Find("Box")->GetComponent<Rigidbody>()->IsSleeping());
    const Vector3 p = box->position();
    const Quaternion q = box->rotation();
    for (int i = 0; i < 300; ++i) {
        Frames(1, 1.0 / 60);
        ASSERT_EQ(box->position(), p) << "frame " << i;
        ASSERT_EQ(box->rotation(), q) << "frame " << i;
    }
}

TEST_F(PhysicsWorldTest, InterpolatedBodyMovesInEveryFrameAndKeepsATeleport) {
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 100, 100);
        LevelBuilder::Crate("Box", {0, 30, 0}, {1, 1, 1}, 1)->GetComponent<Rigidbody>()->interpolate = true;
    });
    Transform* box = GameObject::Find("Box")->transform();
    Frames(3, 1.0 / 60);
    for (int i = 0; i < 60; ++i) {  // frames at 60 Hz: one in six has no physics step
        const float y = box->position().y;
        Frames(1, 1.0 / 60);
        ASSERT_LT(box->position().y, y) << "frame " << i;
    }
    box->SetPosition({10, 20, 0});
    Frames(1, 0);  // a frame without a physics step
    EXPECT_EQ(box->position(), (Vector3{10, 20, 0}));
    Frames(10, 1.0 / 60);
    EXPECT_EQ(box->position().x, 10);
    EXPECT_LT(box->position().y, 20);
}

// Things that stand alone are seen where they are now by the next ray, however they got there:
// moved through a parent, hung from a new parent (and then no longer moved by the old one),
// resized, and gone with a destroyed parent.
TEST_F(PhysicsWorldTest, AStandingColliderFollowsItsParentsAndFieldsAtOnce) {
    StartRun([] {
        GameObject::Create("A");
        GameObject::Create("B")->transform()->SetPosition({50, 0, 0});
        GameObject* wall = GameObject::Create("Wall", GameObject::Find("A")->transform());
        wall->transform()->SetLocalPosition({0, 1, 10});
        wall->AddComponent<BoxCollider>()->size = {4, 2, 1};
    });
    Frames(2, kStep);
    auto hitsAt = [](float x) {
        RaycastHit hit;
        return Physics::Raycast({x, 1, 0}, Vector3::forward(), 20, hit) && hit.transform->gameObject()->name() == "Wall";
    };
    Transform* a = GameObject::Find("A")->transform();
    Transform* b = GameObject::Find("B")->transform();
    Transform* wall = GameObject::Find("Wall")->transform();
    ASSERT_TRUE(hitsAt(0));

    a->SetPosition({30, 0, 0});
    EXPECT_FALSE(hitsAt(0));
    EXPECT_TRUE(hitsAt(30));

    wall->SetParent(b, false);
    EXPECT_TRUE(hitsAt(50));
    EXPECT_FALSE(hitsAt(30));
    a->SetPosition({50, 0, -40});  // the old parent no longer carries it
    Frames(1, kStep);
    EXPECT_TRUE(hitsAt(50));
    b->SetPosition({70, 0, 0});
    EXPECT_FALSE(hitsAt(50));
    EXPECT_TRUE(hitsAt(70));

    wall->gameObject()->GetComponent<BoxCollider>()->size = {20, 2, 1};
    EXPECT_TRUE(hitsAt(78));

    GameObject::Destroy(b->gameObject());
    Frames(2, kStep);
    EXPECT_FALSE(hitsAt(70));
    a->SetPosition({70, 0, 0});  // nothing of the wall is left to follow
    EXPECT_FALSE(hitsAt(70));
}

// A trigger standing alone sleeps between changes, yet a body asleep in its way is noticed when
// the trigger is moved onto it or switched on over it, and when it is moved away again; one that
// sleeps inside it stays inside.
TEST_F(PhysicsWorldTest, AStandingTriggerMovedOntoASleepingBodyTouchesIt) {
    StartRun([] {
        LevelBuilder::Ground("Ground", {0, 0, 0}, 40, 40);
        LevelBuilder::Crate("Crate", {0, 0.5f, 0}, {1, 1, 1}, 10);
        LevelBuilder::TriggerBox("Zone", {8, 1, 0}, {3, 2, 3})->AddComponent<ContactLog>();
    });
    Frames(250, kStep);  // the crate comes to rest and falls asleep
    Rigidbody* crate = GameObject::Find("Crate")->GetComponent<Rigidbody>();
    ASSERT_TRUE(crate->IsSleeping());
    ContactLog* zone = Log("Zone");
    ASSERT_EQ(zone->enters, 0);

    Transform* t = GameObject::Find("Zone")->transform();
    t->SetPosition({0, 1, 0});
    Frames(3, kStep);
    EXPECT_EQ(zone->enters, 1);
    Frames(100, kStep);
    EXPECT_EQ(zone->exits, 0) << "asleep inside, it stays inside";

    t->SetPosition({8, 1, 0});
    Frames(3, kStep);
    EXPECT_EQ(zone->exits, 1);

    GameObject::Find("Zone")->GetComponent<BoxCollider>()->SetEnabled(false);
    t->SetPosition({0, 1, 0});
    Frames(3, kStep);
    GameObject::Find("Zone")->GetComponent<BoxCollider>()->SetEnabled(true);
    Frames(3, kStep);
    EXPECT_EQ(zone->enters, 2) << "switched on over the sleeping crate";
    EXPECT_TRUE(crate->IsSleeping()) << "a trigger wakes nothing";
}

TEST_F(PhysicsWorldTest, MeshesOfTheSameTrianglesAreHitWhereEachOneIsAtItsOwnScale) {
    // A square a metre up, built three times: the same mesh twice, and a copy of it on a taller
    // object, each a separate collider.
    auto square = std::make_shared<Mesh>();
    square->vertices = {{-2, 1, -2}, {2, 1, -2}, {2, 1, 2}, {-2, 1, 2}};
    square->triangles = {0, 2, 1, 0, 3, 2};
    StartRun([&] {
        auto place = [](const char* name, Vector3 at, Vector3 scale, std::shared_ptr<Mesh> mesh) {
            GameObject* g = GameObject::Create(name);
            g->transform()->SetPosition(at);
            g->transform()->SetLocalScale(scale);
            g->AddComponent<MeshCollider>()->sharedMesh = std::move(mesh);
        };
        place("A", {0, 0, 0}, {1, 1, 1}, square);
        place("B", {10, 0, 0}, {1, 1, 1}, square);
        place("Tall", {20, 0, 0}, {1, 3, 1}, std::make_shared<Mesh>(*square));
    });
    Frames(1, kStep);
    const struct {
        float x;
        const char* name;
        float height;
    } cases[] = {{0, "A", 1}, {10, "B", 1}, {20, "Tall", 3}, {21.5f, "Tall", 3}};
    for (const auto& c : cases) {
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast({c.x, 10, 0.5f}, Vector3::down(), 20, hit)) << c.name;
        EXPECT_EQ(hit.transform->gameObject()->name(), c.name);
        EXPECT_NEAR(hit.point.y, c.height, 1e-3f) << c.name;
    }
    EXPECT_FALSE(Physics::Raycast({23, 10, 0}, Vector3::down(), 20)) << "past the tall square's edge";
}
