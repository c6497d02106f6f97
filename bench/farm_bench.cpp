// The farm's speed. One session (a player's life of several launches, at least 60 s of game time)
// played in this process: its CPU time and game time. And the whole farm on every core, as
// `stuntline farm` runs it (forked workers, each playing many sessions in its own process, no
// process started per session): sessions a second, and the wall time 10,000 sessions take.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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
        const app::farm::SessionPlan plan = app::farm::PlanSession(seed++, app::farm::kDefaultScale, app::farm::kDefaultAtLeast);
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

// The program itself on every core, 10,000 sessions: sessions a second, the wall time 10,000 take
// (the goal: at most 60 s), and the CPU time a session costs. Run twice: the farm's default
// sessions, which are the goal's (2 to 5 launches of 28 to 77 s, each session at least 60 s of
// played game time), and deep ones (`--scale 1 --at-least 0`: launches of 40 to 110 s, about 220 s
// a session). The farm's own figure (cpu_ms) counts each session's own play; cpu_ms_all is
// everything the run's processes used (the farm process, its workers with their service threads, the
// replays of the replay check) over the sessions. The load average at the start says how quiet the
// machine was; game_s_min is the shortest session's game time.
void BM_FarmAllCores(benchmark::State& state, const std::string& lengths) {
    constexpr double kGoalSessions = 10000;
    const long sessions = 10000;
    const std::string out = testing_support::MakeTempDir("stuntline-farm-all");
    double perSecond = 0, cpuPerSession = 0, cpuAll = 0, gamePerSession = 0, gameMin = 0, load = -1;
    for (auto _ : state) {
        if (FILE* l = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(l, "%lf", &load) != 1) load = -1;
            std::fclose(l);
        }
        const std::string command = std::string(STUNTLINE_PROGRAM) + " farm --quiet --reduce 0 --sessions " +
                                    std::to_string(sessions) + lengths + " --out " + out + " > /dev/null 2>&1";
        rusage before{}, after{};
        getrusage(RUSAGE_CHILDREN, &before);
        const auto start = std::chrono::steady_clock::now();
        const int code = std::system(command.c_str());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        getrusage(RUSAGE_CHILDREN, &after);
        (void)code;  // failing sessions are the report's business, not the speed's
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
        cpuAll = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
        perSecond = static_cast<double>(sessions) / wall;
        std::ifstream f(out + "/summary.json");
        const nlohmann::json summary = nlohmann::json::parse(f, nullptr, false);
        if (summary.is_object()) {
            cpuPerSession = summary.value("/timing/cpuSecondsPerSession"_json_pointer, 0.0);
            gamePerSession = summary.value("gameSeconds", 0.0) / static_cast<double>(sessions);
        }
        std::ifstream lines(out + "/sessions.jsonl");
        gameMin = -1;
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_object()) continue;
            const double game = j.value("gameSeconds", 0.0);
            if (gameMin < 0 || game < gameMin) gameMin = game;
        }
    }
    std::filesystem::remove_all(out);
    state.counters["sessions_per_s"] = perSecond;
    state.counters["s_for_10000"] = kGoalSessions / perSecond;
    state.counters["cpu_ms"] = cpuPerSession * 1000;
    state.counters["cpu_ms_all"] = 1000 * cpuAll / static_cast<double>(sessions);
    state.counters["game_s"] = gamePerSession;
    state.counters["game_s_min"] = gameMin;
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["load_at_start"] = load;
}
BENCHMARK_CAPTURE(BM_FarmAllCores, Default, std::string())->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_FarmAllCores, Deep, std::string(" --scale 1 --at-least 0"))->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
