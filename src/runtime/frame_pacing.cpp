#include "runtime/frame_pacing.h"

#include <chrono>
#include <thread>

#include "platform/web.h"

namespace engine {

PacedFrames RunFrames(const FramePacing& pacing, const std::function<bool()>& frame,
                      const std::function<bool()>& until) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    const auto start = Clock::now();
    PacedFrames run;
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
        } else {
            const double least = WebClient::ActiveCount() > 0 ? (pacing.busySeconds < 0 ? pacing.dt : pacing.busySeconds)
                                                              : pacing.idleSeconds;
            if (least > 0) std::this_thread::sleep_until(frameStart + Seconds(least));
        }
    }
    return run;
}

PacedFrames RunFrames(World& world, const FramePacing& pacing, const std::function<bool()>& until) {
    return RunFrames(pacing, [&] { world.Step(pacing.dt); return true; }, until);
}

}  // namespace engine
