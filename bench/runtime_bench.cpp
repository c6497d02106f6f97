// Frame dispatch and scene loading of the headless runtime.
#include <benchmark/benchmark.h>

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
