#pragma once
// An input script: inputs, waits and expectations that replace the autopilot (`stuntline --script
// FILE`), and the line player that also serves a remote driver (app/driver_server.h).
//
// One line each, "TIME ACTION [ARGUMENTS]"; TIME is seconds of game time (a decimal number) since
// the program started, or, after a wait, since that wait ended. Between two waits lines may come
// in any order and run in time order, lines of the same time in file order; a wait runs after
// the lines before it. Blank lines and lines starting with '#' are skipped.
//
//   press NAME [if shown]      tap the button NAME, when a person could (it is shown, in sight and
//                              not behind a page in front of it); with "if shown" a button that
//                              cannot be pressed is passed over instead of failing the line
//   tap KEY                    a key down for one frame (E, Space, Escape, Return, Z, Delete, ...)
//   hold KEY | release KEY     a key goes down and stays down / comes up
//   axis NAME VALUE            the "Horizontal" or "Vertical" axis (walking) at VALUE in [-1, 1]
//   clear NAME                 the axis follows the keys again
//   pointer X Y                the pointer moves to screen point X Y
//   drive THROTTLE BRAKE STEER the driven vehicle's touch pedals and wheel: THROTTLE in [-1, 1],
//                              BRAKE in [0, 1], STEER in [-1, 1]; held until changed
//   undrive                    the touch controls let go
//   wait WHAT [within S]       waits (at most S seconds, default 30) until WHAT holds:
//                                scene NAME[|NAME...] | page NAME shown | page NAME hidden | button NAME
//                                (pressable) | vehicle faced [NAME] (on foot, within 5 degrees) |
//                                vehicle driven [NAME] | run ended (result or fail page) |
//                                toast TEXT (a toast containing TEXT since the last wait) |
//                                seconds S (game time passes)
//   expect WHAT                checks WHAT now: cash [OP] N (OP one of = != < <= > >=) |
//                                page NAME shown|hidden | scene NAME | vehicle NAME
//                                unlocked|locked | toast TEXT (seen in the session)
//   shot FILE                  a picture of this moment (in a program that draws)
//   say TEXT                   prints TEXT in the session's output
//   background | foreground    the app goes to the background (paused, focus lost) / comes back
//   status                     prints where the player is, what the level has to aim for (with
//                              distance and bearing), the cash, the run and what can be pressed
//   quit                       ends the session
//
// Without a "quit" line the session ends two seconds after the last line. Every line is echoed
// in the transcript as it is played. A press that cannot happen, a drive with no vehicle, a wait
// that runs out and an expectation that does not hold fail their line: the script stops there
// (or with --keep-going plays on), its last line says how many lines failed and the first one,
// and the program exits 1.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/player_view.h"
#include "app/screen_watcher.h"
#include "platform/input.h"

namespace app {

struct ScriptInput {
    double time = 0;
    int line = 0;  // 0: not from a file (a remote driver's command)
    std::string action;
    std::vector<std::string> args;
    double within = 30;    // a wait's time limit
    bool ifShown = false;  // "press NAME if shown": a button that is not there is passed over
    bool afterWait = false;
};

// The key named as in the list above ("E", "Space", "UpArrow", "Alpha1", "F1", "Mouse0", ...).
std::optional<engine::KeyCode> KeyByName(const std::string& name);

// The actions and keys, for the program's help text.
std::string ScriptHelp();

// Whether the script at `path` has a "shot" line (a run that plays it must be able to draw).
bool ScriptTakesPictures(const std::string& path);

// Reads "ACTION [ARGUMENTS]" (a line without its time); the reason when it is not understood.
std::optional<ScriptInput> ParseAction(const std::string& text, std::string* error);

// What a line did.
struct LineOutcome {
    enum class State { Done, Failed, Waiting };
    State state = State::Done;
    std::string text;  // for the echo: "" when done as asked, else why not (or what was seen)
    Fields fields;     // what was found (cash, page, button, vehicle, scene, seconds waited, ...)
};

// Plays lines one at a time: an action at once, an expectation checked at once, a wait until it
// holds or runs out (Poll after each frame). Echoes each line on the transcript.
class LinePlayer {
public:
    using TakeShot = std::function<std::optional<std::string>(const std::string& file)>;  // why not, or nothing
    explicit LinePlayer(ScreenWatcher* screen) : screen_(screen) {}
    void SetScreen(ScreenWatcher* screen) { screen_ = screen; }
    void SetShot(TakeShot shot) { shot_ = std::move(shot); }
    // `label` names the line in the echo ("line 7", "driver").
    LineOutcome Start(const ScriptInput& input, const std::string& label);
    // While a wait runs: Waiting, Done or Failed (its time ran out).
    LineOutcome Poll();
    [[nodiscard]] bool waiting() const { return waiting_.has_value(); }
    [[nodiscard]] bool quit() const { return quit_; }
    // Toasts before this one are not waited for ("since the last wait").
    void MarkToasts();

private:
    LineOutcome Echo(const ScriptInput& in, const std::string& label, LineOutcome outcome);
    LineOutcome Expect(const ScriptInput& in);
    // Whether the wait's condition holds now, and what was seen.
    bool Holds(const ScriptInput& in, std::string* seen, Fields* fields);

    ScreenWatcher* screen_;
    TakeShot shot_;
    bool quit_ = false;
    std::size_t toastsFrom_ = 0;
    struct Waiting {
        ScriptInput input;
        std::string label;
        double since = 0;
    };
    std::optional<Waiting> waiting_;
};

class ScriptPlayer final : public Driver {
public:
    // Reads a script; nothing (and the reason, with its line number) when a line is not understood.
    static std::optional<ScriptPlayer> Parse(const std::string& text, std::string* error);
    static std::optional<ScriptPlayer> Load(const std::string& path, std::string* error);

    explicit ScriptPlayer(std::vector<ScriptInput> inputs) : inputs_(std::move(inputs)), lines_(nullptr) {}
    void SetScreen(ScreenWatcher* screen) {
        screen_ = screen;
        lines_.SetScreen(screen);
    }
    void SetShot(LinePlayer::TakeShot shot) { lines_.SetShot(std::move(shot)); }
    // Plays on past a failed line (the session still ends with 1).
    void SetKeepGoing(bool keepGoing) { keepGoing_ = keepGoing; }

    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override { return done_; }
    [[nodiscard]] bool Failed() const override { return failed_ > 0; }
    [[nodiscard]] const std::vector<ScriptInput>& inputs() const { return inputs_; }
    // The last line's words for a failed script: how many lines failed and the first one.
    [[nodiscard]] std::string FailureLine() const;

private:
    void Played(const ScriptInput& input, const LineOutcome& outcome);
    void End();
    std::vector<ScriptInput> inputs_;
    std::size_t next_ = 0;
    bool done_ = false;
    ScreenWatcher* screen_ = nullptr;
    LinePlayer lines_;
    double base_ = 0;        // the times of the lines to come count from here
    double lastPlayed_ = 0;  // when the last line was played
    const ScriptInput* waitingFor_ = nullptr;
    bool keepGoing_ = false;
    int played_ = 0;
    int failed_ = 0;
    std::string firstFailure_;
};

}  // namespace app
