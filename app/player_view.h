#pragma once
// The game as a player at the screen meets it, for the players that are programs (an input
// script, a remote driver): the buttons a person could press now, a tap on one, and the player's
// situation (where they are, what they aim for, cash, the run).
#include <optional>
#include <string>
#include <vector>

#include "app/transcript.h"

namespace engine {
class GameObject;
}

namespace app {

// The buttons a person could press now, each name once, in scene order: shown, enabled and
// interactable, not scaled to nothing, not under the dimming backdrop of a page in front of them,
// and not on the result page while a replay plays in its place.
std::vector<std::string> PressableButtons();
// The first such button of that name, or null.
engine::GameObject* PressableButton(const std::string& name);
// Why the button NAME cannot be pressed now, or nothing when it can.
std::optional<std::string> WhyNotPressable(const std::string& name);
// Taps it when a person could; otherwise why not.
std::optional<std::string> PressAsAPerson(const std::string& name);

// A number with `decimals` decimals; names joined by commas ("nothing" for none).
std::string Fixed(double v, int decimals = 1);
std::string Joined(const std::vector<std::string>& names);
// A direction in whole degrees of the compass, 0 to 359 (359.6 is 0, -90 is 270).
int CompassDegrees(float degrees);

// The player's situation: what a script's "status" prints (text and fields).
struct PlayerStatus {
    std::string text;
    Fields fields;
};
PlayerStatus CurrentStatus();

// The vehicle being driven, "" on foot or with no player.
std::string DrivenVehicleName();
// Whether a vehicle object is the vehicle NAME (a bay's vehicle is driven as "Drivable NAME").
bool IsVehicle(const std::string& object, const std::string& vehicle);
// The vehicle most nearly ahead of the player on foot (within `degrees` of the heading): a parked
// one, or the one the player got out of; "" when none.
std::string FacedVehicle(float degrees);

}  // namespace app
