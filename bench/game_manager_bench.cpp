#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/prefs.h"
#include "progress/game_manager.h"
#include "progress/pref_arrays.h"
#include "progress/pref_keys.h"
#include "runtime/sqlite_prefs.h"
#include "temp_store.h"

namespace {

using testing_support::TempStore;

// Nothing stored yet but the video counters (created by the first query); "C3" is locked, so
// every rule is evaluated.
void BM_IsVUnLocked_FreshInstall(benchmark::State& state) {
    TempStore store;
    GameManager::IsVUnLocked("C3");
    for (auto _ : state) benchmark::DoNotOptimize(GameManager::IsVUnLocked("C3"));
}
BENCHMARK(BM_IsVUnLocked_FreshInstall);

// After unlock-all: 29 names stored, "C35" is the last of them.
void BM_IsVUnLocked_UnlockedAll(benchmark::State& state) {
    TempStore store;
    GameManager::UnlockAllVehicles();
    for (auto _ : state) benchmark::DoNotOptimize(GameManager::IsVUnLocked("C35"));
}
BENCHMARK(BM_IsVUnLocked_UnlockedAll);

// All 50 entries filled and the name in none of them: the whole list is read and scanned, then
// the counters are read.
void BM_IsVUnLocked_FullList(benchmark::State& state) {
    TempStore store;
    std::vector<std::string> full;
    for (int i = 0; i < 50; ++i) full.push_back(std::to_string(100 + i).insert(0, 1, 'V'));
    SetStringArray(PrefKeys::GorvexRamVLocks, full);
    for (auto _ : state) benchmark::DoNotOptimize(GameManager::IsVUnLocked("C4"));
}
BENCHMARK(BM_IsVUnLocked_FullList);

}  // namespace
