#pragma once
// The tween facility: move, rotate and scale objects over time, on scaled game time.
//   Defaults: time 1 s, delay 0, loop type none, ease type easeOutExpo, world space.
//   A "to" tween captures the object's current value when it starts (after its delay) and
//   replaces only the axes given; it lands exactly on its target. A "from" tween jumps to the
//   given value at once, before its delay, then animates back to the value it had.
//   Punch scale wobbles around the starting scale and ignores the ease type.
//   When a tween starts, a running tween of the same kind and method on the object is replaced.
//   Tweens of a hidden object stand still; a destroyed object's tweens end.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"

namespace engine {

enum class EaseType {
    easeInQuad,
    easeOutQuad,
    easeInOutQuad,
    easeInCubic,
    easeOutCubic,
    easeInOutCubic,
    easeInQuart,
    easeOutQuart,
    easeInOutQuart,
    easeInQuint,
    easeOutQuint,
    easeInOutQuint,
    easeInSine,
    easeOutSine,
    easeInOutSine,
    easeInExpo,
    easeOutExpo,
    easeInOutExpo,
    easeInCirc,
    easeOutCirc,
    easeInOutCirc,
    linear,
    spring,
    easeInBounce,
    easeOutBounce,
    easeInOutBounce,
    easeInBack,
    easeOutBack,
    easeInOutBack,
    easeInElastic,
    easeOutElastic,
    easeInOutElastic,
};

enum class LoopType { none, loop, pingPong };

struct TweenArgs {
    std::optional<float> x, y, z;  // the axes to change; the others keep their values
    float time = 1;
    float delay = 0;
    EaseType ease = EaseType::easeOutExpo;
    LoopType loop = LoopType::none;
    bool isLocal = false;  // move and rotate in the parent's space instead of world space
    std::function<void()> onComplete;
};

enum class TweenKind { Move, Rotate, Scale, PunchScale };

// What a running or waiting tween is doing; for tests and tools.
struct TweenInfo {
    TweenKind kind;
    bool from = false;  // created as a "from" tween
    TweenArgs args;
    Vector3 start, target;  // valid once started
    bool started = false;   // its delay has passed
    float percentage = 0;
    bool reverse = false;  // ping-pong on its way back
};

class Tween {
public:
    static void MoveTo(GameObject* target, TweenArgs args);
    static void MoveFrom(GameObject* target, TweenArgs args);
    static void RotateTo(GameObject* target, TweenArgs args);  // Euler degrees, shortest way per axis
    static void ScaleTo(GameObject* target, TweenArgs args);
    static void ScaleFrom(GameObject* target, TweenArgs args);
    static void PunchScale(GameObject* target, TweenArgs args);  // x, y, z: the punch amounts
    static void Stop(GameObject* target);
    static void StopAll();
    [[nodiscard]] static std::vector<TweenInfo> Running(const GameObject* target);
    [[nodiscard]] static int Count(const GameObject* target);

    // The ease curve between start and end at progress t in [0, 1] (Penner's equations).
    [[nodiscard]] static float Ease(EaseType type, float start, float end, float t);
    // The punch wobble at progress t for an amount a: a·2^(−10t)·sin(2πt / 0.3); 0 at both ends.
    [[nodiscard]] static float Punch(float amount, float t);
};

}  // namespace engine
