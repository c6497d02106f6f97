#pragma once
// Game time as the frame loop hands it out. Game code never reads the system clock.
#include <cstdint>

namespace engine {

class Time {
public:
    // Scaled duration of this frame; inside FixedUpdate, the fixed step.
    static float deltaTime();
    static float unscaledDeltaTime();
    static float fixedDeltaTime();  // 0.02 s
    static double time();           // scaled seconds since the run started
    static double unscaledTime();
    static double realtimeSinceStartup();
    static double timeSinceLevelLoad();  // scaled seconds since the last scene load
    static float timeScale();
    static void SetTimeScale(float scale);  // negative values are treated as 0
    static std::int64_t frameCount();
};

}  // namespace engine
