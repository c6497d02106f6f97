/*
 * Reads the loaded scene as a player would meet it and answers in names, reasons and a status,
 * keeping nothing between calls. The button queries share one path: Look walks the active objects
 * in drawing order into a Screen, and CoveredOrGone then rejects what a person could not see to
 * tap. The vehicle and target answers rest on AimAt, which measures from the player's body and
 * heading. Driven and LeftStanding decide whose body that is: an active "Character" means on foot,
 * otherwise the camera rig's car counts.
 */
#include "app/player_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "level/replay_rig.h"
#include "level/triggers.h"
#include "menus/vehicle_gate.h"
#include "platform/camera_rig.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "runtime/world.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;

namespace app {
namespace {

// The size test has to come first: with a shorter `s` the unsigned subtraction would wrap round
// and substr would throw.
bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// An object counts as within itself, and a null `t` is within nothing.
bool Within(const Transform* t, const Transform* root) {
    for (; t; t = t->parent())
        if (t == root) return true;
    return false;
}

// Scaled to nothing on the way up to the canvas (a page that pops in or vanishes by scale).
bool ScaledAway(const Transform* t) {
    // Each level is tested by itself, not the product: one ancestor at 0.005 hides the object,
    // while 0.05 inside 0.05 does not, though together they make 0.0025. Either axis is enough; z
    // plays no part.
    for (; t; t = t->parent()) {
        const Vector3 s = t->localScale();
        if (std::fabs(s.x) < 0.01f || std::fabs(s.y) < 0.01f) return true;
    }
    return false;
}

// The objects that could take a tap and the pages' backdrops, with their places in drawing order.
struct Screen {
    std::vector<GameObject*> buttons;
    std::vector<std::pair<std::size_t, GameObject*>> backdrops;  // position in scene order, object
    // Runs parallel to `buttons`: entry i is the place of button i, in the same count the
    // backdrops use, so the two can be compared. Whatever adds to one vector must add to the
    // other.
    std::vector<std::size_t> buttonOrder;
};

// In drawing order: each root in the order made, its children depth first (later is on top).
void Walk(GameObject* o, Screen& s, std::size_t& at) {
    // An inactive object ends its whole branch and takes no number, so places count active objects
    // only.
    if (!o->activeInHierarchy()) return;
    // The place is taken before the children are walked, so a parent always comes before what it
    // holds: a page at 4 can have its backdrop at 5 and its button at 6.
    const std::size_t here = at++;
    if (EndsWith(o->name(), "Backdrop") && !ScaledAway(o->transform())) s.backdrops.emplace_back(here, o);
    if (auto* b = o->GetComponent<engine::Button>(); b && b->enabled() && b->interactable) {
        s.buttons.push_back(o);
        s.buttonOrder.push_back(here);
    }
    for (Transform* child : o->transform()->children()) Walk(child->gameObject(), s, at);
}

// Without a current world the Screen stays empty, and so no button is pressable. Walks start only
// at objects without a parent, since Walk reaches the others through them; starting at every
// object would list children again.
Screen Look() {
    Screen s;
    engine::World* world = engine::World::Current();
    if (!world) return s;
    std::size_t at = 0;
    for (GameObject* o : world->AllObjects())
        if (!o->transform()->parent()) Walk(o, s, at);
    return s;
}

// `index` picks from both `buttons` and `buttonOrder` of the same Screen.
bool CoveredOrGone(const Screen& s, std::size_t index) {
    GameObject* button = s.buttons[index];
    if (ScaledAway(button->transform())) return true;
    // A page's backdrop dims everything drawn before it, except its own page.
    for (const auto& [at, backdrop] : s.backdrops) {
        // Something drawn earlier cannot cover the button: for a button at 6, a backdrop at 5 is
        // skipped and one at 9 goes on to the page test.
        if (at < s.buttonOrder[index]) continue;
        const Transform* page = backdrop->transform()->parent();
        // The backdrop's parent is taken as its page, and buttons anywhere under that page are
        // spared. A backdrop with no parent has no page to spare, so it covers every button drawn
        // before it.
        if (!page || !Within(button->transform(), page)) return true;
    }
    // While a replay plays, its result page waits out of sight.
    if (showReplay::obj && showReplay::obj->isReplaying() && showReplay::obj->LCPage &&
        Within(button->transform(), showReplay::obj->LCPage->transform()))
        return true;
    return false;
}

// The character test comes before the rig, because the rig can still hold the car after the player
// has got out. LeftStanding asks the opposite about the character, so in one state of the scene at
// most one of the two gives a vehicle.
engine::VehicleController* Driven() {
    GameObject* character = GameObject::Find("Character");
    if (character && character->activeInHierarchy()) return nullptr;  // out of the vehicle
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}

// The first object of that name that is active in the hierarchy (Find's own rule).
GameObject* ShownNamed(const std::string& name) { return GameObject::Find(name); }

// The vehicle the player got out of, left standing: facing it, the enter/exit key gets in again.
GameObject* LeftStanding() {
    GameObject* character = GameObject::Find("Character");
    if (!character || !character->activeInHierarchy() || !engine::CameraRig::Instance) return nullptr;
    engine::VehicleController* car = engine::CameraRig::Instance->playerCar.get();
    return car && car->gameObject()->activeInHierarchy() ? car->gameObject() : nullptr;
}

// The parking bays' vehicles are C1 to C36.
std::string ParkedName(int i) {
    std::string id = "C";
    id += std::to_string(i);
    return id;
}

struct Aim {
    float distance = 0;  // on the ground, metres
    float turn = 0;      // degrees from the heading, positive to the right
};

Aim AimAt(const Vector3& from, float heading, const Vector3& to) {
    const Vector3 d = to - from;
    Aim a;
    a.distance = Vector3{d.x, 0, d.z}.magnitude();
    a.turn = engine::Mathf::DeltaAngle(heading, std::atan2(d.x, d.z) * engine::Mathf::Rad2Deg);
    return a;
}

// The side is read from the sign, the size from the rounded absolute turn: -12.6 becomes "13 deg
// to the left", and anything under half a degree becomes "dead ahead".
std::string Describe(const std::string& name, const Aim& a) {
    const int degrees = static_cast<int>(std::lround(std::fabs(a.turn)));
    return name + " " + Fixed(a.distance) + " m away, " +
           (degrees == 0 ? std::string("dead ahead")
                         : std::to_string(degrees) + " deg to the " + (a.turn > 0 ? "right" : "left"));
}

// The level's places and things a player aims for.
constexpr const char* kTargets[] = {"StartLine",  "Kicker",    "LandingRamp", "CityRamp",
                                    "GapFallOut", "TaskStart", "ThiefCar",    "Thief"};

// The first match wins, so the order is the rule: an end page outranks a timer still on show, and
// "not started" is reached only when no page, timer, briefing or stunt says otherwise.
std::string RunState() {
    if (ShownNamed("ResultPage")) return "ended: result page";
    if (ShownNamed("FailPage")) return "ended: failed";
    if (ShownNamed("TaskTimer")) return "mission under way, " + engine::UI::TextOf("TimerText") + " left";
    if (ShownNamed("TaskBriefing")) return "mission briefing";
    if (EnterStartStunts::startedstunts.get()) return "stunt under way";
    if (ShownNamed("StartLine") || ShownNamed("TaskStart")) return "not started";
    return "none";
}

}  // namespace

// The cover test precedes the duplicate test, so a hidden button does not use up its name when a
// visible one shares it.
std::vector<std::string> PressableButtons() {
    const Screen s = Look();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < s.buttons.size(); ++i) {
        if (CoveredOrGone(s, i)) continue;
        const std::string& n = s.buttons[i]->name();
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    return names;
}

// A covered button of this name does not end the search; a later one that can be reached is
// returned.
GameObject* PressableButton(const std::string& name) {
    const Screen s = Look();
    for (std::size_t i = 0; i < s.buttons.size(); ++i)
        if (s.buttons[i]->name() == name && !CoveredOrGone(s, i)) return s.buttons[i];
    return nullptr;
}

// snprintf keeps within the buffer by cutting the text at 31 characters.
std::string Fixed(double v, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

// fmod first brings any finite angle under one turn so that lround's result fits a long. The
// second reduction follows the rounding, which can itself reach 360, and lifts negatives: -365
// goes to -5, then 355. NaN and infinities give 0.
int CompassDegrees(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    const long whole = std::lround(std::fmod(static_cast<double>(degrees), 360.0));
    return static_cast<int>(((whole % 360) + 360) % 360);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "nothing" : out;
}

// Looks at all objects of the name, inactive ones too, and gives the reason from the one that came
// furthest: absent, not shown, no button, then disabled.
std::optional<std::string> WhyNotPressable(const std::string& name) {
    if (PressableButton(name)) return std::nullopt;
    const auto all = GameObject::FindAllByName(name);
    if (all.empty()) return "there is no " + name + " in this scene";
    bool shown = false, button = false;
    for (GameObject* o : all) {
        if (!o->activeInHierarchy()) continue;
        shown = true;
        if (auto* b = o->GetComponent<engine::Button>()) {
            button = true;
            // PressableButton has already failed, so a button that is active, enabled and
            // interactable here was turned down by CoveredOrGone.
            if (b->enabled() && b->interactable) return name + " is out of sight (scaled away or behind a page in front)";
        }
    }
    if (!shown) return name + " is not shown";
    if (!button) return name + " is not a button";
    return name + " cannot be pressed now";
}

// An empty result means the tap was taken. The component needs no null test, because Walk lists
// only objects that have a Button.
std::optional<std::string> PressAsAPerson(const std::string& name) {
    GameObject* o = PressableButton(name);
    if (!o) return WhyNotPressable(name);
    if (!o->GetComponent<engine::Button>()->Press()) return name + " did not take the tap";
    return std::nullopt;
}

std::string DrivenVehicleName() {
    engine::VehicleController* car = Driven();
    return car ? car->gameObject()->name() : std::string();
}

// The space required before the suffix keeps "XC1" from passing as "C1", while "Drivable C1" has
// one at index 8 and matches. The strict size test keeps that index from going below zero.
bool IsVehicle(const std::string& object, const std::string& vehicle) {
    // The bay's vehicle is driven as "Drivable NAME".
    return object == vehicle ||
           (object.size() > vehicle.size() && object.compare(object.size() - vehicle.size(), vehicle.size(), vehicle) == 0 &&
            object[object.size() - vehicle.size() - 1] == ' ');
}

std::string FacedVehicle(float degrees) {
    GameObject* character = ShownNamed("Character");
    if (!character || Driven()) return {};
    const Vector3 at = character->transform()->position();
    const float heading = character->transform()->eulerAngles().y;
    std::string best;
    // Serves as both the limit and the best turn so far. From 45, a vehicle at 30 lowers it to 30,
    // one at -20 takes over, and one at 25 is then refused. Distance is not weighed, and on a tie
    // the later one wins.
    float bestTurn = degrees;
    auto consider = [&](const std::string& id, const GameObject& vehicle) {
        const Aim a = AimAt(at, heading, vehicle.transform()->position());
        if (std::fabs(a.turn) <= bestTurn) best = id, bestTurn = std::fabs(a.turn);
    };
    for (int i = 1; i <= 36; ++i) {
        const std::string id = ParkedName(i);
        if (GameObject* parked = ShownNamed(id)) consider(id, *parked);
    }
    if (GameObject* own = LeftStanding()) consider(own->name(), *own);
    return best;
}

// Builds the sentence and the fields side by side from the same values, so a change to one usually
// needs the other. With no body, place, vehicles and targets are left out, but scene, cash, run
// and buttons are still given.
PlayerStatus CurrentStatus() {
    PlayerStatus status;
    Fields& f = status.fields;
    const GameObject* body = nullptr;
    float speed = 0;  // m/s
    std::string mode;
    if (engine::VehicleController* car = Driven()) {
        body = car->gameObject();
        // The controller's speed is in km/h: 72 becomes 20 m/s, and the text multiplies it back
        // for its km/h figure.
        speed = car->speed() / 3.6f;
        mode = "driving " + car->gameObject()->name();
    } else if (GameObject* character = ShownNamed("Character")) {
        body = character;
        if (auto* rb = character->GetComponent<engine::Rigidbody>()) {
            const Vector3 v = rb->velocity();
            // Only ground speed counts, so a straight fall reads as 0. Without a Rigidbody the
            // speed stays 0 too.
            speed = Vector3{v.x, 0, v.z}.magnitude();
        }
        mode = "on foot";
    }
    f.emplace_back("scene", engine::SceneManager::GetActiveScene().name);
    if (!body) {
        status.text = "no player in this scene";
        f.emplace_back("mode", "none");
    } else {
        const Vector3 at = body->transform()->position();
        const float heading = body->transform()->eulerAngles().y;
        status.text = mode + " at (" + Fixed(at.x) + ", " + Fixed(at.y) + ", " + Fixed(at.z) + ") heading " +
                      std::to_string(CompassDegrees(heading)) + " deg, speed " + Fixed(speed) + " m/s (" + Fixed(speed * 3.6, 0) +
                      " km/h)";
        f.emplace_back("mode", mode);
        f.emplace_back("x", static_cast<double>(at.x));
        f.emplace_back("y", static_cast<double>(at.y));
        f.emplace_back("z", static_cast<double>(at.z));
        // This is the rounded heading, as in the text; the turns below are measured from the exact
        // one.
        f.emplace_back("heading", static_cast<double>(CompassDegrees(heading)));
        f.emplace_back("speed", static_cast<double>(speed));
        // The parked vehicles: the one most nearly ahead (within 45 degrees), else the nearest.
        std::string ahead, nearest;
        Aim aheadAim, nearestAim;
        // Keeps two winners in one pass. With C2 4 m away at 80 degrees and C5 12 m away at 10, C2
        // is nearest and C5 is ahead, and C5 gets reported. Strict comparisons leave a tie with
        // the earlier one, unlike in FacedVehicle.
        auto consider = [&](const std::string& id, const GameObject& vehicle) {
            const Aim a = AimAt(at, heading, vehicle.transform()->position());
            if (nearest.empty() || a.distance < nearestAim.distance) nearest = id, nearestAim = a;
            if (std::fabs(a.turn) <= 45 && (ahead.empty() || std::fabs(a.turn) < std::fabs(aheadAim.turn)))
                ahead = id, aheadAim = a;
        };
        for (int i = 1; i <= 36; ++i) {
            const std::string id = ParkedName(i);
            GameObject* parked = ShownNamed(id);
            // The body is skipped because a driven vehicle would otherwise find itself at distance
            // 0.
            if (parked && parked != body) consider(id, *parked);
        }
        // On foot beside the vehicle just left: it counts among them, and is said to be the player's.
        GameObject* own = LeftStanding();
        if (own) consider(own->name(), *own);
        const auto described = [&](const std::string& id, const Aim& a) {
            return Describe(id, a) + (own && id == own->name() ? " (left standing: the enter/exit key gets in)" : "");
        };
        // The key tells the cases apart: "vehicle" for one ahead, "nearest" when none is within 45
        // degrees. "distance" and "turn" belong to whichever was written, and with no vehicles all
        // of them are missing.
        if (!ahead.empty()) {
            status.text += "; faces " + described(ahead, aheadAim);
            f.emplace_back("vehicle", ahead);
            f.emplace_back("distance", static_cast<double>(aheadAim.distance));
            f.emplace_back("turn", static_cast<double>(aheadAim.turn));
        } else if (!nearest.empty()) {
            status.text += "; faces no vehicle; nearest " + described(nearest, nearestAim);
            f.emplace_back("nearest", nearest);
            f.emplace_back("distance", static_cast<double>(nearestAim.distance));
            f.emplace_back("turn", static_cast<double>(nearestAim.turn));
        }
        // What the game itself offers the player on foot: the vehicle its gate faces (the one the
        // drive button or the lock panel is for), which the nearest-ahead guess above may not be.
        if (mode == "on foot" && !PurchaseChecr::vname.get().empty()) {
            const std::string& gate = PurchaseChecr::vname.get();
            status.text +=
                "; the game offers " + gate + (ShownNamed("DriveButton") ? " to drive (DriveButton)" : " behind its lock panel");
            f.emplace_back("gate", gate);
        }
        // What the level has to aim for.
        std::string targets;
        // Targets come in the table's order, not by distance, and each one found adds two keys,
        // such as "Kicker.distance" and "Kicker.turn".
        for (const char* name : kTargets) {
            GameObject* target = ShownNamed(name);
            if (!target) continue;
            const Aim a = AimAt(at, heading, target->transform()->position());
            targets += (targets.empty() ? "" : ", ") + Describe(name, a);
            f.emplace_back(std::string(name) + ".distance", static_cast<double>(a.distance));
            f.emplace_back(std::string(name) + ".turn", static_cast<double>(a.turn));
        }
        if (!targets.empty()) status.text += "; " + targets;
    }
    const int cash = GameManager::GetAvailableCash();
    const std::string run = RunState();
    status.text += "; cash " + std::to_string(cash) + "; run: " + run;
    f.emplace_back("cash", std::int64_t{cash});
    f.emplace_back("run", run);
    // Gathered once, so the text and the field name the same buttons.
    const std::vector<std::string> buttons = PressableButtons();
    status.text += "; can press: " + Joined(buttons);
    f.emplace_back("buttons", Joined(buttons));
    return status;
}

}  // namespace app
