// The benchmarks' own main: runs them as Google Benchmark does, then prints one table a person
// can read: each figure with its unit, its goal and whether it is met. The full figures of every
// run still go to --benchmark_out when asked for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// A goal for one figure of one benchmark. `figure` is "time" (the benchmark's time per
// iteration, in seconds) or the name of one of its counters, in `unit`.
struct Goal {
    // Matched as a prefix, so "BM_GameData" covers BM_GameDataEncode, BM_GameDataSave and the
    // others, and suffixes the library adds to a name do no harm.
    const char* benchmark;  // the run's name, or its start
    const char* figure;
    // Empty means the run's own name is shown, which suits an entry that covers several
    // benchmarks. Two leading spaces indent a figure under the one above it.
    const char* label;
    const char* unit;  // for counters: "x", "MB", "ms", "us"; for time: chosen per row
    // In seconds when the figure is "time", else in the counter's unit: 1 ms is 1e-3 for a time
    // but 1 for a counter in "ms".
    double limit;      // NaN: no goal, the figure is shown only
    // Has no effect when the limit is NaN.
    bool atLeast;      // the figure must be >= limit (else <= limit)
};

// NaN compares unequal even to itself, so a missing goal has to be tested with std::isnan, not
// with ==.
constexpr double kNone = NAN;
// In seconds, for "time" goals only; counters in milliseconds write the same goal as 16. A
// sixtieth of a second is 16.67 ms, so the goal is slightly stricter than the frame itself.
constexpr double kFrame = 16e-3;  // one frame at 60 frames a second

// Every entry that matches a run is tried, in this order, so the order here is the order of the
// lines under that run, and an indented entry must follow its heading. The two farm goals say the
// same thing twice: 10,000 sessions in 60 s is 10000 / 60, about 166.7 a second.
const Goal kGoals[] = {
    {"BM_AutopilotSession/Online", "x_realtime", "autopilot session, online: speed", "x", 1000, true},
    {"BM_AutopilotSession/Online", "worst_frame_ms", "  worst frame (scene loads count)", "ms", 16, false},
    {"BM_AutopilotSession/Online", "frame_p99_ms", "  frame time p99", "ms", 16, false},
    {"BM_AutopilotSession/Online", "frame_p50_ms", "  frame time p50", "ms", 16, false},
    {"BM_AutopilotSession/Online", "peak_MB", "  peak memory", "MB", 32, false},
    {"BM_AutopilotSession/Online", "time", "  wall time of the session", "", kNone, false},
    {"BM_AutopilotSession/Offline", "x_realtime", "autopilot session, offline: speed", "x", 1000, true},
    {"BM_AutopilotSession/Offline", "worst_frame_ms", "  worst frame (scene loads count)", "ms", 16, false},
    {"BM_AutopilotSession/Offline", "frame_p99_ms", "  frame time p99", "ms", 16, false},
    {"BM_AutopilotSession/Offline", "frame_p50_ms", "  frame time p50", "ms", 16, false},
    {"BM_AutopilotSession/Offline", "peak_MB", "  peak memory", "MB", 32, false},
    {"BM_AutopilotSession/Offline", "time", "  wall time of the session", "", kNone, false},
    {"BM_GameData", "time", "", "", 1e-3, false},
    {"BM_FarmAllCores/Default", "s_for_10000", "farm on every core: 10,000 sessions of >= 60 s", "s", 60, false},
    {"BM_FarmAllCores/Default", "sessions_per_s", "  sessions a second", "/s", 10000.0 / 60, true},
    {"BM_FarmAllCores/Default", "cpu_ms", "  CPU time per session (its own play)", "ms", kNone, false},
    {"BM_FarmAllCores/Default", "cpu_ms_all", "  CPU time per session (every process of the run)", "ms", kNone, false},
    {"BM_FarmAllCores/Default", "game_s_min", "  shortest session's game time", "s", 60, true},
    {"BM_FarmAllCores/Default", "game_s", "  game time per session", "s", kNone, false},
    {"BM_FarmAllCores/Default", "load_at_start", "  load average as it started", "", kNone, false},
    {"BM_FarmAllCores/Deep", "s_for_10000", "farm on every core: 10,000 deep sessions (~220 s)", "s", kNone, false},
    {"BM_FarmAllCores/Deep", "sessions_per_s", "  sessions a second", "/s", kNone, false},
    {"BM_FarmAllCores/Deep", "cpu_ms", "  CPU time per session (its own play)", "ms", kNone, false},
    {"BM_FarmAllCores/Deep", "game_s", "  game time per session", "s", kNone, false},
    {"BM_FarmAllCores/Deep", "load_at_start", "  load average as it started", "", kNone, false},
    {"BM_FarmSession", "cpu_ms", "farm session in process: CPU time", "ms", kNone, false},
    {"BM_FarmSession", "game_s", "  game time per session (goal: at least 60 s)", "s", 60, true},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:0", "fps", "stunt level driving, 1280x720: frames a second", "/s",
     60, true},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:0", "render_ms", "  render time (world, pages, HUD)", "ms", 8,
     false},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:0", "cpu_ms", "  CPU time of every thread a frame", "ms", kNone,
     false},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:0", "draw_calls", "  draw calls (culled beside them)", "", kNone,
     false},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:0", "culled", "  items culled off screen", "", kNone, false},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:1", "fps", "  with the sun's shadow map: frames a second", "/s",
     kNone, true},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:1", "render_ms", "  with the shadow map: render time", "ms", kNone,
     false},
    {"BM_StuntLevelFrameWhileDriving/w:1280/h:720/shadow_map:1", "cpu_ms", "  with the shadow map: CPU time a frame", "ms", kNone,
     false},
    {"BM_StuntLevelFrameWhileDriving/w:2400/h:1080/shadow_map:0", "fps", "stunt level driving, 2400x1080: frames a second", "/s",
     kNone, true},
    {"BM_StuntLevelFrameWhileDriving/w:2400/h:1080/shadow_map:0", "render_ms", "  render time", "ms", kNone, false},
    {"BM_StuntLevelFrameWhileDriving/w:2400/h:1080/shadow_map:1", "fps", "  with the shadow map: frames a second", "/s", kNone,
     true},
    {"BM_StuntLevelFrameWhileDriving/w:2400/h:1080/shadow_map:1", "render_ms", "  with the shadow map: render time", "ms", kNone,
     false},
    {"BM_GameBehaviourPerFrameWhileDriving", "time", "game behaviour per frame, driving", "", kFrame, false},
    {"BM_StuntLevelStep", "time", "", "", kFrame, false},
    {"BM_FrameDispatch", "time", "", "", kNone, false},
    {"BM_HandLoop", "time", "", "", kNone, false},
    {"BM_InTurnFrameAndHandLoop", "ratio", "  frame dispatch / hand-written loop, interleaved", "x", 1.10, false},
    {"BM_MenuLoadAndFirstFrame", "time", "menu load and first frame (one frame)", "", kFrame, false},
    {"BM_BootToMenuOnline", "time", "boot to the first menu frame, online", "", 10e-3, false},
    {"BM_BootToMenuOffline", "time", "boot to the first menu frame, offline", "", kNone, false},
    {"BM_SessionOnlineOverOffline", "ratio", "session wall time, online over offline (one run)", "x", 1.2, false},
    {"BM_SessionOnlineOverOffline", "online_ms", "  online session", "ms", kNone, false},
    {"BM_SessionOnlineOverOffline", "offline_ms", "  offline session", "ms", kNone, false},
    {"BM_ServerStart", "time", "loopback server: start to first answer", "", kNone, false},
    {"BM_ServerStart", "idle_MB", "  resident when idle", "MB", kNone, false},
    {"BM_TenDownloadsOf100MB", "peak_MB", "  ten 100 MB downloads at once: peak resident", "MB", 64, false},
    {"BM_TenDownloadsOf100MB", "after_MB", "  resident after them", "MB", kNone, false},
    {"BM_OneByteRangeOf100MB", "time", "  a 1-byte range of a 100 MB file", "", 5e-3, false},
    {"BM_NormalRequestBeside300SlowHeaders", "p50_ms", "  a request beside 300 slow heads: p50", "ms", 50, false},
    {"BM_NormalRequestBeside300SlowHeaders", "p99_ms", "  a request beside 300 slow heads: p99", "ms", kNone, false},
    {"BM_NormalRequestBesideASilentConnection", "time", "  a request beside a silent connection", "", kNone, false},
    {"BM_MediationCostPerRequest", "time", "advert mediation per request (six networks, main loop)", "", 5e-6, false},
    {"BM_RewardedRequestFiveFailSixthFills", "frames", "rewarded request, five networks fail: frames", "", kNone, false},
    {"BM_RewardedRequestFiveFailSixthFills", "game_s", "  game time to a filled slot", "s", kNone, false},
    {"BM_RewardedRequestFiveFailSixthFills", "time", "  wall time to a filled slot", "", kNone, false},
};

// Keeps about three significant digits: 1234.5 gives "1234" or "1235" by rounding, 16.67 gives
// "16.7", 1.234 gives "1.23" and 0.1234 gives "0.123". The size is judged before rounding, so
// 9.996 comes out as "10.00".
std::string Number(double v) {
    char buffer[32];
    const double a = std::fabs(v);
    std::snprintf(buffer, sizeof buffer, a >= 100 ? "%.0f" : a >= 10 ? "%.1f" : a >= 1 ? "%.2f" : "%.3f", v);
    return buffer;
}

// A time in seconds, in the unit that reads best.
std::string Time(double seconds) {
    // 0.00025 s becomes "250 µs". Milliseconds are the largest unit, so 2.5 s reads "2500 ms".
    if (seconds < 1e-6) return Number(seconds * 1e9) + " ns";
    if (seconds < 1e-3) return Number(seconds * 1e6) + " \u00b5s";
    return Number(seconds * 1e3) + " ms";
}

// Text already as wide as the column comes back unchanged; nothing is cut off.
std::string Pad(const std::string& s, std::size_t width) {
    // Widths count characters, not bytes (the micro sign is two bytes).
    std::size_t chars = 0;
    // In UTF-8 each byte after the first of a character has the form 10xxxxxx; only the other
    // bytes are counted, so "5.00 µs" is 7 characters in 8 bytes.
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    return chars >= width ? s : s + std::string(width - chars, ' ');
}

// Gathers finished lines while the benchmarks run and prints them in Finalize, because the column
// widths are known only when the last line is in.
class TableReporter final : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the benchmarks go ahead; the machine details the library offers here are
    // not printed.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates; of these only the mean gets
            // lines, beside those of the single repetitions.
            if (run.run_type != Run::RT_Iteration && run.aggregate_name != "mean") continue;
            const std::string name = run.benchmark_name();
            // A run stopped by SkipWithError has no figures worth comparing, so it gets one line
            // with its message, no goals, and makes the program's exit code 1.
            if (run.error_occurred) {
                rows_.push_back({name, "failed: " + run.error_message, "", ""});
                failed_ = true;
                continue;
            }
            // The adjusted time is per iteration in the run's own unit and the multiplier is how
            // many of those units make a second, so 12.5 ms is 12.5 / 1000 = 0.0125 s. Goals for
            // "time" can then be compared whatever unit a benchmark chose.
            const double multiplier = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double seconds = run.GetAdjustedRealTime() / multiplier;
            bool matched = false;
            for (const Goal& g : kGoals) {
                if (name.rfind(g.benchmark, 0) != 0) continue;
                // Set before the figure is looked up: a run with an entry gets no fallback line
                // below, even if it lacks the counter the entry names.
                matched = true;
                std::optional<double> value;
                std::string shown;
                // The figure is a C string, so it is wrapped to compare the characters and not the
                // pointers.
                if (std::string(g.figure) == "time") {
                    value = seconds;
                    shown = Time(seconds);
                } else if (auto c = run.counters.find(g.figure); c != run.counters.end()) {
                    value = c->second.value;
                    shown = Number(c->second.value) + " " + g.unit;
                } else {
                    // The run does not report this counter, so the entry adds no line.
                    continue;
                }
                // A figure without a goal shows "-" and leaves the last column empty.
                std::string goal = "-", met = "";
                if (!std::isnan(g.limit)) {
                    const bool isTime = std::string(g.figure) == "time";
                    goal = std::string(g.atLeast ? ">= " : "<= ") + (isTime ? Time(g.limit) : Number(g.limit) + " " + g.unit);
                    // The limit itself counts as met, and the unrounded value is compared: 16.04
                    // against a limit of 16 shows as "16.0" beside "<= 16.0" and is still "NOT
                    // MET".
                    const bool ok = g.atLeast ? *value >= g.limit : *value <= g.limit;
                    met = ok ? "met" : "NOT MET";
                }
                // Looks at the first character of the label, which is the terminating zero when
                // the label is empty.
                std::string label = *g.label ? g.label : name;
                // Counters are doubles, so the frame number is rounded back to a whole number
                // before it is added to the figure.
                if (std::string(g.figure) == "worst_frame_ms")
                    if (auto at = run.counters.find("worst_frame_no"); at != run.counters.end())
                        shown += " (frame " + std::to_string(std::lround(at->second.value)) + ")";
                rows_.push_back({label, shown, goal, met});
            }
            // Benchmarks without an entry still appear, with their time only; the friends screen's
            // counters, for example, are not in this table and go to --benchmark_out.
            if (!matched) rows_.push_back({name, Time(seconds), "-", ""});
        }
    }

    // The library calls this after the last run. The starting widths leave room for the column
    // headings when all the lines are shorter.
    void Finalize() override {
        std::size_t w0 = 6, w1 = 6, w2 = 4;
        for (const Row& r : rows_) {
            // Widths here are in bytes while Pad counts characters; a micro sign can only make a
            // column one wider than needed, and the columns still line up.
            w0 = std::max(w0, r.what.size());
            w1 = std::max(w1, r.figure.size());
            w2 = std::max(w2, r.goal.size());
        }
        std::cout << Pad("what", w0) << "  " << Pad("figure", w1) << "  " << Pad("goal", w2) << "  met\n"
                  << std::string(w0 + w1 + w2 + 11, '-') << "\n";
        for (const Row& r : rows_)
            std::cout << Pad(r.what, w0) << "  " << Pad(r.figure, w1) << "  " << Pad(r.goal, w2) << "  " << r.met << "\n";
        std::cout.flush();
    }

    // True only when a run ended in an error; a missed goal does not set it.
    [[nodiscard]] bool failed() const { return failed_; }

private:
    // Holds text that is ready to print, so the comparison with the goal must be done before a row
    // is made.
    struct Row {
        std::string what, figure, goal, met;
    };

    std::vector<Row> rows_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the flags the library knows out of argv, so whatever is left for the next check is a
    // mistyped or foreign argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter table;
    // The table takes the place of the library's console output; the file asked for with
    // --benchmark_out has its own reporter and is not affected.
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    // A script can tell a broken benchmark from the exit code, but has to read the table for "NOT
    // MET".
    return table.failed() ? 1 : 0;
}
