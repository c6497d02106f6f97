#include "app/script_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/camera_rig.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"

using engine::KeyCode;

namespace app {
namespace {

// In the order of engine::KeyCode.
constexpr std::array<const char*, static_cast<std::size_t>(KeyCode::Count)> kKeyNames = {
    "None", "Escape", "Space", "Return", "Backspace", "Delete", "Tab", "LeftShift", "RightShift", "LeftControl",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4", "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Mouse0", "Mouse1",
};

bool Number(const std::string& s, double& out) {
    if (s.empty()) return false;
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    in >> out;
    return !in.fail() && in.eof() && std::isfinite(out);
}

bool InRange(const std::string& s, double lo, double hi) {
    double v = 0;
    return Number(s, v) && v >= lo && v <= hi;
}

bool IsAxis(const std::string& s) { return s == "Horizontal" || s == "Vertical"; }

// Checks one input's arguments; the reason when they do not fit.
std::string Check(const ScriptInput& in) {
    const auto& a = in.args;
    const std::string& act = in.action;
    if (act == "press") return a.size() == 1 ? "" : "press needs a button name";
    if (act == "tap" || act == "hold" || act == "release")
        return a.size() == 1 && KeyByName(a[0]) ? "" : act + " needs a key name";
    if (act == "axis")
        return a.size() == 2 && IsAxis(a[0]) && InRange(a[1], -1, 1) ? "" : "axis needs Horizontal or Vertical and a value in [-1, 1]";
    if (act == "clear") return a.size() == 1 && IsAxis(a[0]) ? "" : "clear needs Horizontal or Vertical";
    if (act == "pointer") {
        double x = 0, y = 0;
        return a.size() == 2 && Number(a[0], x) && Number(a[1], y) ? "" : "pointer needs two numbers";
    }
    if (act == "drive")
        return a.size() == 3 && InRange(a[0], -1, 1) && InRange(a[1], 0, 1) && InRange(a[2], -1, 1)
                   ? ""
                   : "drive needs THROTTLE in [-1, 1], BRAKE in [0, 1] and STEER in [-1, 1]";
    if (act == "undrive" || act == "quit") return a.empty() ? "" : act + " takes no arguments";
    if (act == "say") return "";
    return "unknown action \"" + act + "\"";
}

engine::VehicleController* DrivenVehicle() {
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}

}  // namespace

std::optional<KeyCode> KeyByName(const std::string& name) {
    for (std::size_t i = 1; i < kKeyNames.size(); ++i)
        if (name == kKeyNames[i]) return static_cast<KeyCode>(i);
    return std::nullopt;
}

std::optional<ScriptPlayer> ScriptPlayer::Parse(const std::string& text, std::string* error) {
    std::vector<ScriptInput> inputs;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        ScriptInput in;
        in.line = number;
        if (!Number(first, in.time) || in.time < 0) return fail("\"" + first + "\" is not a time in seconds");
        if (!(words >> in.action)) return fail("no action after the time");
        if (in.action == "say") {
            std::string rest;
            std::getline(words, rest);
            const std::size_t start = rest.find_first_not_of(' ');
            in.args.push_back(start == std::string::npos ? "" : rest.substr(start));
        } else {
            for (std::string w; words >> w;) in.args.push_back(w);
        }
        if (std::string why = Check(in); !why.empty()) return fail(why);
        inputs.push_back(std::move(in));
    }
    std::stable_sort(inputs.begin(), inputs.end(), [](const ScriptInput& a, const ScriptInput& b) { return a.time < b.time; });
    return ScriptPlayer(std::move(inputs));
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

void ScriptPlayer::BeforeFrame() {
    if (done_) return;
    const double now = engine::Time::unscaledTime();
    while (next_ < inputs_.size() && inputs_[next_].time <= now + 1e-9) {
        Apply(inputs_[next_++]);
        if (done_) return;
    }
    const double last = inputs_.empty() ? 0 : inputs_.back().time;
    if (next_ >= inputs_.size() && now >= last + 2) done_ = true;
}

void ScriptPlayer::Apply(const ScriptInput& in) {
    using engine::InputInjector;
    const auto& a = in.args;
    auto say = [this](const std::string& text) {
        if (screen_) screen_->Say(text);
    };
    auto number = [](const std::string& s) {
        double v = 0;
        Number(s, v);
        return static_cast<float>(v);
    };
    if (in.action == "press") {
        if (!engine::UI::PressButton(a[0])) say("script: " + a[0] + " could not be pressed (line " + std::to_string(in.line) + ")");
        else say("tap " + a[0]);
    } else if (in.action == "tap") {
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
    } else if (in.action == "drive") {
        if (auto* car = DrivenVehicle()) car->SetAutopilot(number(a[0]), number(a[1]), number(a[2]));
        else say("script: no vehicle to drive (line " + std::to_string(in.line) + ")");
    } else if (in.action == "undrive") {
        if (auto* car = DrivenVehicle()) car->ClearAutopilot();
    } else if (in.action == "say") {
        say(a[0]);
    } else if (in.action == "quit") {
        done_ = true;
    }
}

}  // namespace app
