// Frame dispatch and scene loading of the headless runtime.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/object.h"
#include "platform/scenes.h"
#include "runtime/app_run.h"

using namespace engine;

namespace {
struct Spinner : Component {
    float angle = 0;
    void Update() override { angle += 0.5f; }
};
struct Plain : Component {};

std::unique_ptr<ApplicationRun> NewRun() {
    RunOptions o;
    o.dataDir = (std::filesystem::temp_directory_path() / "stuntline-bench").string();
    return std::make_unique<ApplicationRun>(o);
}

constexpr int kComponents = 10000;

// Per Update call through the runtime's frame loop (the frame's other phases included).
void BM_FrameDispatch(benchmark::State& state) {
    auto run = NewRun();
    SceneRegistry::Register("BenchDispatch", 200, [] {
        for (int i = 0; i < kComponents; ++i) GameObject::Create("s")->AddComponent<Spinner>();
    });
    run->Boot("BenchDispatch");
    run->Step(1.0 / 60);
    for (auto _ : state) run->Step(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_FrameDispatch);

// The same method on the same components, called by a hand-written loop.
void BM_HandLoop(benchmark::State& state) {
    auto run = NewRun();
    std::vector<Component*> components;
    SceneRegistry::Register("BenchHand", 201, [&] {
        for (int i = 0; i < kComponents; ++i) components.push_back(GameObject::Create("s")->AddComponent<Spinner>());
    });
    run->Boot("BenchHand");
    for (auto _ : state) {
        for (Component* c : components) c->Update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_HandLoop);

// The two above taken in turn, frame by frame, on the same components: a load that comes and
// goes on a shared machine weighs on both alike, so their ratio holds still where the two
// separate benchmarks' does not. Counters: ratio (frame over loop), frame_us and loop_us.
void BM_InTurnFrameAndHandLoop(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto run = NewRun();
    std::vector<Component*> components;
    SceneRegistry::Register("BenchInTurn", 204, [&] {
        for (int i = 0; i < kComponents; ++i) components.push_back(GameObject::Create("s")->AddComponent<Spinner>());
    });
    run->Boot("BenchInTurn");
    run->Step(1.0 / 60);
    Clock::duration frames{}, loops{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        run->Step(1.0 / 60);
        const auto t1 = Clock::now();
        for (Component* c : components) c->Update();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        frames += t1 - t0;
        loops += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio"] = std::chrono::duration<double>(frames) / std::chrono::duration<double>(loops);
    state.counters["frame_us"] = std::chrono::duration<double, std::micro>(frames).count() / n;
    state.counters["loop_us"] = std::chrono::duration<double, std::micro>(loops).count() / n;
}
BENCHMARK(BM_InTurnFrameAndHandLoop);

// Loading a scene of 1,000 objects with 3 components each (the old scene is unloaded first).
void BM_SceneLoad1000x3(benchmark::State& state) {
    auto run = NewRun();
    SceneRegistry::Register("BenchEmpty", 202, [] {});
    SceneRegistry::Register("BenchBig", 203, [] {
        for (int i = 0; i < 1000; ++i) {
            auto* o = GameObject::Create("o");
            o->AddComponent<Spinner>();
            o->AddComponent<Plain>();
            o->AddComponent<Plain>();
        }
    });
    run->Boot("BenchEmpty");
    bool big = false;
    for (auto _ : state) {
        state.PauseTiming();
        SceneManager::LoadScene("BenchEmpty");
        run->Step(1.0 / 60);
        state.ResumeTiming();
        SceneManager::LoadScene("BenchBig");
        run->Step(1.0 / 60);
        big = true;
    }
    benchmark::DoNotOptimize(big);
}
BENCHMARK(BM_SceneLoad1000x3)->Unit(benchmark::kMillisecond);
}  // namespace
