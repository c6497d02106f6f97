// The farm's speed. One session (a player's life of several launches, at least 60 s of game time)
// played in this process: its CPU time and game time. And the whole farm on every core, as
// `stuntline farm` runs it (forked workers, each playing many sessions in its own process, no
// process started per session): sessions a second, and the wall time 10,000 sessions take.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/farm.h"
#include "platform/log.h"
#include "temp_store.h"

namespace {

double ProcessCpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_FarmSession(benchmark::State& state) {
    const std::string work = testing_support::MakeTempDir("stuntline-farm-bench");
    std::uint64_t seed = 1;
    double game = 0, cpu = 0;
    long sessions = 0;
    for (auto _ : state) {
        const app::farm::SessionPlan plan = app::farm::PlanSession(seed++);
        const double before = ProcessCpu();
        const app::farm::SessionResult r = app::farm::PlaySession(plan, {work + "/s"});
        cpu += ProcessCpu() - before;
        game += r.gameSeconds;
        ++sessions;
    }
    std::filesystem::remove_all(work);
    state.counters["cpu_ms"] = 1000 * cpu / static_cast<double>(sessions);
    state.counters["game_s"] = game / static_cast<double>(sessions);
}
BENCHMARK(BM_FarmSession)->Unit(benchmark::kMillisecond)->Iterations(40);

// The program itself on every core; its summary says how long the sessions took.
void BM_FarmAllCores(benchmark::State& state) {
    const long sessions = state.range(0);
    const std::string out = testing_support::MakeTempDir("stuntline-farm-all");
    double perSecond = 0, cpuPerSession = 0;
    for (auto _ : state) {
        const std::string command = std::string(STUNTLINE_PROGRAM) + " farm --quiet --reduce 0 --sessions " +
                                    std::to_string(sessions) + " --out " + out + " > /dev/null 2>&1";
        const auto start = std::chrono::steady_clock::now();
        const int code = std::system(command.c_str());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (void)code;  // failing sessions are the report's business, not the speed's
        perSecond = static_cast<double>(sessions) / wall;
        FILE* f = std::fopen((out + "/summary.json").c_str(), "r");
        if (f) {
            char buffer[1 << 16];
            const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
            buffer[n] = 0;
            std::fclose(f);
            if (const char* at = std::strstr(buffer, "\"cpuSecondsPerSession\":")) cpuPerSession = std::atof(at + 23);
        }
    }
    std::filesystem::remove_all(out);
    state.counters["sessions_per_s"] = perSecond;
    state.counters["s_for_10000"] = 10000 / perSecond;
    state.counters["cpu_ms"] = cpuPerSession * 1000;
    state.counters["cores"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_FarmAllCores)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
