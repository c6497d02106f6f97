#include "app/script_player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/camera_rig.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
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
    if (act == "say") return "";
    return "unknown action \"" + act + "\"";
}

engine::VehicleController* DrivenVehicle() {
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}

std::string Fixed(double v, int decimals = 1) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "nothing" : out;
}

// Shown, pressable buttons, each name once, in scene order.
std::vector<std::string> Pressable() {
    std::vector<std::string> names;
    for (std::string& n : engine::UI::ShownButtons())
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
    return names;
}

}  // namespace

std::string ScriptHelp() {
    return "  press NAME                   tap the shown button NAME (e.g. PlayButton, DriveButton)\n"
           "  tap KEY | hold KEY | release KEY   a key for one frame / down until released\n"
           "  axis Horizontal|Vertical V   walking: Vertical 1 walks forward, -1 back; Horizontal\n"
           "                               turns (1: right at 120 degrees a second); V in [-1, 1]\n"
           "  clear Horizontal|Vertical    the axis follows the keys again\n"
           "  pointer X Y                  the pointer moves to screen point X Y (1280 x 720)\n"
           "  drive THROTTLE BRAKE STEER   the driven vehicle's pedals and wheel, held until changed:\n"
           "                               THROTTLE in [-1, 1], BRAKE in [0, 1], STEER in [-1, 1]\n"
           "  undrive                      the pedals and wheel let go\n"
           "  status                       print position, heading, speed, the vehicle ahead and its\n"
           "                               distance, and the buttons that can be pressed now\n"
           "  say TEXT                     print TEXT in the transcript\n"
           "  background | foreground      the app goes to the background (paused, focus lost) / comes back\n"
           "  quit                         end the session\n"
           "  keys: Escape Space Return Backspace Delete Tab LeftShift RightShift LeftControl UpArrow\n"
           "        DownArrow LeftArrow RightArrow A..Z Alpha0..Alpha9 F1..F12 Mouse0 Mouse1\n";
}

std::optional<std::string> WhyNotPressable(const std::string& name) {
    const auto all = engine::GameObject::FindAllByName(name);
    if (all.empty()) return "there is no " + name + " in this scene";
    bool shown = false, button = false;
    for (engine::GameObject* o : all) {
        if (!o->activeInHierarchy()) continue;
        shown = true;
        if (auto* b = o->GetComponent<engine::Button>()) {
            button = true;
            if (b->enabled() && b->interactable) return std::nullopt;
        }
    }
    if (!shown) return name + " is not shown";
    if (!button) return name + " is not a button";
    return name + " cannot be pressed now";
}

PlayerStatus CurrentStatus() {
    PlayerStatus status;
    Fields& f = status.fields;
    const engine::GameObject* body = nullptr;
    float speed = 0;  // m/s
    std::string mode;
    if (engine::VehicleController* car = DrivenVehicle()) {
        body = car->gameObject();
        speed = car->speed() / 3.6f;
        mode = "driving " + car->gameObject()->name();
    } else if (engine::GameObject* character = engine::GameObject::Find("Character")) {
        body = character;
        if (auto* rb = character->GetComponent<engine::Rigidbody>()) {
            const engine::Vector3 v = rb->velocity();
            speed = engine::Vector3{v.x, 0, v.z}.magnitude();
        }
        mode = "on foot";
    }
    if (!body) {
        status.text = "no player in this scene";
        f.emplace_back("mode", "none");
    } else {
        const engine::Vector3 at = body->transform()->position();
        const float heading = engine::Mathf::Repeat(body->transform()->eulerAngles().y, 360.0f);
        status.text = mode + " at (" + Fixed(at.x) + ", " + Fixed(at.y) + ", " + Fixed(at.z) + ") heading " + Fixed(heading, 0) +
                      " deg, speed " + Fixed(speed) + " m/s (" + Fixed(speed * 3.6, 0) + " km/h)";
        f.emplace_back("mode", mode);
        f.emplace_back("x", static_cast<double>(at.x));
        f.emplace_back("y", static_cast<double>(at.y));
        f.emplace_back("z", static_cast<double>(at.z));
        f.emplace_back("heading", static_cast<double>(heading));
        f.emplace_back("speed", static_cast<double>(speed));
        // The parked vehicles: the one most nearly ahead (within 45 degrees), else the nearest.
        const engine::GameObject* ahead = nullptr;
        const engine::GameObject* nearest = nullptr;
        float aheadTurn = 0, aheadDistance = 0, nearestTurn = 0, nearestDistance = 0;
        for (int i = 1; i <= 36; ++i) {
            engine::GameObject* parked = engine::GameObject::Find("C" + std::to_string(i));
            if (!parked || parked == body) continue;
            const engine::Vector3 to = parked->transform()->position() - at;
            const float distance = engine::Vector3{to.x, 0, to.z}.magnitude();
            const float bearing = std::atan2(to.x, to.z) * engine::Mathf::Rad2Deg;
            const float turn = engine::Mathf::DeltaAngle(heading, bearing);
            if (!nearest || distance < nearestDistance) nearest = parked, nearestDistance = distance, nearestTurn = turn;
            if (std::fabs(turn) <= 45 && (!ahead || std::fabs(turn) < std::fabs(aheadTurn)))
                ahead = parked, aheadDistance = distance, aheadTurn = turn;
        }
        auto describe = [](const engine::GameObject* v, float distance, float turn) {
            const int degrees = static_cast<int>(std::lround(std::fabs(turn)));
            return v->name() + " " + Fixed(distance) + " m away, " +
                   (degrees == 0 ? std::string("dead ahead")
                                 : std::to_string(degrees) + " deg to the " + (turn > 0 ? "right" : "left"));
        };
        if (ahead) {
            status.text += "; faces " + describe(ahead, aheadDistance, aheadTurn);
            f.emplace_back("vehicle", ahead->name());
            f.emplace_back("distance", static_cast<double>(aheadDistance));
            f.emplace_back("turn", static_cast<double>(aheadTurn));
        } else if (nearest) {
            status.text += "; faces no vehicle; nearest " + describe(nearest, nearestDistance, nearestTurn);
            f.emplace_back("nearest", nearest->name());
            f.emplace_back("distance", static_cast<double>(nearestDistance));
            f.emplace_back("turn", static_cast<double>(nearestTurn));
        }
    }
    const std::vector<std::string> buttons = Pressable();
    status.text += "; can press: " + Joined(buttons);
    f.emplace_back("buttons", Joined(buttons));
    return status;
}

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
    // Every input is echoed; a press with its outcome, "say" and "status" by what they print.
    std::string echo = "line " + std::to_string(in.line) + ": " + in.action;
    for (const std::string& arg : a) echo += " " + arg;
    auto input = [&](const std::string& outcome) {
        if (screen_) screen_->transcript().Input(echo + outcome, {{"line", std::int64_t{in.line}}, {"action", in.action}});
    };
    if (in.action != "press" && in.action != "drive" && in.action != "say" && in.action != "status") input("");
    auto number = [](const std::string& s) {
        double v = 0;
        Number(s, v);
        return static_cast<float>(v);
    };
    if (in.action == "press") {
        if (!engine::UI::PressButton(a[0])) {
            const std::string why = WhyNotPressable(a[0]).value_or(a[0] + " did not take the tap");
            input(" -- cannot: " + why + "; can press: " + Joined(Pressable()));
        } else {
            input("");
        }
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
        if (auto* car = DrivenVehicle()) {
            car->SetAutopilot(number(a[0]), number(a[1]), number(a[2]));
            input("");
        } else {
            input(" -- cannot: no vehicle is being driven (press DriveButton at a vehicle first)");
        }
    } else if (in.action == "undrive") {
        if (auto* car = DrivenVehicle()) car->ClearAutopilot();
    } else if (in.action == "say") {
        say(a[0]);
    } else if (in.action == "status") {
        PlayerStatus status = CurrentStatus();
        if (screen_) screen_->transcript().Status(status.text, std::move(status.fields));
    } else if (in.action == "background" || in.action == "foreground") {
        const bool away = in.action == "background";
        if (engine::World* world = engine::World::Current()) {
            world->SetApplicationFocus(!away);
            world->SetApplicationPaused(away);
        }
    } else if (in.action == "quit") {
        done_ = true;
    }
}

}  // namespace app
