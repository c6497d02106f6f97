#pragma once
// Player input. Headless, input is injected (tests, the autopilot, an input script) and is
// seen by the game from the start of the next frame, exactly as a player's would be.
#include <string_view>

#include "platform/math.h"

namespace engine {

enum class KeyCode {
    None,
    Escape,
    Space,
    Return,
    Backspace,
    Delete,
    Tab,
    LeftShift,
    RightShift,
    LeftControl,
    UpArrow,
    DownArrow,
    LeftArrow,
    RightArrow,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Alpha0,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Mouse0,
    Mouse1,
    Count
};

class Input {
public:
    [[nodiscard]] static bool GetKeyDown(KeyCode key);  // pressed this frame
    [[nodiscard]] static bool GetKey(KeyCode key);      // held
    [[nodiscard]] static bool GetKeyUp(KeyCode key);    // released this frame
    // "Horizontal" and "Vertical" in [-1, 1]: an injected value when one is set, otherwise the
    // arrow and WASD keys held.
    [[nodiscard]] static float GetAxis(std::string_view axis);
    [[nodiscard]] static bool GetMouseButtonDown(int button);
    [[nodiscard]] static bool GetMouseButton(int button);
    [[nodiscard]] static bool GetMouseButtonUp(int button);
    [[nodiscard]] static Vector2 mousePosition();
    [[nodiscard]] static bool anyKeyDown();
};

// The injecting side (runtime, tests, autopilot). Changes take effect at the next frame; several
// changes of one key before it (a press and its release) are seen one per frame, in order.
class InputInjector {
public:
    static void Press(KeyCode key);  // goes down and stays held
    static void Release(KeyCode key);
    static void Tap(KeyCode key);  // down for one frame, then up (a held key goes up first)
    static void SetAxis(std::string_view axis, float value);
    static void ClearAxis(std::string_view axis);
    static void SetPointer(Vector2 position);
    static void ReleaseAll();
};

}  // namespace engine
