/*
 * Runs the game one fixed step at a time: a lambda lets the driver decide, steps the app and lets
 * the screen watcher look, while the pacing helper calls it until a limit or stop condition ends
 * the run. Timing is optional; with none requested no clock is read and no scene listener is
 * added. Otherwise each completed frame adds to the totals, the worst-frame record and the
 * per-scene tallies.
 */
#include "app/frame_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "app/screen_watcher.h"
#include "platform/application.h"
#include "platform/scenes.h"
#include "runtime/app_run.h"
#include "runtime/frame_pacing.h"

namespace app {

long RunDriven(engine::ApplicationRun& app, Driver* driver, ScreenWatcher* screen, const LoopOptions& loop) {
    const double dt = loop.dt;
    FrameTimings* const timings = loop.timings;
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); };
    engine::FramePacing pacing;
    pacing.dt = dt;
    // Rounds a partial frame up: 1.1 s at dt 0.25 is 4.4, so 5 frames. The small subtraction keeps
    // a quotient just above a whole number, from rounding error, from adding a frame.
    pacing.maxFrames = loop.seconds > 0 ? static_cast<long>(std::ceil(loop.seconds / dt - 1e-9)) : -1;
    pacing.realtime = loop.realtime;
    int loads = 0;
    const int listener = timings ? engine::SceneManager::AddSceneLoaded([&loads](const engine::SceneInfo&) { ++loads; }) : -1;
    // The time between one frame's end and the next one's start is the pacing's wait.
    std::optional<Clock::time_point> lastFrameEnd;
    // The clock is read only for the timings.
    const auto now = [timings] { return timings ? Clock::now() : Clock::time_point(); };
    const auto frame = [&] {
        const auto decideStart = now();
        if (timings && lastFrameEnd) {
            const double waited = since(*lastFrameEnd, decideStart);
            timings->waits += waited;
            if (waited > 1e-4) ++timings->waitedFrames;
        }
        if (driver) {
            driver->BeforeFrame();
            // Asked after BeforeFrame, so a driver that finishes while deciding ends the run
            // without another step, and that last decision is left out of the driver time.
            if (driver->Done()) return false;
        }
        const auto frameStart = now();
        const int loadsBefore = loads;
        app.Step(dt);
        if (screen) screen->Look();
        const auto frameEnd = now();
        if (timings) {
            const double own = since(frameStart, frameEnd);
            timings->driver += since(decideStart, frameStart);
            timings->frames += own;
            if (loads != loadsBefore) timings->sceneLoadFrames += own;
            // The negative check comes first because -1 must not index the vector. The strict
            // comparison keeps the earliest frame on a tie.
            if (timings->worstFrame < 0 || own > timings->frameSeconds[static_cast<std::size_t>(timings->worstFrame)]) {
                timings->worstFrame = static_cast<long>(timings->frameSeconds.size());
                timings->worstFrameScene = engine::SceneManager::GetActiveScene().name;
            }
            timings->frameSeconds.push_back(static_cast<float>(own));
            const std::string& scene = engine::SceneManager::GetActiveScene().name;
            auto& scenes = timings->byScene;
            auto it = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s.scene == scene; });
            if (it == scenes.end()) it = scenes.insert(scenes.end(), {scene});
            ++it->frames;
            it->seconds += own;
            it->deciding += since(decideStart, frameStart);
            lastFrameEnd = frameEnd;
        }
        return true;
    };
    const long frames = engine::RunFrames(pacing, frame, [&loop] {
                            return engine::Application::QuitRequested() || (loop.stop && loop.stop());
                        }).frames;
    if (timings) {
        timings->sceneLoads = loads;
        // The listener holds a reference to the local count, so it must be gone before this
        // function returns.
        engine::SceneManager::RemoveListener(listener);
    }
    return frames;
}

}  // namespace app
