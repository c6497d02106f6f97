#pragma once
// One application run: the process-wide state a phone would give a fresh launch of the game.
// Creating a run resets every static of the game, seeds the random source, sets the device,
// opens the preference store in the data folder and creates the world with its frame systems.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/prefs.h"
#include "runtime/world.h"

namespace engine {

struct RunOptions {
    std::string dataDir;  // persistent data folder; created when missing
    std::uint64_t seed = 1;
    DeviceInfo device;
    std::optional<DateTime> clock;  // device clock at start (local); default: keep the clock as it is
    int utcOffsetMinutes = 0;
    std::string resourcesDir;  // authored resources (texts, pictures); empty: keep the current one
};

class ApplicationRun {
public:
    explicit ApplicationRun(RunOptions options);
    ~ApplicationRun();
    ApplicationRun(const ApplicationRun&) = delete;
    ApplicationRun& operator=(const ApplicationRun&) = delete;

    World& world() { return *world_; }
    const RunOptions& options() const { return options_; }
    PrefsBackend* prefs() { return prefs_.get(); }

    // Loads the first scene (by name) at once, outside a frame.
    bool Boot(const std::string& firstScene);
    void Step(double dt = 1.0 / 60.0) { world_->Step(dt); }
    void RunFor(double seconds, double dt = 1.0 / 60.0) { world_->RunFor(seconds, dt); }
    // Quit notifications, then every object is destroyed; the run can then only be discarded.
    void Quit() { world_->Quit(); }

    // Frame systems (physics, tweens, audio, ...) register a factory once per process; every
    // new run's world gets one of each.
    static void RegisterSystem(std::function<void(World&)> install);
    // Registers `System` the first time it is asked for (every later run's world gets one) and
    // adds one to the current world when it has none. Main thread.
    template <class System>
    static void EnsureSystem() {
        static const bool registered = [] {
            RegisterSystem([](World& w) { w.AddSystem<System>(); });
            return true;
        }();
        (void)registered;
        if (World* w = World::Current(); w && !w->GetSystem<System>()) w->AddSystem<System>();
    }

private:
    RunOptions options_;
    std::unique_ptr<PrefsBackend> prefs_;
    std::unique_ptr<World> world_;
};

// Opens the preference store file of a data folder (SQLite). Never null: a store that cannot
// be opened is reported in the log and replaced by one that lives only for the run.
std::unique_ptr<PrefsBackend> OpenPreferenceStore(const std::string& path);

}  // namespace engine
