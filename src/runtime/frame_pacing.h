#pragma once
// Running frames against the real clock. Game time advances only by frames, but a web reply
// arrives in real time while the game's waits for it (a probe's limit, start-up's sequences)
// count frames: running ahead of the clock would make a loopback reply look like a network
// that never answers. Every loop that runs frames while the network may be busy (the program,
// the autopilot, scenario tests) runs them through RunFrames.
#include <functional>

#include "runtime/world.h"

namespace engine {

struct FramePacing {
    double dt = 1.0 / 60.0;  // game time of one frame
    long maxFrames = -1;     // stop after this many frames; -1: no limit
    double realSeconds = 0;  // stop once this much real time has passed; 0: no deadline
    bool realtime = false;   // keep to the clock: frame n ends no earlier than n * dt after the start
    // Most real time one frame waits for unanswered web transfers (-1: dt; it stops waiting as
    // soon as everything is answered), and the least real time a frame takes while none runs.
    double busySeconds = -1;
    double idleSeconds = 0;
    // Extra real time the loop may wait for a reply beyond busySeconds, refilled whenever a reply
    // comes in: a loaded machine's slow loopback reply still lands at the same frame, so runs with
    // the same inputs stay the same frame for frame.
    double graceSeconds = 2.0;
};

struct PacedFrames {
    long frames = 0;    // frames run
    bool done = false;  // `until` held
};

// Runs frames until `until` holds (checked before each frame), a limit of `pacing` is reached,
// or `frame` returns false. `frame` runs one frame (steps the world, with whatever the caller
// does around it); it may return false instead, to end the loop without a frame.
PacedFrames RunFrames(const FramePacing& pacing, const std::function<bool()>& frame, const std::function<bool()>& until = {});

// The common case: steps `world` by pacing.dt a frame.
PacedFrames RunFrames(World& world, const FramePacing& pacing, const std::function<bool()>& until = {});

}  // namespace engine
