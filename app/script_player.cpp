/*
 * Turns script text into checked inputs and plays them against the running game, one frame at a
 * time. Text passes through ParseAction, which rejects an input whose arguments do not fit, so the
 * playing code indexes arguments and dereferences key lookups without checking again.
 * ScriptPlayer::Parse then sorts the inputs into playing order, and BeforeFrame hands each due one
 * to LinePlayer::Start. An input that has to wait keeps the script at that point: BeforeFrame
 * calls Poll once a frame until the wait holds or runs out, and the times that follow count from
 * that moment. Outcomes flow back through Played, which counts failures and may end the session,
 * while the transcript receives each step if a screen is set.
 */
#include "app/script_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/camera_rig.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "runtime/world.h"

using engine::KeyCode;

namespace app {
namespace {

// In the order of engine::KeyCode.
constexpr std::array<const char*, static_cast<std::size_t>(KeyCode::Count)> kKeyNames = {
    "None",    "Escape",    "Space",     "Return",     "Backspace", "Delete", "Tab",    "LeftShift", "RightShift", "LeftControl",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow", "A",         "B",      "C",      "D",         "E",          "F",
    "G",       "H",         "I",         "J",          "K",         "L",      "M",      "N",         "O",          "P",
    "Q",       "R",         "S",         "T",          "U",         "V",      "W",      "X",         "Y",          "Z",
    "Alpha0",  "Alpha1",    "Alpha2",    "Alpha3",     "Alpha4",    "Alpha5", "Alpha6", "Alpha7",    "Alpha8",     "Alpha9",
    "F1",      "F2",        "F3",        "F4",         "F5",        "F6",     "F7",     "F8",        "F9",         "F10",
    "F11",     "F12",       "Mouse0",    "Mouse1",
};

// The whole string must be one finite number: "1.5" passes, while "1.5s", "1.5 " and "" do not,
// because the read has to stop exactly at the end of the text. Callers that ignore the result rely
// on an earlier check of the same string.
bool Number(const std::string& s, double& out) {
    if (s.empty()) return false;
    std::istringstream in(s);
    // The classic locale keeps the decimal sign a point whatever the program's global locale is,
    // so a script reads the same on every machine.
    in.imbue(std::locale::classic());
    in >> out;
    return !in.fail() && in.eof() && std::isfinite(out);
}

// Both ends are included, so -1 and 1 are valid for an axis. Text that is no number is out of
// range.
bool InRange(const std::string& s, double lo, double hi) {
    double v = 0;
    return Number(s, v) && v >= lo && v <= hi;
}

bool IsAxis(const std::string& s) { return s == "Horizontal" || s == "Vertical"; }

bool IsShownWord(const std::string& s) { return s == "shown" || s == "hidden"; }
bool IsComparison(const std::string& s) { return s == "=" || s == "!=" || s == "<" || s == "<=" || s == ">" || s == ">="; }

// Joins the words with single spaces, starting at index `from`. Wider gaps in the typed text were
// already lost when it was split into words.
std::string Rest(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

// Returns an empty string when the arguments fit, else the words for the error; CheckExpect and
// Check answer the same way. The size tests come first in each condition, so a missing argument is
// reported and not read. Holds depends on what is accepted here, and a new kind of wait needs a
// branch in both.
std::string CheckWait(const std::vector<std::string>& a) {
    const std::string what = a.empty() ? "" : a[0];
    if (what == "scene") return a.size() == 2 ? "" : "wait scene needs a scene name";
    if (what == "page") return a.size() == 3 && IsShownWord(a[2]) ? "" : "wait page needs a page name and shown or hidden";
    if (what == "button") return a.size() == 2 ? "" : "wait button needs a button name";
    if (what == "vehicle")
        return (a.size() == 2 || a.size() == 3) && (a[1] == "faced" || a[1] == "driven")
                   ? ""
                   : "wait vehicle needs faced or driven (and may name the vehicle)";
    if (what == "run") return a.size() == 2 && a[1] == "ended" ? "" : "wait run needs \"ended\"";
    if (what == "toast") return a.size() >= 2 ? "" : "wait toast needs the text to wait for";
    // The upper bound is one day in seconds, the same as for "within".
    if (what == "seconds") return a.size() == 2 && InRange(a[1], 0, 86400) ? "" : "wait seconds needs a number of seconds";
    return "wait needs scene, page, button, vehicle, run, toast or seconds";
}

// Expect reads its arguments by index on the strength of these checks, and treats whatever is not
// cash, page, scene or vehicle as a toast. A new kind added here therefore needs its own branch
// there.
std::string CheckExpect(const std::vector<std::string>& a) {
    const std::string what = a.empty() ? "" : a[0];
    if (what == "cash") {
        double n = 0;
        // Two forms are accepted: "cash 500" has two arguments and means equal, "cash >= 500" has
        // three with the operator in the middle. In both the amount is the last argument, which is
        // where Expect reads it.
        const bool plain = a.size() == 2 && Number(a[1], n);
        const bool compared = a.size() == 3 && IsComparison(a[1]) && Number(a[2], n);
        return plain || compared ? "" : "expect cash needs an amount, maybe after = != < <= > or >=";
    }
    if (what == "page") return a.size() == 3 && IsShownWord(a[2]) ? "" : "expect page needs a page name and shown or hidden";
    if (what == "scene") return a.size() == 2 ? "" : "expect scene needs a scene name";
    if (what == "vehicle")
        return a.size() == 3 && (a[2] == "unlocked" || a[2] == "locked")
                   ? ""
                   : "expect vehicle needs a vehicle name and unlocked or locked";
    if (what == "toast") return a.size() >= 2 ? "" : "expect toast needs the text of the toast";
    return "expect needs cash, page, scene, vehicle or toast";
}

// Checks one input's arguments; the reason when they do not fit.
std::string Check(const ScriptInput& in) {
    const auto& a = in.args;
    const std::string& act = in.action;
    if (act == "press") return a.size() == 1 ? "" : "press needs a button name (and may end with \"if shown\")";
    // The key lookup here is what lets Start dereference KeyByName without a test.
    if (act == "tap" || act == "hold" || act == "release")
        return a.size() == 1 && KeyByName(a[0]) ? "" : act + " needs a key name";
    if (act == "axis")
        return a.size() == 2 && IsAxis(a[0]) && InRange(a[1], -1, 1) ? ""
                                                                     : "axis needs Horizontal or Vertical and a value in [-1, 1]";
    if (act == "clear") return a.size() == 1 && IsAxis(a[0]) ? "" : "clear needs Horizontal or Vertical";
    if (act == "pointer") {
        double x = 0, y = 0;
        return a.size() == 2 && Number(a[0], x) && Number(a[1], y) ? "" : "pointer needs two numbers";
    }
    if (act == "drive")
        return a.size() == 3 && InRange(a[0], -1, 1) && InRange(a[1], 0, 1) && InRange(a[2], -1, 1)
                   ? ""
                   : "drive needs THROTTLE in [-1, 1], BRAKE in [0, 1] and STEER in [-1, 1]";
    if (act == "undrive" || act == "quit" || act == "status" || act == "background" || act == "foreground")
        return a.empty() ? "" : act + " takes no arguments";
    if (act == "wait") return CheckWait(a);
    if (act == "expect") return CheckExpect(a);
    if (act == "shot") return a.size() == 1 ? "" : "shot needs a file name";
    // No count to check: ParseAction gives "say" exactly one argument, empty if no text follows.
    if (act == "say") return "";
    return "unknown action \"" + act + "\"";
}

// Null when there is no camera rig or when its car handle yields nothing, so callers test the
// result before use.
engine::VehicleController* DrivenVehicle() {
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}

// Several objects may share a name, so one of them being active together with its parents is
// enough. A name that matches no object counts as hidden, which makes "page NAME hidden" hold for
// a page that is not loaded.
bool PageShown(const std::string& name) {
    for (engine::GameObject* o : engine::GameObject::FindAllByName(name))
        if (o->activeInHierarchy()) return true;
    return false;
}

// An operator that matches none of the tests is taken as "=". CheckExpect has already limited the
// choice to the six known ones.
bool Compare(double value, const std::string& op, double to) {
    if (op == "!=") return value != to;
    if (op == "<") return value < to;
    if (op == "<=") return value <= to;
    if (op == ">") return value > to;
    if (op == ">=") return value >= to;
    return value == to;
}

// Rebuilds the line for the echo and the failure text from the parsed input, so it shows the limit
// in force even if the script named none: "wait page Shop shown" becomes "wait page Shop shown
// within 30 s".
std::string Words(const ScriptInput& in) {
    std::string out = in.action;
    for (const std::string& arg : in.args) out += " " + arg;
    if (in.ifShown) out += " if shown";
    // Reading the first argument is sound because CheckWait refuses a wait without one. A wait for
    // seconds shows no limit, since ParseAction adjusts that limit itself. Whole limits print
    // without decimals, others with one: 30 gives "30", 2.5 gives "2.5".
    if (in.action == "wait" && in.args[0] != "seconds")
        out += " within " + Fixed(in.within, in.within == std::floor(in.within) ? 0 : 1) + " s";
    return out;
}

// Matches part of a toast's text, case included. Starting at the list's size, as right after
// MarkToasts, finds nothing until a new toast is added.
bool ContainsToast(const std::vector<std::string>& toasts, std::size_t from, const std::string& text) {
    for (std::size_t i = from; i < toasts.size(); ++i)
        if (toasts[i].find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string ScriptHelp() {
    return "  press NAME [if shown]        tap the button NAME when a person could (e.g. PlayButton);\n"
           "                               with \"if shown\", a button that is not there is passed over\n"
           "  tap KEY | hold KEY | release KEY   a key for one frame / down until released\n"
           "  axis Horizontal|Vertical V   walking: Vertical 1 walks forward, -1 back; Horizontal\n"
           "                               turns (1: right at 120 degrees a second); V in [-1, 1]\n"
           "  clear Horizontal|Vertical    the axis follows the keys again\n"
           "  pointer X Y                  the pointer moves to screen point X Y (1280 x 720)\n"
           "  drive THROTTLE BRAKE STEER   the driven vehicle's pedals and wheel, held until changed:\n"
           "                               THROTTLE in [-1, 1], BRAKE in [0, 1], STEER in [-1, 1]\n"
           "  undrive                      the pedals and wheel let go\n"
           "  wait WHAT [within S]         until WHAT holds, at most S s (default 30); later times\n"
           "                               count from its end. WHAT: scene NAME | page NAME shown|hidden\n"
           "                               | button NAME | vehicle faced|driven [NAME] | run ended |\n"
           "                               toast TEXT | seconds S\n"
           "  expect WHAT                  check now: cash [= != < <= > >=] N | page NAME shown|hidden\n"
           "                               | scene NAME | vehicle NAME unlocked|locked | toast TEXT\n"
           "  shot FILE                    a picture of this moment (PNG)\n"
           "  status                       print position, heading, speed, the vehicle ahead, the level's\n"
           "                               targets with distance and bearing, cash, the run, and the\n"
           "                               buttons that can be pressed now\n"
           "  say TEXT                     print TEXT in the transcript\n"
           "  background | foreground      the app goes to the background (paused, focus lost) / comes back\n"
           "  quit                         end the session\n"
           "  keys: Escape Space Return Backspace Delete Tab LeftShift RightShift LeftControl UpArrow\n"
           "        DownArrow LeftArrow RightArrow A..Z Alpha0..Alpha9 F1..F12 Mouse0 Mouse1\n";
}

std::optional<KeyCode> KeyByName(const std::string& name) {
    // The position in kKeyNames is the key's enum value, so the table must stay in the enum's
    // order. The search starts at 1 to leave out "None", which a script therefore cannot press.
    for (std::size_t i = 1; i < kKeyNames.size(); ++i)
        if (name == kKeyNames[i]) return static_cast<KeyCode>(i);
    return std::nullopt;
}

// Order matters here: the trailing "within S" and "if shown" are cut off first, then a toast's
// words are joined, and Check sees only what remains. On failure nothing is returned and `error`,
// which may be null, gets the reason.
std::optional<ScriptInput> ParseAction(const std::string& text, std::string* error) {
    std::istringstream words(text);
    ScriptInput in;
    if (!(words >> in.action)) {
        if (error) *error = "no action";
        return std::nullopt;
    }
    // The text of "say" is taken as a line and not as words, so the spacing inside it survives;
    // only the spaces before it are dropped.
    if (in.action == "say") {
        std::string rest;
        std::getline(words, rest);
        const std::size_t start = rest.find_first_not_of(' ');
        in.args.push_back(start == std::string::npos ? "" : rest.substr(start));
    } else {
        for (std::string w; words >> w;) in.args.push_back(w);
    }
    // Only the last two words can be a limit, so a toast text may contain "within" elsewhere. With
    // "wait toast Well done within 5" the limit becomes 5 and the text "Well done".
    if (in.action == "wait" && in.args.size() >= 2 && in.args[in.args.size() - 2] == "within") {
        if (!Number(in.args.back(), in.within) || in.within <= 0 || in.within > 86400) {
            if (error) *error = "within needs a number of seconds above 0";
            return std::nullopt;
        }
        in.args.resize(in.args.size() - 2);
    }
    if (in.action == "press" && in.args.size() == 3 && in.args[1] == "if" && in.args[2] == "shown") {
        in.ifShown = true;
        in.args.resize(1);
    }
    // A wait for time has time enough.
    if (in.action == "wait" && in.args.size() == 2 && in.args[0] == "seconds") {
        double seconds = 0;
        // The limit must lie beyond the time waited for, or the wait would fail before it could
        // hold. "wait seconds 40" raises the default 30 to 41, and "wait seconds 10 within 5" gets
        // 11.
        if (Number(in.args[1], seconds)) in.within = std::max(in.within, seconds + 1);
    }
    // A toast's text is the rest of the line.
    if ((in.action == "wait" || in.action == "expect") && !in.args.empty() && in.args[0] == "toast" && in.args.size() > 2)
        in.args = {"toast", Rest(in.args, 1)};
    // Everything LinePlayer assumes about argument counts, key names and numbers is established by
    // this call, so inputs built some other way must meet the same rules.
    if (std::string why = Check(in); !why.empty()) {
        if (error) *error = why;
        return std::nullopt;
    }
    return in;
}

// ================================================================ line player

void LinePlayer::MarkToasts() { toastsFrom_ = screen_ ? screen_->toasts().size() : 0; }

// Returns the outcome unchanged so that callers can echo and return in one step. The fields are
// copied, not moved, because the caller still receives them in the outcome. Without a screen
// nothing is written, but the outcome is the same.
LineOutcome LinePlayer::Echo(const ScriptInput& in, const std::string& label, LineOutcome o) {
    if (!screen_) return o;
    Fields fields{{"line", std::int64_t{in.line}}, {"action", in.action}, {"ok", o.state != LineOutcome::State::Failed}};
    for (auto& f : o.fields) fields.push_back(f);
    screen_->transcript().Input(label + ": " + Words(in) + o.text, std::move(fields));
    return o;
}

// Start calls this once to see whether a wait is over at once, and Poll calls it every frame after
// that. It changes nothing in the player. `seen` ends up in the message of a wait that runs out,
// so it describes the present state; where the condition holds it may stay empty.
bool LinePlayer::Holds(const ScriptInput& in, std::string* seen, Fields* fields) {
    const auto& a = in.args;
    const std::string scene = engine::SceneManager::GetActiveScene().name;
    if (a[0] == "scene") {
        *seen = "the scene is " + scene;
        fields->emplace_back("scene", scene);
        // The name may list alternatives divided by '|': "Menu|Garage" holds in either scene. Each
        // must equal the active scene's name in full.
        std::istringstream names(a[1]);
        for (std::string name; std::getline(names, name, '|');)
            if (name == scene) return true;
        return false;
    }
    if (a[0] == "page") {
        const bool shown = PageShown(a[1]);
        *seen = a[1] + (shown ? " is shown" : " is hidden");
        fields->emplace_back("page", a[1]);
        fields->emplace_back("shown", shown);
        return shown == (a[2] == "shown");
    }
    if (a[0] == "button") {
        fields->emplace_back("button", a[1]);
        // A reason means the button cannot be pressed yet. The list of buttons that can be pressed
        // is added so that a wait that runs out shows what was there instead.
        if (auto why = WhyNotPressable(a[1])) {
            *seen = *why + "; can press: " + Joined(PressableButtons());
            return false;
        }
        return true;
    }
    if (a[0] == "vehicle") {
        const std::string vehicle = a[1] == "faced" ? FacedVehicle(5) : DrivenVehicleName();
        fields->emplace_back("vehicle", vehicle);
        *seen = vehicle.empty() ? (a[1] == "faced" ? "no vehicle is faced" : "no vehicle is driven")
                                : vehicle + (a[1] == "faced" ? " is faced" : " is driven");
        // Without a third argument whichever vehicle is found will do. An empty name means none
        // was found and never holds.
        return !vehicle.empty() && (a.size() < 3 || IsVehicle(vehicle, a[2]));
    }
    if (a[0] == "run") {
        // If both pages are shown, the result page wins in the fields and in the text; either one
        // ends the wait.
        const bool result = PageShown("ResultPage"), failed = PageShown("FailPage");
        fields->emplace_back("page", result ? "ResultPage" : failed ? "FailPage" : "");
        if (result) fields->emplace_back("reward", engine::UI::TextOf("BonusCash"));
        fields->emplace_back("cash", std::int64_t{GameManager::GetAvailableCash()});
        *seen = result   ? "the result page, reward " + engine::UI::TextOf("BonusCash")
                : failed ? "the fail page"
                         : "the run goes on";
        return result || failed;
    }
    if (a[0] == "seconds") {
        // When Start asks, no wait is stored yet, so the time waited is 0: "wait seconds 0" holds
        // at once and "wait seconds 5" does not. The clock runs from `since` once Start has stored
        // the wait.
        const double waited = engine::Time::unscaledTime() - (waiting_ ? waiting_->since : engine::Time::unscaledTime());
        *seen = Fixed(waited, 2) + " s passed";
        double seconds = 0;
        Number(a[1], seconds);
        // The small allowance keeps rounding in the subtraction from costing an extra frame when
        // the wait is due exactly now.
        return waited >= seconds - 1e-9;
    }
    // toast
    fields->emplace_back("toast", a[1]);
    *seen = "no such toast";
    return screen_ && ContainsToast(screen_->toasts(), toastsFrom_, a[1]);
}

// Only judges and builds the outcome; Start echoes it. What was seen goes into the text whether
// the check holds or not.
LineOutcome LinePlayer::Expect(const ScriptInput& in) {
    const auto& a = in.args;
    LineOutcome o;
    bool holds = false;
    std::string seen;
    if (a[0] == "cash") {
        const int cash = GameManager::GetAvailableCash();
        double to = 0;
        Number(a.back(), to);
        // With three arguments the middle one is the operator, otherwise equality is meant. At 700
        // cash, "cash >= 500" holds and "cash 500" fails.
        holds = Compare(cash, a.size() == 3 ? a[1] : "=", to);
        seen = "cash is " + std::to_string(cash);
        o.fields.emplace_back("cash", std::int64_t{cash});
    } else if (a[0] == "page") {
        const bool shown = PageShown(a[1]);
        holds = shown == (a[2] == "shown");
        seen = a[1] + (shown ? " is shown" : " is hidden");
        o.fields.emplace_back("page", a[1]);
        o.fields.emplace_back("shown", shown);
    } else if (a[0] == "scene") {
        const std::string scene = engine::SceneManager::GetActiveScene().name;
        holds = scene == a[1];
        seen = "the scene is " + scene;
        o.fields.emplace_back("scene", scene);
    } else if (a[0] == "vehicle") {
        const bool unlocked = GameManager::IsVUnLocked(a[1]);
        holds = unlocked == (a[2] == "unlocked");
        seen = a[1] + (unlocked ? " is unlocked" : " is locked");
        o.fields.emplace_back("vehicle", a[1]);
        o.fields.emplace_back("unlocked", unlocked);
    } else {
        // Searches from the first toast of the session, unlike a wait, which looks only past the
        // last mark. A toast that already satisfied a wait can still be expected afterwards.
        holds = screen_ && ContainsToast(screen_->toasts(), 0, a[1]);
        seen = holds ? "it was shown" : "no toast had that text";
        o.fields.emplace_back("toast", a[1]);
    }
    o.state = holds ? LineOutcome::State::Done : LineOutcome::State::Failed;
    o.text = (holds ? " -- holds: " : " -- failed: ") + seen;
    return o;
}

// Relies on an input that passed ParseAction. Most actions finish here and are echoed once; a wait
// that does not hold yet is stored and echoed later by Poll. There is one slot for a running wait,
// so the caller must poll it to its end before starting another, as ScriptPlayer does.
LineOutcome LinePlayer::Start(const ScriptInput& in, const std::string& label) {
    using engine::InputInjector;
    const auto& a = in.args;
    auto number = [](const std::string& s) {
        double v = 0;
        Number(s, v);
        return static_cast<float>(v);
    };
    LineOutcome o;
    const auto fail = [&](const std::string& why) {
        o.state = LineOutcome::State::Failed;
        o.text = " -- cannot: " + why;
        return Echo(in, label, o);
    };
    if (in.action == "press") {
        o.fields.emplace_back("button", a[0]);
        if (auto why = WhyNotPressable(a[0])) {
            // "if shown" excuses only this test, made before the press. If the press itself then
            // reports a reason, the line fails with or without it.
            if (!in.ifShown) return fail(*why + "; can press: " + Joined(PressableButtons()));
            o.text = " -- passed over: " + *why;
            o.fields.emplace_back("pressed", false);
            return Echo(in, label, o);
        }
        if (auto why = PressAsAPerson(a[0])) return fail(*why);
        return Echo(in, label, o);
    }
    if (in.action == "drive") {
        auto* car = DrivenVehicle();
        // Both tests are needed: the car pointer is used below, and an empty name also counts as
        // not driving.
        if (!car || DrivenVehicleName().empty()) return fail("no vehicle is being driven (press DriveButton at a vehicle first)");
        car->SetAutopilot(number(a[0]), number(a[1]), number(a[2]));
        o.fields.emplace_back("vehicle", car->gameObject()->name());
        return Echo(in, label, o);
    }
    // Not passed to Echo, since Say already puts the text in the transcript and it would appear
    // twice.
    if (in.action == "say") {
        if (screen_) screen_->Say(a[0]);
        return o;
    }
    if (in.action == "status") {
        PlayerStatus status = CurrentStatus();
        // The fields are copied into the outcome before the status's own are moved into the
        // transcript below; the other way round the caller would get emptied ones.
        o.fields = status.fields;
        o.text = status.text;
        if (screen_) screen_->transcript().Status(status.text, std::move(status.fields));
        return o;
    }
    if (in.action == "expect") return Echo(in, label, Expect(in));
    if (in.action == "wait") {
        std::string seen;
        Fields fields;
        // The condition is tried before any waiting starts, so a wait that is already met costs no
        // frame.
        if (Holds(in, &seen, &fields)) {
            o.fields = std::move(fields);
            o.fields.emplace_back("seconds", 0.0);
            o.text = " -- at once";
            // Toasts up to now belong to this wait. Without the mark a following "wait toast" with
            // the same text would be satisfied by the same toast.
            MarkToasts();
            return Echo(in, label, o);
        }
        // Keeps copies of the input and label, because Poll needs them for the echo in a later
        // frame.
        waiting_ = Waiting{in, label, engine::Time::unscaledTime()};
        o.state = LineOutcome::State::Waiting;
        return o;
    }
    if (in.action == "shot") {
        o.fields.emplace_back("file", a[0]);
        if (!shot_) return fail("this run draws nothing (a picture needs stuntline-view)");
        if (auto why = shot_(a[0])) return fail(*why);
        return Echo(in, label, o);
    }
    if (in.action == "tap") {
        InputInjector::Tap(*KeyByName(a[0]));
    } else if (in.action == "hold") {
        InputInjector::Press(*KeyByName(a[0]));
    } else if (in.action == "release") {
        InputInjector::Release(*KeyByName(a[0]));
    } else if (in.action == "axis") {
        InputInjector::SetAxis(a[0], number(a[1]));
    } else if (in.action == "clear") {
        InputInjector::ClearAxis(a[0]);
    } else if (in.action == "pointer") {
        InputInjector::SetPointer({number(a[0]), number(a[1])});
    } else if (in.action == "undrive") {
        // With no vehicle there is nothing to let go, so the line still counts as done, where
        // "drive" would fail.
        if (auto* car = DrivenVehicle()) car->ClearAutopilot();
    } else if (in.action == "background" || in.action == "foreground") {
        // The app goes to the background (the phone's home button) or comes back.
        const bool away = in.action == "background";
        if (engine::World* world = engine::World::Current()) {
            world->SetApplicationFocus(!away);
            world->SetApplicationPaused(away);
        }
    } else if (in.action == "quit") {
        // Only raises the flag. The line is echoed as usual, and the caller reads quit() and ends
        // the session.
        quit_ = true;
    }
    return Echo(in, label, o);
}

// With no wait running it returns an empty Done outcome, so ask waiting() first where the
// difference matters.
LineOutcome LinePlayer::Poll() {
    if (!waiting_) return {};
    const double waited = engine::Time::unscaledTime() - waiting_->since;
    std::string seen;
    Fields fields;
    LineOutcome o;
    const bool holds = Holds(waiting_->input, &seen, &fields);
    // The condition is judged before the limit: if it comes true in the very frame in which the
    // time runs out, the wait succeeds.
    if (!holds && waited < waiting_->input.within - 1e-9) {
        o.state = LineOutcome::State::Waiting;
        return o;
    }
    o.fields = std::move(fields);
    o.fields.emplace_back("seconds", waited);
    if (holds) {
        o.text = " -- after " + Fixed(waited, 2) + " s";
    } else {
        o.state = LineOutcome::State::Failed;
        o.text = " -- cannot: not within " + Fixed(waiting_->input.within, 0) + " s (" + seen + ")";
    }
    // The wait is moved out before it is cleared, since the echo still needs its input and label.
    // Clearing it makes waiting() false by the time the caller sees the outcome.
    const Waiting w = std::move(*waiting_);
    waiting_.reset();
    // Done after a wait that ran out as well, so the next one starts with fresh toasts in either
    // case.
    MarkToasts();
    return Echo(w.input, w.label, o);
}

// ================================================================ script player

std::optional<ScriptPlayer> ScriptPlayer::Parse(const std::string& text, std::string* error) {
    std::vector<ScriptInput> inputs;
    std::vector<int> segments;
    std::istringstream lines(text);
    std::string line;
    int number = 0, segment = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        // Blank lines and comments are counted too, so the number in messages matches the line in
        // the file.
        ++number;
        // Files are read in binary, so a Windows line end leaves a carriage return, which would
        // otherwise become part of the text of "say".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        double time = 0;
        if (!Number(first, time) || time < 0) return fail("\"" + first + "\" is not a time in seconds");
        std::string rest;
        std::getline(words, rest);
        std::string why;
        auto in = ParseAction(rest, &why);
        if (!in) return fail(why == "no action" ? "no action after the time" : why);
        in->time = time;
        in->line = number;
        in->afterWait = segment > 0;
        inputs.push_back(std::move(*in));
        segments.push_back(segment);
        // The wait itself keeps the old segment number, and only the lines after it get the next
        // one.
        if (inputs.back().action == "wait") ++segment;
    }
    // In time order between waits; a wait after the lines before it.
    std::vector<std::size_t> order(inputs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts by segment, then puts the wait last, then goes by time; stability keeps file order for
    // equal times. Given "5 tap A", "2 wait run ended", "3 tap B", "1 tap C", the order is A, the
    // wait, C, B: the wait's time of 2 does not bring it before A.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const bool xw = inputs[x].action == "wait", yw = inputs[y].action == "wait";
        if (segments[x] != segments[y]) return segments[x] < segments[y];
        if (xw != yw) return yw;
        return inputs[x].time < inputs[y].time;
    });
    std::vector<ScriptInput> sorted;
    for (std::size_t i : order) sorted.push_back(std::move(inputs[i]));
    return ScriptPlayer(std::move(sorted));
}

// A script that cannot be read or understood gives false, and the reason is dropped here. A caller
// that wants it must call Load itself.
bool ScriptTakesPictures(const std::string& path) {
    std::string why;
    const auto script = ScriptPlayer::Load(path, &why);
    return script && std::any_of(script->inputs().begin(), script->inputs().end(),
                                 [](const ScriptInput& in) { return in.action == "shot"; });
}

std::optional<ScriptPlayer> ScriptPlayer::Load(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string why;
    auto player = Parse(text.str(), &why);
    if (!player && error) *error = path + ": " + why;
    return player;
}

// Called once for each finished line, so failed ones count as played too. The first failure is
// recorded before End runs, because the summary quotes it.
void ScriptPlayer::Played(const ScriptInput& in, const LineOutcome& outcome) {
    ++played_;
    if (outcome.state != LineOutcome::State::Failed) return;
    if (++failed_ == 1) firstFailure_ = "line " + std::to_string(in.line) + ": " + Words(in) + outcome.text;
    if (!keepGoing_) End();
}

// May be reached more than once for a session, for example by a failed line and then by "quit";
// the flag lets only the first call write the summary. Done() turns true even when there is no
// screen to write to.
void ScriptPlayer::End() {
    if (done_) return;
    done_ = true;
    if (!screen_) return;
    const std::int64_t lines = static_cast<std::int64_t>(inputs_.size());
    if (failed_ == 0) {
        screen_->Summary("script over: " + std::to_string(played_) + " of " + std::to_string(lines) + " lines played",
                         {{"played", std::int64_t{played_}}, {"lines", lines}, {"failed", std::int64_t{0}}});
    } else {
        screen_->Summary(
            "script failed: " + FailureLine() + (keepGoing_ ? "" : " (the script stopped there)"),
            {{"played", std::int64_t{played_}}, {"lines", lines}, {"failed", std::int64_t{failed_}}, {"first", firstFailure_}});
    }
}

void ScriptPlayer::BeforeFrame() {
    if (done_) return;
    const double now = engine::Time::unscaledTime();
    if (waitingFor_) {
        const LineOutcome o = lines_.Poll();
        if (o.state == LineOutcome::State::Waiting) return;
        // The next lines count from the wait's end: if it ends at 12.5, a line at time 2 is due at
        // 14.5. This also applies to a failed wait when playing goes on. It falls through to the
        // loop, so a line at time 0 plays in the same frame.
        base_ = lastPlayed_ = now;
        Played(*waitingFor_, o);
        waitingFor_ = nullptr;
        if (done_) return;
    }
    // Plays every line that is due in this frame, not just one, so lines of equal time happen
    // together. The allowance absorbs rounding in the sum.
    while (next_ < inputs_.size() && base_ + inputs_[next_].time <= now + 1e-9) {
        const ScriptInput& in = inputs_[next_++];
        const LineOutcome o = lines_.Start(in, "line " + std::to_string(in.line));
        lastPlayed_ = now;
        if (o.state == LineOutcome::State::Waiting) {
            // Points into inputs_, which therefore must not be changed while a wait runs. `next_`
            // is already past the wait, so it is not started again.
            waitingFor_ = &in;
            return;
        }
        // A wait that held at once never reaches the polling branch above, so the base is moved
        // here.
        if (in.action == "wait") base_ = now;
        Played(in, o);
        // Comes after Played so that the "quit" line is counted in the summary. If a failure has
        // already ended the session, this does nothing.
        if (lines_.quit()) End();
        if (done_) return;
    }
    // The two seconds run from the last line played or the end of the last wait, and a running
    // wait returns earlier, so it cannot be cut short here. An empty script ends once the clock
    // reaches 2.
    if (next_ >= inputs_.size() && now >= lastPlayed_ + 2) End();
}

// Meaningful only after a failure, since the recorded first line is empty until then.
std::string ScriptPlayer::FailureLine() const {
    return std::to_string(failed_) + (failed_ == 1 ? " line" : " lines") + " failed, the first: " + firstFailure_;
}

}  // namespace app
