#pragma once
// The economy: cash, vehicle unlocks and the rewarded videos each vehicle still needs, all kept
// in the preference store; plus the vehicle choice carried from one scene to the next.
// Purely static; main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_static.h"

class GameManager {
public:
    static constexpr std::size_t SlotCount = 50;

    // Vehicle table: three parallel 50-slot tables. Slots 34 to 49 carry no name.
    static constexpr std::array<std::string_view, SlotCount> DefinedNames = {
        "C1",  "C2",  "C3",  "C4",  "C5",  "C6",  "C7",  "C8",  "C9",  "C10", "C11", "C12", "C13", "C14", "C15", "C16", "C17",
        "C18", "C19", "C20", "C21", "C22", "C23", "C24", "C25", "C26", "C27", "C28", "C29", "C30", "C31", "C32", "C33", "C35",
        "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    "",    ""};
    static constexpr std::array<std::int32_t, SlotCount> LockCosts = {
        0,      0,      5000,   8000,   0,      7000,  5000,  10000, 5000,  4000,   100000, 0,      50000,
        2000,   40000,  12500,  7000,   0,      35000, 32000, 30000, 23000, 110000, 115000, 120000, 125000,
        130000, 135000, 140000, 145000, 150000, 20000, 25000, 12000, 15000, 15000,  15000,  15000,  15000,
        15000,  10000,  500,    1000,   12000,  15000, 15000, 15000, 15000, 15000,  15000};
    // Only the starting values of the stored counters ("VideoUnlockers").
    static constexpr std::array<std::int32_t, SlotCount> VideoUnlocks = {
        0,  0,  7,  9,  0,  8,  7,  10, 7,  6,  50, 10, 35, 3,  30, 12, 9,  0,  25, 22, 21, 18, 47, 49, 51,
        53, 55, 57, 59, 61, 63, 17, 19, 25, 30, 40, 50, 50, 50, 50, 12, 10, 20, 25, 30, 40, 50, 50, 50, 50};

    // Object name of the vehicle the player last got into; empty at the start of a run.
    static engine::RunStatic<std::string> SelectedVehicle;
    // A game scene that starts with this set (and a selected vehicle) puts the driver in at once.
    static engine::RunStatic<bool> replay;

    static std::int32_t GetAvailableCash();
    static void AddCash(std::int32_t csh);
    // Takes `amount` only when the balance covers it.
    static void DeductCash(std::int32_t amount);
    // -1 for a name outside the table.
    static std::int32_t GetCost(std::string_view vname);
    // The cash-unlocked list: 50 entries, empty ones unused; empty when the stored list is corrupt.
    static std::vector<std::string> GetVlocks();
    // Videos still needed; 0 for a name outside the table.
    static std::int32_t GetVideoCount(std::string_view vname);
    static void DecVideoCount(std::string_view vname);
    static bool IsVUnLocked(std::string_view vname);
    // Records a vehicle unlocked with cash (or by unlock-all) in the first empty entry of the
    // stored list; vehicles that already count as unlocked are not recorded.
    static void UnLockVehicle(std::string_view vehiclename);
    static void UnlockAllVehicles();
};
