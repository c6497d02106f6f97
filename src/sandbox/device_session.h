#pragma once
// The device around one session of the game: the date and time its clock shows at launch, and
// the player leaving the game for a store page the game opens (the app goes to the background,
// and comes back to the foreground a while later, as when the player returns without updating).
//
// Profile members, both optional:
//   "clock": "2026-06-01 09:00:00"     the device clock at launch (local); absent: the caller's
//                                      choice (the program uses the machine's local time)
//   "storePage": { "leave": true, "returnAfter": 2 }
//                                      on opening a "market:" address the game is paused, and
//                                      resumed after returnAfter seconds (0 to 600) of play time
#include <optional>
#include <string>

#include "platform/datetime.h"
#include "platform/json.h"

namespace sandbox {

struct StorePageBehaviour {
    bool leave = true;
    double returnAfter = 2;
};

// Nothing for an absent member (`field` keeps its value); false with the reason for a bad one.
bool ReadProfileClock(const engine::JsonValue* value, std::optional<engine::DateTime>& field, std::string* error);
bool ReadStorePage(const engine::JsonValue* value, StorePageBehaviour& field, std::string* error);

// From now on every store page the game opens sends it to the background and back (replacing any
// behaviour installed before); Uninstall stops that.
void InstallStorePageVisits(const StorePageBehaviour& behaviour);
void UninstallStorePageVisits();

}  // namespace sandbox
