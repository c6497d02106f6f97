// Drawing the stunt level while a vehicle is driven, with the HUD, at 1280 x 720 and 2400 x 1080 on
// whatever OpenGL the machine has (Mesa's software renderer here): frames per second of game, world
// and pages together, and what the renderer's part of a frame costs beside the game's own step.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/window.h"
#include "content/scenes/registry.h"
#include "platform/camera_rig.h"
#include "platform/object.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "progress/scene_names.h"
#include "render/page_view.h"
#include "render/scene_view.h"
#include "runtime/app_run.h"
#include "runtime/world.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds used so far by every thread of the process (the software renderer draws on many).
double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// "GRGame" with the character seated in "C1", circling on the approach: the camera rig follows
// the car, the police cars patrol, the screens scroll.
struct DrivingLevel {
    std::unique_ptr<ApplicationRun> run;
    VehicleController* car = nullptr;

    bool Start() {
        RunOptions options;
        options.dataDir = (std::filesystem::temp_directory_path() / "stuntline-render-bench").string();
        std::filesystem::remove_all(options.dataDir);
        run = std::make_unique<ApplicationRun>(options);
        content::RegisterScenes();
        if (!run->Boot(scenes::kStunt)) return false;
        run->RunFor(1.2);
        GameObject* parked = GameObject::Find("C1");
        GameObject* character = GameObject::Find("Character");
        if (!parked || !character) return false;
        const Vector3 bay = parked->transform()->position();
        character->transform()->SetPositionAndRotation({bay.x, 0.9f, bay.z - 3.0f}, Quaternion::identity());
        run->RunFor(0.1);
        if (!UI::PressButton("DriveButton")) return false;
        run->RunFor(0.1);
        car = CameraRig::Instance ? CameraRig::Instance->playerCar.get() : nullptr;
        if (!car) return false;
        car->SetAutopilot(0.6f, 0, 0);
        run->RunFor(3);
        car->SetAutopilot(0.35f, 0, 0.8f);
        run->RunFor(3);
        return true;
    }
};

// One whole frame as the window shows it: the game's step, then collecting and drawing the world
// and its pages, waited for until the pixels are there. The time column is the frame; fps and
// the split are counters.
void BM_StuntLevelFrameWhileDriving(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    DrivingLevel level;
    if (!level.Start()) {
        state.SkipWithError("the stunt level did not get to driving");
        return;
    }
    std::string why;
    auto view = app::GameView::Open(render::Surface::Kind::Offscreen, width, height, nullptr, &why);
    if (!view) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    view->renderer().SetShadowMap(state.range(2) != 0);
    double frames = 0, game = 0, collect = 0, draw = 0, drawCalls = 0, culled = 0;
    const World& world = level.run->world();
    const double cpuAtStart = ProcessCpuSeconds();
    for (auto _ : state) {
        auto t = Clock::now();
        level.run->Step(1.0 / 60);
        game += Since(t);
        t = Clock::now();
        const render::SceneView scene = render::CollectScene(world, static_cast<float>(width) / static_cast<float>(height));
        const render::PageView pages = render::CollectPages(world, width, height);
        benchmark::DoNotOptimize(scene.items.data());
        benchmark::DoNotOptimize(pages.elements.data());
        collect += Since(t);
        t = Clock::now();
        view->Draw();
        view->surface().Finish();
        draw += Since(t);
        frames += 1;
        drawCalls += view->renderer().Stats().drawCalls;
        culled += view->renderer().Stats().culled;
    }
    const double total = game + collect + draw;
    state.counters["cpu_ms"] = 1e3 * (ProcessCpuSeconds() - cpuAtStart) / frames;  // all threads, per frame
    state.counters["fps"] = frames / total;
    state.counters["game_us"] = 1e6 * game / frames;
    state.counters["render_cpu_us"] = 1e6 * collect / frames;  // reading the world (done again inside Draw)
    state.counters["draw_us"] = 1e6 * draw / frames;           // collect + GL + pages, until finished
    state.counters["render_ms"] = 1e3 * draw / frames;
    state.counters["draw_calls"] = drawCalls / frames;
    state.counters["culled"] = culled / frames;
    state.counters["speed_kmh"] = level.car->speed();
    state.SetLabel(view->surface().rendererName());
}
// A desktop window and a phone's screen, with soft patches under the vehicles (as the game draws
// them) and with the sun's shadow map.
BENCHMARK(BM_StuntLevelFrameWhileDriving)
    ->ArgNames({"w", "h", "shadow_map"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({2400, 1080, 0})
    ->Args({2400, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace
