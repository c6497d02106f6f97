// The remembered world position: always the value Transform::position() computes, whatever moved
// in the chain of parents, however the chain was rebuilt.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "level/world_position_cache.h"
#include "platform/math.h"
#include "platform/object.h"
#include "test_support.h"

using engine::GameObject;
using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

namespace {

using WorldPositionCacheTest = testing_support::RunTest;

// Compares the exact bits, with no tolerance: the cache has to return the very floats that
// position() computes. Even 0.0 and -0.0, which are equal as floats, differ here.
std::array<std::uint32_t, 3> Bits(const Vector3& v) {
    return {std::bit_cast<std::uint32_t>(v.x), std::bit_cast<std::uint32_t>(v.y), std::bit_cast<std::uint32_t>(v.z)};
}

}  // namespace

TEST_F(WorldPositionCacheTest, EveryReadEqualsTheComputedPositionAfterAnyChangeInTheChain) {
    StartRun([] {});
    GameObject* top = GameObject::Create("Top");
    GameObject* middle = GameObject::Create("Middle", top->transform());
    GameObject* other = GameObject::Create("Other");
    GameObject* self = GameObject::Create("Self", middle->transform());
    // Turned and shifted parents make every link matter, so a link the cache overlooked would show
    // in the result.
    top->transform()->SetPositionAndRotation({3, 1, -2}, Quaternion::Euler(0, 30, 0));
    middle->transform()->SetLocalPosition({0.5f, 0, 7});
    other->transform()->SetPositionAndRotation({-40, 2, 9}, Quaternion::Euler(10, -75, 5));
    self->transform()->SetLocalPosition({1.25f, 0.5f, -0.75f});
    // The reference stays good through all steps, since they re-parent the object but do not
    // destroy it.
    Transform& t = *self->transform();

    // Each step changes one thing (or nothing); the next read must see it.
    const std::pair<std::string, std::function<void()>> steps[] = {
        {"nothing", [] {}},
        {"the object moves",
         [&] {
             // The steps build on one another, so their order matters: later ones rely on the
             // parents that earlier ones set.
             t.SetLocalPosition({2, 0.5f, -0.75f});
         }},
        {"its parent turns", [&] { middle->transform()->SetLocalRotation(Quaternion::Euler(0, 90, 0)); }},
        {"the root moves",
         [&] {
             top->transform()->SetPosition({-8, 0, 4});
         }},
        {"the root scales",
         [&] {
             top->transform()->SetLocalScale({2, 2, 2});
         }},
        {"a new parent, local values kept", [&] { t.SetParent(other->transform(), false); }},
        {"the old parent moves (no longer in the chain)",
         [&] {
             // The former parent is no longer above the object, so this move must not reach the
             // result.
             middle->transform()->SetPosition({100, 0, 0});
         }},
        {"the new parent moves",
         [&] {
             other->transform()->Translate({0, 0, 3});
         }},
        {"the new parent gets a parent", [&] { other->transform()->SetParent(top->transform()); }},
        {"that grandparent turns",
         [&] {
             // The turn comes in two links up, through a parent that was itself attached only in
             // the step before.
             top->transform()->Rotate({0, 45, 0});
         }},
        {"no parent at all", [&] { t.SetParent(nullptr); }},
        {"moved as a root",
         [&] {
             t.SetPosition({5, 5, 5});
         }},
        {"nothing again", [] {}},
    };
    // One cache serves all steps, so each read starts from what the previous step left remembered,
    // which is where a stale value would show.
    WorldPositionCache cache;
    for (const auto& [what, change] : steps) {
        change();
        EXPECT_EQ(Bits(cache.Of(t)), Bits(t.position())) << what;
        // Nothing has changed since the line above, so this covers a read that may be answered
        // from memory.
        EXPECT_EQ(Bits(cache.Of(t)), Bits(t.position())) << what << ", read twice";
    }
}

TEST_F(WorldPositionCacheTest, AChainTooDeepToRememberIsReadEveryTime) {
    StartRun([] {});
    Transform* parent = nullptr;
    // The deepest object has kLinks + 1 ancestors, one more than kLinks, so the root is out of the
    // cache's reach.
    std::array<GameObject*, WorldPositionCache::kLinks + 2> chain{};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        chain[i] = GameObject::Create("Link" + std::to_string(i), parent);
        // Each link gets a different height, so leaving out or swapping a link changes the sum.
        chain[i]->transform()->SetLocalPosition({1, static_cast<float>(i), 0});
        parent = chain[i]->transform();
    }
    Transform& deepest = *chain.back()->transform();
    WorldPositionCache cache;
    EXPECT_EQ(Bits(cache.Of(deepest)), Bits(deepest.position()));
    chain.front()->transform()->SetLocalRotation(Quaternion::Euler(0, 60, 0));  // the root, beyond the links
    EXPECT_EQ(Bits(cache.Of(deepest)), Bits(deepest.position()));
    // Short enough once cut: remembered from here on, and still right after a change at the top.
    deepest.SetParent(chain[2]->transform());
    EXPECT_EQ(Bits(cache.Of(deepest)), Bits(deepest.position()));
    // A change at the very top, three links above the object, has to be noticed although the
    // position was remembered just before.
    chain.front()->transform()->SetLocalPosition({0, 9, 0});
    EXPECT_EQ(Bits(cache.Of(deepest)), Bits(deepest.position()));
}

TEST_F(WorldPositionCacheTest, AParentDestroyedAfterTheObjectLeftItIsNeverLookedAt) {
    StartRun([] {});
    GameObject* first = GameObject::Create("First");
    first->transform()->SetPosition({1, 2, 3});
    GameObject* self = GameObject::Create("Self", first->transform());
    WorldPositionCache cache;
    // This read makes the cache remember a chain that contains First.
    ASSERT_EQ(Bits(cache.Of(*self->transform())), Bits(self->transform()->position()));
    GameObject* second = GameObject::Create("Second");
    second->transform()->SetPosition({-4, 0, 6});
    // Keeps the local values, so the world position now follows Second and the remembered one is
    // out of date.
    self->transform()->SetParent(second->transform(), false);
    GameObject::Destroy(first);
    Frames(1);  // gone after the frame's update loop
    // Makes sure the old parent is really gone before the last read. A cache that still followed
    // the old chain would reach a destroyed object there.
    ASSERT_EQ(GameObject::Find("First"), nullptr);
    EXPECT_EQ(Bits(cache.Of(*self->transform())), Bits(self->transform()->position()));
}
