#include <cstdint>
#include <limits>
#include <string>

#include "platform/input.h"
#include "runtime/world.h"

namespace engine {
namespace {
World::InputState* state() {
    World* w = World::Current();
    return w ? &w->input : nullptr;
}
std::size_t idx(KeyCode k) { return static_cast<std::size_t>(k); }
bool valid(KeyCode k) { return k > KeyCode::None && k < KeyCode::Count; }

// Whether `key` will be held once the frames have seen every change injected so far.
bool WillBeHeld(const World::InputState& s, KeyCode key) { return s.held[idx(key)] != (s.pendingChanges[idx(key)] % 2 == 1); }

// Queues a change to `held` unless the key will be that way already. The count only grows past
// its bound for input no frame ever takes in; such changes are dropped in pairs (a press and its
// release), so the key still ends the way it was last put.
void Change(World::InputState& s, KeyCode key, bool held) {
    if (WillBeHeld(s, key) == held) return;
    std::uint8_t& changes = s.pendingChanges[idx(key)];
    if (changes == std::numeric_limits<std::uint8_t>::max()) changes -= 1;
    else changes += 1;
    s.keysInPlay = true;
}

}  // namespace

bool Input::GetKeyDown(KeyCode key) {
    auto* s = state();
    return s && valid(key) && s->down[idx(key)];
}
bool Input::GetKey(KeyCode key) {
    auto* s = state();
    return s && valid(key) && s->held[idx(key)];
}
bool Input::GetKeyUp(KeyCode key) {
    auto* s = state();
    return s && valid(key) && s->up[idx(key)];
}

float Input::GetAxis(std::string_view axis) {
    auto* s = state();
    if (!s) return 0;
    // An injected axis wins over the keys, even when its value is 0; it does so until ClearAxis or
    // ReleaseAll removes it.
    if (auto it = s->axes.find(std::string(axis)); it != s->axes.end()) return it->second;
    // Two keys for one direction count once and opposite directions cancel: D with RightArrow
    // gives 1, D with A gives 0.
    auto held = [s](KeyCode k) { return s->held[idx(k)] ? 1.0f : 0.0f; };
    if (axis == "Horizontal")
        return std::max(held(KeyCode::RightArrow), held(KeyCode::D)) - std::max(held(KeyCode::LeftArrow), held(KeyCode::A));
    if (axis == "Vertical")
        return std::max(held(KeyCode::UpArrow), held(KeyCode::W)) - std::max(held(KeyCode::DownArrow), held(KeyCode::S));
    return 0;
}

// Other buttons become None, which valid refuses, so their queries return false.
static KeyCode MouseKey(int button) { return button == 0 ? KeyCode::Mouse0 : button == 1 ? KeyCode::Mouse1 : KeyCode::None; }
bool Input::GetMouseButtonDown(int button) { return GetKeyDown(MouseKey(button)); }
bool Input::GetMouseButton(int button) { return GetKey(MouseKey(button)); }
bool Input::GetMouseButtonUp(int button) { return GetKeyUp(MouseKey(button)); }
Vector2 Input::mousePosition() {
    auto* s = state();
    return s ? s->pointer : Vector2{};
}
// Mouse buttons count too, since they share the array with the keys.
bool Input::anyKeyDown() {
    auto* s = state();
    if (!s) return false;
    for (bool d : s->down)
        if (d) return true;
    return false;
}

void InputInjector::Press(KeyCode key) {
    if (auto* s = state(); s && valid(key)) Change(*s, key, true);
}
void InputInjector::Release(KeyCode key) {
    if (auto* s = state(); s && valid(key)) Change(*s, key, false);
}
void InputInjector::Tap(KeyCode key) {
    // A new press: a key held at the time goes up first.
    if (auto* s = state(); s && valid(key)) {
        Change(*s, key, false);
        Change(*s, key, true);
        Change(*s, key, false);
    }
}
void InputInjector::SetAxis(std::string_view axis, float value) {
    if (auto* s = state()) s->axes[std::string(axis)] = std::max(-1.0f, std::min(1.0f, value));
}
void InputInjector::ClearAxis(std::string_view axis) {
    if (auto* s = state()) s->axes.erase(std::string(axis));
}
void InputInjector::SetPointer(Vector2 position) {
    if (auto* s = state()) s->pointer = position;
}
void InputInjector::ReleaseAll() {
    auto* s = state();
    if (!s) return;
    for (std::size_t k = 0; k < s->held.size(); ++k) Change(*s, static_cast<KeyCode>(k), false);
    s->axes.clear();
}

}  // namespace engine
