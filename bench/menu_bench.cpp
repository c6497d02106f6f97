// Opening the menu scene: its build, every wake-up, the scene-loaded language refresh and the
// first frame (every Start, the first intro and camera tween steps).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "content/scenes/registry.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "progress/scene_names.h"
#include "runtime/app_run.h"

using namespace engine;

namespace {

void BM_MenuLoadAndFirstFrame(benchmark::State& state) {
    content::RegisterScenes();
    SceneRegistry::Register("BenchMenuStart", 210, [] {});
    RunOptions o;
    o.dataDir = (std::filesystem::temp_directory_path() / "stuntline-bench-menu").string();
    o.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
    auto run = std::make_unique<ApplicationRun>(o);
    run->Boot("BenchMenuStart");
    run->Step();
    for (auto _ : state) {
        SceneManager::LoadScene(scenes::kMenu);
        run->Step();  // the load takes effect at the end of this frame
        run->Step();  // the menu's first frame
    }
}
BENCHMARK(BM_MenuLoadAndFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
