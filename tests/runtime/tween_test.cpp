/*
 * Checks the easing curves as plain functions and then tweens running on game objects inside a
 * test run. The run tests create their objects in the StartRun callback, start tweens on them,
 * step time with Frames and read the transforms. Frame counts are chosen so that a tween is
 * clearly under way or clearly over at each check. Landings are compared exactly, while curve
 * values allow a small rounding error.
 */
#include <gtest/gtest.h>

#include "platform/object.h"
#include "platform/time.h"
#include "platform/tween.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

TEST(Easing, MatchesPennerEquationsOnAnyRange) {
    struct Case {
        EaseType ease;
        float t;
        // The expected result for a range from 0 to 1. It may lie outside that range, as the Back
        // curves show.
        float unit;
    };
    // Unit-range values worked out by hand from Penner's published equations.
    const Case cases[] = {
        {EaseType::linear, 0.3f, 0.3f},
        {EaseType::easeInSine, 0.5f, 0.2928932f},
        {EaseType::easeOutSine, 0.5f, 0.7071068f},
        {EaseType::easeInOutSine, 0.25f, 0.1464466f},
        {EaseType::easeOutExpo, 0.5f, 0.96875f},
        {EaseType::easeOutExpo, 1.0f, 0.9990234f},  // no end-point check, as the facility does
        {EaseType::easeInOutExpo, 0.25f, 0.015625f},
        {EaseType::easeInOutExpo, 0.75f, 0.984375f},
        {EaseType::easeInBack, 0.5f, -0.0876975f},
        {EaseType::easeOutBack, 0.5f, 1.0876975f},
        {EaseType::easeInOutBack, 0.25f, -0.0996818f},
        {EaseType::easeOutBounce, 0.5f, 0.765625f},
        {EaseType::easeInBounce, 0.5f, 0.234375f},
        {EaseType::easeInBounce, 0.25f, 0.0273438f},
        {EaseType::easeInOutBounce, 0.25f, 0.1171875f},
        {EaseType::easeInOutBounce, 0.75f, 0.8828125f},
        {EaseType::easeInQuad, 0.5f, 0.25f},
        {EaseType::easeOutCubic, 0.5f, 0.875f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ease));
        EXPECT_NEAR(Tween::Ease(c.ease, 0, 1, c.t), c.unit, 2e-6);
        // The same curve on the range 2 to 6 must be shifted and scaled: easeInQuad at 0.5 gives 2
        // + 4 * 0.25 = 3. The tolerance is wider because rounding errors grow with the range.
        EXPECT_NEAR(Tween::Ease(c.ease, 2, 6, c.t), 2 + 4 * c.unit, 1e-5) << "start not 0";
    }
    EXPECT_EQ(Tween::Punch(1, 0), 0);
    EXPECT_EQ(Tween::Punch(1, 1), 0);
    // At a quarter of the wave the sine is 1, so only the decay is left: 0.35 * 2^(-10 * 0.075),
    // about 0.208.
    EXPECT_NEAR(Tween::Punch(0.35f, 0.075f), 0.35f * std::pow(2.0f, -0.75f), 1e-6);  // sin(pi/2)
}

TEST_F(RunTest, TweensLandOnTheirTargetsAndFromTweensReturn) {
    GameObject* a = nullptr;
    GameObject* b = nullptr;
    StartRun([&] {
        a = GameObject::Create("a");
        b = GameObject::Create("b");
        b->transform()->SetLocalScale({2, 2, 2});
        b->transform()->SetPosition({0, 5, 0});
    });
    Tween::MoveTo(a, {.y = 864, .time = 0.5f});
    // Only x and y are given, so z keeps its scale of 2 throughout. Scaling and moving are
    // different kinds, so both tweens run on b side by side.
    Tween::ScaleFrom(b, {.x = 0, .y = 0, .time = 0.5f, .ease = EaseType::easeOutBounce});
    Tween::MoveFrom(b, {.y = -100, .time = 0.5f, .delay = 1.0f, .ease = EaseType::easeOutBack});
    // "From" tweens jump at once, before their delay.
    EXPECT_EQ(b->transform()->localScale(), (Vector3{0, 0, 2}));
    EXPECT_EQ(b->transform()->position().y, -100);
    auto info = Tween::Running(b);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[1].args.delay, 1.0f);
    Frames(1);
    EXPECT_EQ(a->transform()->position().y, 0) << "the first step shows progress 0";
    Frames(41);
    // Equality is exact because a landing must set the target itself. An eased end value can fall
    // short, as easeOutExpo does with 0.9990234.
    EXPECT_EQ(a->transform()->position(), (Vector3{0, 864, 0}));
    EXPECT_EQ(b->transform()->localScale(), (Vector3{2, 2, 2}));
    EXPECT_EQ(b->transform()->position().y, -100) << "still waiting out its delay";
    // The 102 frames so far must outlast the delay of 1.0 and the time of 0.5, that is 1.5
    // seconds.
    Frames(60);
    EXPECT_EQ(b->transform()->position(), (Vector3{0, 5, 0}));
    EXPECT_EQ(Tween::Count(a) + Tween::Count(b), 0);
}

TEST_F(RunTest, PingPongReturnsToTheStartAndTweensPauseWithTime) {
    GameObject* a = nullptr;
    StartRun([&] { a = GameObject::Create("a"); });
    std::vector<float> landings;
    // The callback runs at the end of each leg, so the recorded positions show where every leg
    // landed.
    Tween::MoveTo(a, {.x = 10, .time = 0.5f, .ease = EaseType::linear, .loop = LoopType::pingPong, .onComplete = [&] {
                          landings.push_back(a->transform()->position().x);
                      }});
    Frames(20);
    Time::SetTimeScale(0);
    Frames(1);  // shows the progress reached before the pause
    const float x = a->transform()->position().x;
    EXPECT_GT(x, 0);
    Frames(10);
    EXPECT_EQ(a->transform()->position().x, x);
    Time::SetTimeScale(1);
    // Together with the frames before the pause this covers two legs of 0.5 seconds but not a
    // third, hence exactly two landings.
    Frames(50);
    EXPECT_EQ(landings, (std::vector<float>{10, 0})) << "out to the target, then back to the start";
    EXPECT_EQ(Tween::Count(a), 1) << "ping-pong goes on without end";
}

TEST_F(RunTest, PunchScaleWobblesAndEndsAtTheStartingScale) {
    GameObject* a = nullptr;
    StartRun([&] { a = GameObject::Create("a"); });
    Tween::PunchScale(a, {.x = 0.35f, .y = 0.35f, .time = 1.0f});
    Frames(5);
    EXPECT_NE(a->transform()->localScale().x, 1);
    // No z amount was given, so that axis must not wobble.
    EXPECT_EQ(a->transform()->localScale().z, 1);
    Frames(60);
    EXPECT_EQ(a->transform()->localScale(), Vector3::one());
}

TEST_F(RunTest, NewTweenOfTheSameKindReplacesTheRunningOne) {
    GameObject* a = nullptr;
    StartRun([&] { a = GameObject::Create("a"); });
    Tween::RotateTo(a, {.y = 90, .time = 1});
    Frames(10);
    // Replaces the first rotation after ten frames. Had both gone on, the 60 frames that follow
    // would have carried y on to 90.
    Tween::RotateTo(a, {.x = 30, .time = 0.5f});
    Frames(60);
    EXPECT_EQ(Tween::Count(a), 0);
    Vector3 e = a->transform()->eulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    // The bounds leave out both ends: y near 0 would mean the first tween had never acted or was
    // undone, y near 90 that it had run to its end.
    EXPECT_GT(e.y, 1) << "the first tween had turned it before it was replaced";
    EXPECT_LT(e.y, 89);
}
