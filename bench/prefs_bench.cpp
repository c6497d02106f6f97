/*
 * Times single reads and writes of PlayerPrefs. Each benchmark declares a TempStore before
 * touching the prefs, and the reading ones with a stored key fill it ahead of the timed loop. The
 * writing ones change the value on each pass, so no pass stores what is already there.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/prefs.h"
#include "runtime/sqlite_prefs.h"
#include "temp_store.h"

namespace {

using testing_support::TempStore;

// Each set is a committed, durable write of the file.
void BM_PrefsSetInt(benchmark::State& state) {
    TempStore store;
    if (!store.persistent()) state.SkipWithError("store not persistent");
    std::int32_t v = 0;
    for (auto _ : state) engine::PlayerPrefs::SetInt("GorvexVuzeAvailCash", ++v);
}
BENCHMARK(BM_PrefsSetInt);

void BM_PrefsSetString(benchmark::State& state) {
    TempStore store;
    std::string value = "AwIAAw==|C3C14" + std::string(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        // Flips the first character between A and B, so the value differs from the last write
        // while its length stays 14 characters plus the argument: 14 or 314.
        value[0] = value[0] == 'A' ? 'B' : 'A';
        engine::PlayerPrefs::SetString("GorvexRamVLocks", value);
    }
}
BENCHMARK(BM_PrefsSetString)->Arg(0)->Arg(300);

void BM_PrefsGetInt(benchmark::State& state) {
    TempStore store;
    // Adds K0 to K29, so the key being read is one of 31.
    for (int i = 0; i < 30; ++i) engine::PlayerPrefs::SetInt(std::to_string(i).insert(0, 1, 'K'), i);
    engine::PlayerPrefs::SetInt("GorvexVuzeAvailCash", 4200);
    for (auto _ : state) benchmark::DoNotOptimize(engine::PlayerPrefs::GetInt("GorvexVuzeAvailCash"));
}
BENCHMARK(BM_PrefsGetInt);

void BM_PrefsGetString(benchmark::State& state) {
    TempStore store;
    engine::PlayerPrefs::SetString("VideoUnlockers", std::string(268, 'A'));
    for (auto _ : state) benchmark::DoNotOptimize(engine::PlayerPrefs::GetString("VideoUnlockers"));
}
BENCHMARK(BM_PrefsGetString);

void BM_PrefsGetMissing(benchmark::State& state) {
    TempStore store;
    for (auto _ : state) benchmark::DoNotOptimize(engine::PlayerPrefs::GetInt("Missing", 100));
}
BENCHMARK(BM_PrefsGetMissing);

}  // namespace
