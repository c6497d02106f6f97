#include "progress/game_manager.h"

#include <algorithm>
#include <limits>

#include "platform/prefs.h"
#include "progress/pref_arrays.h"
#include "progress/pref_keys.h"

using engine::PlayerPrefs;

engine::RunStatic<std::string> GameManager::SelectedVehicle{std::string()};
engine::RunStatic<bool> GameManager::replay{false};

namespace {

constexpr int kNoSlot = -1;

int FindSlot(std::string_view name) {
    for (std::size_t i = 0; i < GameManager::SlotCount; ++i)
        if (GameManager::DefinedNames[i] == name) return static_cast<int>(i);
    return kNoSlot;
}

// A balance or counter pinned at the ends of the 32-bit range instead of wrapping round to the
// other sign.
std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The stored counters, always one per slot. A stored array that is corrupt or short leaves
// slots without a counter; those read as the table's starting value, so that the next write
// stores a complete array and keeps every counter that could be read. Entries past the last
// slot belong to no vehicle and are not kept.
std::vector<std::int32_t> ReadVideoCounts() {
    if (!PlayerPrefs::HasKey(PrefKeys::VideoUnlockers)) SetIntArray(PrefKeys::VideoUnlockers, GameManager::VideoUnlocks);
    std::vector<std::int32_t> counts = GetIntArray(PrefKeys::VideoUnlockers);
    std::size_t readable = std::min(counts.size(), GameManager::SlotCount);
    counts.resize(GameManager::SlotCount);
    for (std::size_t i = readable; i < GameManager::SlotCount; ++i) counts[i] = GameManager::VideoUnlocks[i];
    return counts;
}

}  // namespace

std::int32_t GameManager::GetAvailableCash() { return PlayerPrefs::GetInt(PrefKeys::GorvexVuzeAvailCash, 0); }

void GameManager::AddCash(std::int32_t csh) {
    PlayerPrefs::SetInt(PrefKeys::GorvexVuzeAvailCash, Clamp32(std::int64_t{GetAvailableCash()} + csh));
}

void GameManager::DeductCash(std::int32_t amount) {
    std::int32_t balance = GetAvailableCash();
    if (balance >= amount) balance = Clamp32(std::int64_t{balance} - amount);
    PlayerPrefs::SetInt(PrefKeys::GorvexVuzeAvailCash, balance);
}

std::int32_t GameManager::GetCost(std::string_view vname) {
    int slot = FindSlot(vname);
    return slot == kNoSlot ? -1 : LockCosts[static_cast<std::size_t>(slot)];
}

std::vector<std::string> GameManager::GetVlocks() { return GetStringArray(PrefKeys::GorvexRamVLocks, "", SlotCount); }

std::int32_t GameManager::GetVideoCount(std::string_view vname) {
    std::vector<std::int32_t> counts = ReadVideoCounts();
    int slot = FindSlot(vname);
    return slot == kNoSlot ? 0 : counts[static_cast<std::size_t>(slot)];
}

void GameManager::DecVideoCount(std::string_view vname) {
    std::vector<std::int32_t> counts = ReadVideoCounts();
    if (int slot = FindSlot(vname); slot != kNoSlot) {
        auto& c = counts[static_cast<std::size_t>(slot)];
        c = Clamp32(std::int64_t{c} - 1);
    }
    SetIntArray(PrefKeys::VideoUnlockers, counts);
}

bool GameManager::IsVUnLocked(std::string_view vname) {
    std::vector<std::string> unlocked = GetVlocks();
    if (std::find(unlocked.begin(), unlocked.end(), vname) != unlocked.end()) return true;
    if (vname == DefinedNames[0] || vname == DefinedNames[11] || vname == DefinedNames[1] || vname == DefinedNames[4])
        return true;
    return GetVideoCount(vname) <= 0;
}

void GameManager::UnLockVehicle(std::string_view vehiclename) {
    bool unlocked = IsVUnLocked(vehiclename);
    std::vector<std::string> list = GetVlocks();
    // A stored list that could not be read comes back empty, and would then refuse every
    // vehicle paid for from now on. Giving it back its empty entries lets the purchase land;
    // the text it replaces held no name that could be read.
    const bool repaired = list.size() < SlotCount;
    if (repaired) list.resize(SlotCount);
    if (!unlocked) {
        auto empty = std::find(list.begin(), list.end(), std::string());
        if (empty != list.end()) *empty = std::string(vehiclename);
    }
    // Every write reaches the disk; a stored list that is already as it should be is left
    // alone (the store grants unlock-all again at every start).
    if (!unlocked || repaired || !PlayerPrefs::HasKey(PrefKeys::GorvexRamVLocks))
        SetStringArray(PrefKeys::GorvexRamVLocks, std::span<const std::string>(list));
}

void GameManager::UnlockAllVehicles() {
    for (std::string_view name : DefinedNames) UnLockVehicle(name);
    PlayerPrefs::SetInt(PrefKeys::SharedFB, 1);
    PlayerPrefs::SetInt(PrefKeys::SharedTwitter, 1);
    PlayerPrefs::SetInt(PrefKeys::FollowInsta, 1);
    PlayerPrefs::SetInt(PrefKeys::SubYoutube, 1);
}
