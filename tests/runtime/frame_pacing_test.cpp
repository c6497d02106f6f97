// The frame loop shared by the program, the autopilot and the scenario tests.
#include <gtest/gtest.h>

#include "platform/time.h"
#include "runtime/frame_pacing.h"
#include "test_support.h"

using namespace engine;
using testing_support::RunTest;

namespace {

class FramePacingTest : public RunTest {};

TEST_F(FramePacingTest, StopsAtTheConditionTheFrameLimitOrTheFrameItself) {
    StartRun([] {});
    FramePacing pacing;
    pacing.dt = 0.1;

    // The condition is checked before every frame, the first included.
    EXPECT_EQ(RunFrames(world(), pacing, [] { return true; }).frames, 0);
    const std::int64_t before = Time::frameCount();
    const PacedFrames untilFive = RunFrames(world(), pacing, [&] { return Time::frameCount() - before >= 5; });
    EXPECT_TRUE(untilFive.done);
    EXPECT_EQ(untilFive.frames, 5);

    pacing.maxFrames = 3;
    const PacedFrames limited = RunFrames(world(), pacing, [] { return false; });
    EXPECT_FALSE(limited.done);
    EXPECT_EQ(limited.frames, 3);

    // A frame that declines ends the loop without counting.
    int asked = 0;
    pacing.maxFrames = -1;
    const PacedFrames declined = RunFrames(pacing, [&] { return ++asked < 3; });
    EXPECT_EQ(declined.frames, 2);
    EXPECT_EQ(asked, 3);
}

TEST_F(FramePacingTest, ARealTimeDeadlineEndsALoopWhoseConditionNeverHolds) {
    StartRun([] {});
    FramePacing pacing;
    pacing.realSeconds = 0.05;
    pacing.idleSeconds = 0.001;
    const PacedFrames run = RunFrames(world(), pacing, [] { return false; });
    EXPECT_FALSE(run.done);
    EXPECT_GT(run.frames, 0);
}

}  // namespace
