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
// menu, daily bonus, a stunt run, continue, home, a mission), each time from a fresh data folder.
// The time column is wall time per session; x_realtime is game time played per wall second.
void BM_AutopilotSessionHeadless(benchmark::State& state) {
    const std::string program = ProgramPath();
    if (program.empty()) {
        state.SkipWithError("the stuntline program was not found beside the benchmark");
        return;
    }
    double played = 0, wall = 0, peakMB = 0;
    for (auto _ : state) {
        const std::string data = TempFolder("stuntline-session-bench");
        int out[2];
        if (pipe(out) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args = {program, "--quiet", "--seed", "1", "--data-dir", data};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto start = Clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            state.SkipWithError("the program could not be started");
            return;
        }
        std::string transcript;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) transcript.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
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
        played += session;
        wall += seconds;
        peakMB = std::max(peakMB, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    state.counters["played_s"] = played / static_cast<double>(state.iterations());
    state.counters["x_realtime"] = played / wall;
    state.counters["peak_MB"] = peakMB;
}
BENCHMARK(BM_AutopilotSessionHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
