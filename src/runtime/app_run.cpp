#include "runtime/app_run.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/run_static.h"
#include "platform/web.h"
#include "runtime/systems.h"

namespace engine {
namespace {
std::vector<std::function<void(World&)>>& systemFactories() {
    static std::vector<std::function<void(World&)>> f;
    return f;
}

// Temporary files of writes and downloads that a killed run left half done: "<name>.tmp" of
// File::WriteAllBytes and "<name>.part<pid>-<n>" of file downloads. No write is under way when a
// run starts, so any of them in the data folder is a leftover.
bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsLeftover(std::string_view name) {
    if (name.size() > 4 && name.ends_with(".tmp")) return true;
    const size_t dot = name.rfind(".part");
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view tail = name.substr(dot + 5);  // "<pid>-<n>"
    const size_t dash = tail.find('-');
    return dash != std::string_view::npos && IsDigits(tail.substr(0, dash)) && IsDigits(tail.substr(dash + 1));
}

void RemoveInterruptedWrites(const std::string& folder) {
    for (const std::string& name : File::FilesIn(folder)) {
        if (!IsLeftover(name)) continue;
        if (File::Delete(folder + "/" + name)) Debug::Log("Removed the unfinished file " + name + " of an earlier run");
    }
}
}  // namespace

void ApplicationRun::RegisterSystem(std::function<void(World&)> install) { systemFactories().push_back(std::move(install)); }

ApplicationRun::ApplicationRun(RunOptions options) : options_(std::move(options)) {
    ResetRunStatics();
    Random::InitState(options_.seed);
    Application::Device() = options_.device;
    Application::ResetRecords();
    if (options_.dataDir.empty()) options_.dataDir = std::string(1, '.');  // not = ".": GCC 12 -O3 warns falsely (-Wrestrict)
    std::error_code ec;
    std::filesystem::create_directories(options_.dataDir, ec);
    if (ec) Debug::LogError("Could not create the data folder " + options_.dataDir + ": " + ec.message());
    Application::SetPersistentDataPath(options_.dataDir);
    RemoveInterruptedWrites(options_.dataDir);
    DeviceClock::SetUtcOffsetMinutes(options_.utcOffsetMinutes);
    if (options_.clock) DeviceClock::Set(*options_.clock);
    if (!options_.resourcesDir.empty()) Resources::SetRoot(options_.resourcesDir);
    AudioListener::SetVolume(1);
    RenderSettings::Reset();
    prefs_ = OpenPreferenceStore(options_.dataDir + "/prefs.sqlite");
    PlayerPrefs::Bind(prefs_.get());
    world_ = std::make_unique<World>();
    InstallBuiltInSystems(*world_);
    for (auto& install : systemFactories()) install(*world_);
}

ApplicationRun::~ApplicationRun() {
    // No transfer may complete into a world that is gone.
    WebClient::CancelAll();
    world_.reset();
    if (PlayerPrefs::Bound() == prefs_.get()) PlayerPrefs::Bind(nullptr);
}

bool ApplicationRun::Boot(const std::string& firstScene) { return world_->LoadSceneImmediately(firstScene); }

}  // namespace engine
