#pragma once
// The driven frame loop: a player (the Driver below) decides the input before each frame, the
// frame runs, the screen watcher looks after it; paced to the clock or as fast as the machine
// runs, with the time each part took when asked.
#include <functional>
#include <string>
#include <vector>

namespace engine {
class ApplicationRun;
}

namespace app {

class ScreenWatcher;

// Something that plays the game frame by frame: the autopilot or an input script.
class Driver {
public:
    virtual ~Driver() = default;
    // Before each frame: decide and inject the input the coming frame sees.
    virtual void BeforeFrame() = 0;
    [[nodiscard]] virtual bool Done() const = 0;
    // A failed session ends the program with a non-zero code.
    [[nodiscard]] virtual bool Failed() const { return false; }
};

// Where a session's wall time went, frame by frame (`stuntline --timings`).
struct FrameTimings {
    double driver = 0;  // seconds deciding input before the frames
    double frames = 0;  // seconds in the frames themselves and the looks after them
    double waits = 0;   // seconds waiting for transfers (or for the clock, --realtime)
    long waitedFrames = 0;
    int sceneLoads = 0;
    double sceneLoadFrames = 0;       // seconds of the frames in which a scene loaded
    std::vector<float> frameSeconds;  // each frame's own time, in order
    long worstFrame = -1;             // its index (0 = the first frame)
    std::string worstFrameScene;      // the scene active after it
    // Frames by the scene active after them, in the order the scenes first ran.
    struct SceneFrames {
        std::string scene;
        long frames = 0;
        double seconds = 0;   // the frames' own time
        double deciding = 0;  // the driver's time before them
    };
    std::vector<SceneFrames> byScene;
};

// How the frames run: `dt` seconds of game time each, until the driver is done, `seconds` of game
// time have passed (0: no limit but the driver's own), the game asks to quit or `stop` says so.
// Frames are paced to the clock with `realtime`, and always while a web transfer runs (replies
// come in real time). `timings`, when given, is filled.
struct LoopOptions {
    double dt = 1.0 / 60;
    double seconds = 0;
    bool realtime = false;
    FrameTimings* timings = nullptr;
    std::function<bool()> stop;
};
// Returns the frames run.
long RunDriven(engine::ApplicationRun& app, Driver* driver, ScreenWatcher* screen, const LoopOptions& loop);

}  // namespace app
