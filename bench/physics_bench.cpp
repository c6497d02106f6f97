// Physics cost of a stunt level, per step and for a whole run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/level_builder.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/scenes.h"
#include "platform/vehicle.h"
#include "runtime/app_run.h"
#include "runtime/physics_world.h"

using namespace engine;

namespace {
std::unique_ptr<ApplicationRun> NewRun() {
    RunOptions o;
    o.dataDir = (std::filesystem::temp_directory_path() / "stuntline-bench").string();
    return std::make_unique<ApplicationRun>(o);
}

// A stunt level: 30 ramp pieces, 35 parked vehicles, the character and one driven vehicle.
void StuntLevel() {
    LevelBuilder::Ground("Ground", {0, 0, 0}, 1000, 1000);
    for (int i = 0; i < 30; ++i) {
        const float angle = static_cast<float>(i) * 12.0f;
        const float r = 150 + static_cast<float>(i % 3) * 40;
        const Vector3 at{r * std::sin(angle * Mathf::Deg2Rad), 0, r * std::cos(angle * Mathf::Deg2Rad)};
        LevelBuilder::Ramp("Vuze", at, angle, 8, 10 + static_cast<float>(i % 4) * 3, 2 + static_cast<float>(i % 3));
    }
    for (int i = 0; i < 35; ++i) {
        const Vector3 at{-60 + static_cast<float>(i % 7) * 8, 0, -60 - static_cast<float>(i / 7) * 8};
        LevelBuilder::Vehicle(std::string("C").append(std::to_string(i + 1)), at, 90);
    }
    LevelBuilder::Character("Character", {0, 0, -20}, 0);
    VehicleParams params;
    params.maxSpeed = 90;
    GameObject* car = LevelBuilder::Vehicle("Player", {0, 0, 0}, 0, params);
    auto* v = car->GetComponent<VehicleController>();
    v->canControl = v->engineRunning = true;
    v->SetAutopilot(0.8f, 0, 0.35f);  // laps a circle among the ramps
}

// One frame holding exactly one physics step. Arg 1: the parked vehicles have settled and sleep,
// as for most of a level. Arg 0: the first second after the level loads, everything still settling.
void BM_StuntLevelStep(benchmark::State& state) {
    const bool settled = state.range(0) == 1;
    auto run = NewRun();
    SceneRegistry::Register("BenchStuntLevel", 201, StuntLevel);
    run->Boot("BenchStuntLevel");
    if (settled) run->RunFor(4, 0.02);
    PhysicsWorld* physics = run->world().GetSystem<PhysicsWorld>();
    double awake = 0;
    int sinceLoad = 0;
    for (auto _ : state) {
        if (!settled && sinceLoad == 50) {
            state.PauseTiming();
            run->world().LoadSceneImmediately("BenchStuntLevel");
            sinceLoad = 0;
            state.ResumeTiming();
        }
        run->Step(0.02);
        ++sinceLoad;
        awake += physics->awakeBodyCount();
    }
    state.SetLabel(settled ? "settled" : "level start");
    state.counters["bodies"] = physics->bodyCount();
    state.counters["awake"] = awake / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StuntLevelStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Ground, a ramp ahead and the car: full throttle over the ramp, brake after landing, and the run
// ends at the first frame in which the car did not move (the stunt-end rule).
void StuntRun() {
    LevelBuilder::Ground("Ground", {0, 0, 100}, 400, 400);
    LevelBuilder::Ramp("Ramp", {0, 0, 40}, 0, 8, 12, 3);
    GameObject* car = LevelBuilder::Vehicle("Car", {0, 0, 0}, 0);
    auto* v = car->GetComponent<VehicleController>();
    v->canControl = v->engineRunning = true;
    v->SetAutopilot(1, 0, 0);
}

// Simulated seconds per second of wall time: how much faster than real time a run goes headless.
void BM_WholeStuntRun(benchmark::State& state) {
    auto run = NewRun();
    SceneRegistry::Register("BenchStuntRun", 202, StuntRun);
    double simulated = 0;
    for (auto _ : state) {
        run->world().LoadSceneImmediately("BenchStuntRun");
        auto* car = GameObject::Find("Car")->GetComponent<VehicleController>();
        Transform* t = car->transform();
        bool flown = false, braking = false;
        Vector3 last = t->position();
        const double start = run->world().time;
        for (int frame = 0; frame < 60 * 60; ++frame) {
            run->Step(1.0 / 60);
            if (car->groundedWheels() == 0) flown = true;
            if (flown && !braking && car->groundedWheels() == 4) {
                braking = true;
                car->SetAutopilot(0, 1, 0);
            }
            const Vector3 now = t->position();
            if (braking && now == last) break;
            last = now;
        }
        simulated += run->world().time - start;
    }
    state.counters["x_realtime"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["sim_s_per_run"] = simulated / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WholeStuntRun)->Unit(benchmark::kMillisecond);
}  // namespace
