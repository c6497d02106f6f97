// Level play: what the game's behaviours cost per frame in the stunt level while a vehicle is
// driven (the physics step excluded), and the whole default autopilot session as the program
// plays it (speed against real time, peak memory).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/scenes/level_scenes.h"
#include "content/scenes/registry.h"
#include "platform/camera_rig.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "runtime/app_run.h"
#include "runtime/world.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// Brackets the physics step: the probe's FixedUpdate runs after the scene's own fixed updates,
// the stopwatch system's FixedStep after the physics system's.
struct PhysicsClock {
    Clock::time_point stepStart;
    double seconds = 0;
};
PhysicsClock g_physics;

class PhysicsStartProbe final : public Component {
public:
    void FixedUpdate() override { g_physics.stepStart = Clock::now(); }
};

class PhysicsStopwatch final : public FrameSystem {
public:
    void FixedStep(float) override {
        g_physics.seconds += std::chrono::duration<double>(Clock::now() - g_physics.stepStart).count();
    }
};

std::string TempFolder(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    return dir.string();
}

// "GRGame" with the character seated in "C1", circling on the approach at moderate speed: the
// police cars patrol, the camera rig and the trackside cameras follow, the props turn.
void BM_GameBehaviourPerFrameWhileDriving(benchmark::State& state) {
    RunOptions options;
    options.dataDir = TempFolder("stuntline-level-bench");
    ApplicationRun run(options);
    content::RegisterScenes();
    SceneRegistry::Register("BenchGRGame", 210, [] {
        content::BuildStuntScene();
        GameObject::Create("PhysicsStartProbe")->AddComponent<PhysicsStartProbe>();
    });
    run.world().AddSystem<PhysicsStopwatch>();
    run.Boot("BenchGRGame");
    run.RunFor(0.5);
    GameObject* parked = GameObject::Find("C1");
    GameObject* character = GameObject::Find("Character");
    const Vector3 bay = parked->transform()->position();
    character->transform()->SetPositionAndRotation({bay.x, 0.9f, bay.z - 3.0f}, Quaternion::identity());
    run.RunFor(0.1);
    if (!UI::PressButton("DriveButton")) {
        state.SkipWithError("the drive button did not come up");
        return;
    }
    run.RunFor(0.1);
    VehicleController* car = CameraRig::Instance->playerCar.get();
    car->SetAutopilot(0.6f, 0, 0);  // out of the bay first
    run.RunFor(3);
    car->SetAutopilot(0.35f, 0, 0.8f);
    run.RunFor(5);

    const double dt = 1.0 / 60;
    double frames = 0, frameSeconds = 0, physicsSeconds = 0;
    for (auto _ : state) {
        g_physics.seconds = 0;
        const auto start = Clock::now();
        run.Step(dt);
        const double frame = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(std::max(0.0, frame - g_physics.seconds));
        frames += 1;
        frameSeconds += frame;
        physicsSeconds += g_physics.seconds;
    }
    state.counters["frame_us"] = 1e6 * frameSeconds / frames;
    state.counters["physics_us"] = 1e6 * physicsSeconds / frames;
    state.counters["speed_kmh"] = car->speed();
    state.counters["objects"] = static_cast<double>(run.world().objectCount());
    state.SetLabel("game behaviour per frame (time column), physics excluded");
}
BENCHMARK(BM_GameBehaviourPerFrameWhileDriving)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2);

// The program beside this benchmark: build/<dir>/bench/stuntline_bench -> build/<dir>/app/stuntline.
std::string ProgramPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto program = self.parent_path().parent_path() / "app" / "stuntline";
    return std::filesystem::exists(program) ? program.string() : std::string();
}

// The default session exactly as `stuntline` plays it (start-up against its own config server,
// or offline; menu, daily bonus, a stunt run, continue, home, a mission), each time from a fresh
// data folder. The time column is wall time per session; x_realtime is game time played per wall
// second; the frame figures are the program's own (--timings), scene loads included, the worst
// over all sessions.
void BM_AutopilotSession(benchmark::State& state, bool online) {
    const std::string program = ProgramPath();
    if (program.empty()) {
        state.SkipWithError("the stuntline program was not found beside the benchmark");
        return;
    }
    double played = 0, wall = 0, peakMB = 0, p50 = 0, p99 = 0, worst = 0, worstFrame = 0;
    double startup = 0, frames = 0, waits = 0, shutdown = 0;
    for (auto _ : state) {
        const std::string data = TempFolder("stuntline-session-bench");
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> args = {program, "--quiet", "--timings", "--seed", "1", "--data-dir", data};
        if (!online) args.emplace_back("--offline");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto start = Clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (spawned != 0) {
            close(out[0]);
            close(err[0]);
            state.SkipWithError("the program could not be started");
            return;
        }
        // The transcript is short: it fits the pipe, so reading one stream after the other is safe.
        auto drain = [](int fd) {
            std::string text;
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
            close(fd);
            return text;
        };
        const std::string transcript = drain(out[0]);
        const std::string timings = drain(err[0]);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        std::filesystem::remove_all(data);
        const std::size_t over = transcript.find("session over");
        double session = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || over == std::string::npos ||
            std::sscanf(transcript.c_str() + transcript.find('(', over), "(%lf s of play)", &session) != 1) {
            state.SkipWithError("the session did not complete");
            return;
        }
        double f50 = 0, f99 = 0, fWorst = 0, at = 0, up = 0, fr = 0, wt = 0, qt = 0, fl = 0;
        long count = 0;
        int loads = 0;
        double loadMs = 0, decide = 0;
        long waited = 0;
        const std::size_t frameLine = timings.find("timings: frame time");
        const std::size_t firstLine = timings.find("timings: start-up");
        if (frameLine == std::string::npos || firstLine == std::string::npos ||
            std::sscanf(timings.c_str() + frameLine, "timings: frame time p50 %lf ms, p99 %lf ms, worst %lf ms (frame %lf", &f50,
                        &f99, &fWorst, &at) != 4 ||
            std::sscanf(timings.c_str() + firstLine,
                        "timings: start-up %lf ms; %ld frames %lf ms (%d with a scene load: %lf ms); input decisions %lf ms; "
                        "waiting on transfers %lf ms in %ld frames; shut-down %lf ms (quit %lf ms, services catching up %lf ms)",
                        &up, &count, &fr, &loads, &loadMs, &decide, &wt, &waited, &qt, &qt, &fl) != 11) {
            state.SkipWithError("the program printed no timings");
            return;
        }
        played += session;
        wall += seconds;
        // The program's own figure: the child's rusage also holds this benchmark's memory at the
        // spawn, which the child shared until it started the program.
        double ownMB = 0;
        if (const std::size_t peak = timings.find("timings: peak memory");
            peak == std::string::npos || std::sscanf(timings.c_str() + peak, "timings: peak memory %lf MB", &ownMB) != 1)
            ownMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        peakMB = std::max(peakMB, ownMB);
        p50 += f50;
        p99 = std::max(p99, f99);
        if (fWorst > worst) worst = fWorst, worstFrame = at;
        startup += up;
        frames += fr;
        waits += wt;
        shutdown += qt + fl;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["played_s"] = played / n;
    state.counters["x_realtime"] = played / wall;
    state.counters["peak_MB"] = peakMB;
    state.counters["frame_p50_ms"] = p50 / n;
    state.counters["frame_p99_ms"] = p99;
    state.counters["worst_frame_ms"] = worst;
    state.counters["worst_frame_no"] = worstFrame;
    state.counters["startup_ms"] = startup / n;
    state.counters["frames_ms"] = frames / n;
    state.counters["waits_ms"] = waits / n;
    state.counters["shutdown_ms"] = shutdown / n;
}
BENCHMARK_CAPTURE(BM_AutopilotSession, Online, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_AutopilotSession, Offline, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
