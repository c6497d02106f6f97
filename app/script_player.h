#pragma once
// An input script: timed inputs that replace the autopilot (`stuntline --script FILE`).
//
// One input per line, "TIME ACTION [ARGUMENTS]"; TIME is seconds of game time since the program
// started (a decimal number); lines may come in any order and run in time order, lines of the
// same time in file order. Blank lines and lines starting with '#' are skipped.
//
//   press NAME                 tap the shown button on the object NAME (e.g. PlayButton)
//   tap KEY                    a key down for one frame (E, Space, Escape, Return, Z, Delete, ...)
//   hold KEY | release KEY     a key goes down and stays down / comes up
//   axis NAME VALUE            the "Horizontal" or "Vertical" axis (walking) at VALUE in [-1, 1]
//   clear NAME                 the axis follows the keys again
//   pointer X Y                the pointer moves to screen point X Y
//   drive THROTTLE BRAKE STEER the driven vehicle's touch pedals and wheel: THROTTLE in [-1, 1],
//                              BRAKE in [0, 1], STEER in [-1, 1]; held until changed
//   undrive                    the touch controls let go
//   say TEXT                   prints TEXT in the session's output
//   background | foreground    the app is sent to the background (paused, focus lost) / comes back
//   status                     prints where the player is (position, heading, speed), the
//                              vehicle ahead and its distance, and the buttons that can be
//                              pressed now
//   quit                       ends the session
//
// Without a "quit" line the session ends two seconds after the last input. Every input is echoed
// in the transcript as it is played; a press that cannot happen says why and lists the buttons
// that can be pressed.
#include <optional>
#include <string>
#include <vector>

#include "app/autopilot.h"
#include "platform/input.h"

namespace app {

struct ScriptInput {
    double time = 0;
    int line = 0;
    std::string action;
    std::vector<std::string> args;
};

// The key named as in the list above ("E", "Space", "UpArrow", "Alpha1", "F1", "Mouse0", ...).
std::optional<engine::KeyCode> KeyByName(const std::string& name);

// The actions and keys, for the program's help text.
std::string ScriptHelp();

// Why the button NAME cannot be pressed now, or nothing when it can.
std::optional<std::string> WhyNotPressable(const std::string& name);
// The player's situation: what the "status" action prints (text and fields).
struct PlayerStatus {
    std::string text;
    Fields fields;
};
PlayerStatus CurrentStatus();

class ScriptPlayer final : public Driver {
public:
    // Reads a script; nothing (and the reason, with its line number) when a line is not understood.
    static std::optional<ScriptPlayer> Parse(const std::string& text, std::string* error);
    static std::optional<ScriptPlayer> Load(const std::string& path, std::string* error);

    explicit ScriptPlayer(std::vector<ScriptInput> inputs) : inputs_(std::move(inputs)) {}
    void SetScreen(ScreenWatcher* screen) { screen_ = screen; }

    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override { return done_; }
    [[nodiscard]] const std::vector<ScriptInput>& inputs() const { return inputs_; }

private:
    void Apply(const ScriptInput& input);
    std::vector<ScriptInput> inputs_;
    std::size_t next_ = 0;
    bool done_ = false;
    ScreenWatcher* screen_ = nullptr;
};

}  // namespace app
