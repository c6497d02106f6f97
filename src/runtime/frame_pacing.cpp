#include "runtime/frame_pacing.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

#include "platform/web.h"

namespace engine {

PacedFrames RunFrames(const FramePacing& pacing, const std::function<bool()>& frame, const std::function<bool()>& until) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    const auto start = Clock::now();
    PacedFrames run;
    double grace = pacing.graceSeconds;
    std::size_t lastUnanswered = 0;
    for (;;) {
        if (until && until()) {
            run.done = true;
            break;
        }
        if (pacing.maxFrames >= 0 && run.frames >= pacing.maxFrames) break;
        if (pacing.realSeconds > 0 && Clock::now() - start > Seconds(pacing.realSeconds)) break;
        const auto frameStart = Clock::now();
        if (!frame()) break;
        ++run.frames;
        if (pacing.realtime) {
            std::this_thread::sleep_until(start + Seconds(pacing.dt * static_cast<double>(run.frames)));
        } else if (WebClient::ActiveCount() > 0) {
            // Wait for the network rather than run ahead of it, but only while something is still
            // unanswered: a reply that is in is handed over by the next frame either way. A reply
            // that comes in refills the grace, so a loopback server that is slow for a moment
            // (a loaded machine) is still seen at the same frame; one that never answers costs
            // the grace once and then one frame's length a frame.
            const std::size_t unanswered = WebClient::UnansweredCount();
            if (unanswered < lastUnanswered) grace = pacing.graceSeconds;
            const double least = pacing.busySeconds < 0 ? pacing.dt : pacing.busySeconds;
            const auto waitStart = Clock::now();
            const auto deadline = std::max(frameStart + Seconds(least), waitStart + Seconds(grace));
            WebClient::WaitUntilAnswered(std::chrono::time_point_cast<Clock::duration>(deadline));
            const double waited = Seconds(Clock::now() - waitStart).count();
            grace = std::max(0.0, grace - waited);
            lastUnanswered = WebClient::UnansweredCount();
            if (lastUnanswered == 0) grace = pacing.graceSeconds;
        } else if (pacing.idleSeconds > 0) {
            std::this_thread::sleep_until(frameStart + Seconds(pacing.idleSeconds));
        }
    }
    return run;
}

PacedFrames RunFrames(World& world, const FramePacing& pacing, const std::function<bool()>& until) {
    return RunFrames(
        pacing,
        [&] {
            world.Step(pacing.dt);
            return true;
        },
        until);
}

}  // namespace engine
