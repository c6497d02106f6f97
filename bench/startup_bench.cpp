// Boot to the first menu frame: a launch of the game from the start-up scene until the menu
// has run one frame. Offline (airplane mode: the probe fails at once, nothing leaves the
// device) and online against the program's own config server on loopback (probe, time,
// both documents, install counter, base scene). Wall time; the data folder is kept between
// launches, as on a phone, after one warm-up launch; online, the player plays as a guest at the
// sign-in page the moment it shows. Then whole sessions of the program, online and offline in
// turns within one run, and the ratio of their wall times.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

#include "app/config_server.h"
#include "content/scenes/registry.h"
#include "content/scenes/startup_scene.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "progress/scene_names.h"
#include "runtime/app_run.h"
#include "sandbox/native_library.h"
#include "services/settings.h"
#include "temp_store.h"

namespace {

// One launch, up to the menu's first frame; null when the menu never came. Frames are as long
// as they take (an engine without a frame cap), so the game's clock is the wall clock and the
// probe's limit means ten real seconds.
std::unique_ptr<engine::ApplicationRun> Launch(const engine::RunOptions& options, std::int64_t& frames,
                                               std::vector<std::string>& scenes) {
    using Clock = std::chrono::steady_clock;
    auto run = std::make_unique<engine::ApplicationRun>(options);
    scenes.clear();
    engine::SceneManager::AddSceneLoaded([&scenes](const engine::SceneInfo& s) { scenes.push_back(s.name); });
    if (!run->Boot(scenes::kStartup)) return nullptr;
    auto last = Clock::now();
    auto step = [&] {
        const auto now = Clock::now();
        run->Step(std::max(1e-6, std::chrono::duration<double>(now - last).count()));
        last = now;
    };
    bool signedIn = false;
    for (frames = 0; engine::SceneManager::GetActiveScene().name != scenes::kMenu; ++frames) {
        if (frames > 10'000'000) return nullptr;
        // Online, a player who has not signed in with an account meets the sign-in page on every
        // launch: they agree and play as a guest the moment it is there.
        if (!signedIn && engine::SceneManager::GetActiveScene().name == scenes::kLogin) {
            for (const char* box : {"PrivacyPolicyToggle", "UserAgreementToggle"})
                if (auto* o = engine::GameObject::Find(box))
                    if (auto* toggle = o->GetComponent<engine::Toggle>(); toggle && !toggle->isOn()) toggle->Press();
            signedIn = engine::UI::PressButton("GuestButton");
        }
        step();
    }
    step();
    ++frames;
    return run;
}

void BootToMenu(benchmark::State& state, bool online) {
    engine::LogBook::SetEcho({});
    engine::LogBook::SetCapacity(1000);
    content::RegisterScenes();
    const std::string dataDir = testing_support::MakeTempDir("stuntline-bench");

    auto settings = Settings::LoadFile(content::PackagedSettingsPath());
    std::unique_ptr<app::ConfigServer> server;
    if (online) {
        server = app::ConfigServer::Start(std::string(STUNTLINE_CONTENT_DIR) + "/server");
        settings->Set("server", server->baseUrl());
    }
    Settings::Install(*settings);
    auto library = std::make_shared<sandbox::NativeSupportLibrary>();
    sandbox::InstallNativeLibrary(library);

    engine::RunOptions options;
    options.dataDir = dataDir;
    options.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
    if (!online) options.device.reachability = engine::NetworkReachability::NotReachable;

    // Online launches must pass through the base scene: a probe that gave up would be an
    // offline launch measured under the wrong name.
    const std::vector<std::string> expected =
        online ? std::vector<std::string>{scenes::kStartup, scenes::kBase, scenes::kLogin, scenes::kMenu}
               : std::vector<std::string>{scenes::kStartup, scenes::kMenu};
    std::int64_t frames = 0;
    std::vector<std::string> scenes;
    if (!Launch(options, frames, scenes)) state.SkipWithError("the menu was not reached");
    for (auto _ : state) {
        auto run = Launch(options, frames, scenes);
        state.PauseTiming();  // quitting is not part of the launch
        // A player who agreed as a guest once may not meet the sign-in page again.
        std::vector<std::string> withoutLogin = expected;
        withoutLogin.erase(std::remove(withoutLogin.begin(), withoutLogin.end(), scenes::kLogin), withoutLogin.end());
        const bool reached = run != nullptr && (scenes == expected || scenes == withoutLogin);
        run.reset();
        engine::LogBook::Clear();
        state.ResumeTiming();
        if (!reached) {
            std::string seen;
            for (const std::string& scene : scenes) seen += " " + scene;
            state.SkipWithError(("the menu was not reached the expected way; scenes:" + seen).c_str());
            break;
        }
    }
    state.counters["frames"] = static_cast<double>(frames);

    sandbox::InstallNativeLibrary(nullptr);
    Settings::Uninstall();
    if (server) server->Stop();
    std::filesystem::remove_all(dataDir);
}

void BM_BootToMenuOffline(benchmark::State& state) { BootToMenu(state, false); }
void BM_BootToMenuOnline(benchmark::State& state) { BootToMenu(state, true); }

// Wall time of one default autopilot session of the program beside this benchmark, from its
// spawn to its exit, in milliseconds; a negative number when it could not be run.
double SessionMs(bool online) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string program = ec ? std::string() : (self.parent_path().parent_path() / "app" / "stuntline").string();
    if (program.empty() || !std::filesystem::exists(program)) return -1;
    const std::string data = testing_support::MakeTempDir("stuntline-ratio-bench");
    std::vector<std::string> args = {program, "--quiet", "--seed", "1", "--data-dir", data};
    if (!online) args.emplace_back("--offline");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned) waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove_all(data);
    return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Online and offline sessions in turns (so that both see the same machine), the median of each
// and their ratio.
void BM_SessionOnlineOverOffline(benchmark::State& state) {
    std::vector<double> online, offline;
    for (auto _ : state) {
        const double on = SessionMs(true), off = SessionMs(false);
        if (on < 0 || off < 0) return state.SkipWithError("a session did not complete");
        online.push_back(on);
        offline.push_back(off);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["online_ms"] = median(online);
    state.counters["offline_ms"] = median(offline);
    state.counters["ratio"] = median(online) / median(offline);
}

}  // namespace

BENCHMARK(BM_BootToMenuOffline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BootToMenuOnline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionOnlineOverOffline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(11);
