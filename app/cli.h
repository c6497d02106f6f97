#pragma once
// Command line of the stuntline program.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/views.h"
#include "platform/datetime.h"

namespace app {

// The longest session --seconds asks for: a day of game time.
inline constexpr double kMaxSeconds = 86400;

struct Options {
    std::optional<std::string> scene;  // run this scene instead of booting the game
    double seconds = 0;                // 0: the default session length
    int fps = 60;
    std::string dataDir;  // empty: the XDG default
    std::string profile;  // sandbox profile (device and services); empty: the packaged one
    std::uint64_t seed = 1;
    bool serve = false;  // `stuntline serve`: run the config server only
    bool state = false;  // `stuntline state`: print the data folder's saved state
    int servePort = 0;
    std::string serveRoot;
    bool help = false;
    bool version = false;
    // Start-up's network: by default a config server runs inside the program on loopback and
    // the settings' addresses point at it. `server` points them at another server instead;
    // `offline` puts the device in airplane mode.
    bool offline = false;
    std::optional<std::string> server;
    // "--set key=value" overrides of the packaged settings, in command-line order.
    std::vector<std::pair<std::string, std::string>> settings;
    // Who plays: without --scene the autopilot does; an input script replaces it.
    std::optional<std::string> script;
    bool realtime = false;  // frames take their own length of real time
    bool quiet = false;     // only what the player sees: no device, service or log lines
    bool verbose = false;   // the game's own log too
    bool json = false;      // the transcript as JSON lines
    bool timings = false;   // where the session's time went, on standard error
    // "YYYY-MM-DD HH:MM:SS": the device clock (or the served time of `serve`) starts there for a
    // reproducible run; none: the profile's clock, else the machine's local time.
    std::optional<std::string> clock;
    // `stuntline window`: the game in a desktop window, played by a person, or with `autopilot`
    // shown playing at real time.
    bool window = false;
    bool autopilot = false;
    // --shots DIR: pictures of the run, every `shotEvery` seconds and at each key moment.
    std::string shotsDir;
    double shotEvery = 5;
};

struct ParseResult {
    Options options;
    std::string error;  // non-empty: the arguments were not understood
};

ParseResult ParseArguments(const std::vector<std::string>& args);
std::string UsageText();
// A few lines that follow a usage error's one-line message.
std::string ShortUsage();
// $XDG_DATA_HOME/stuntline, else $HOME/.local/share/stuntline, else ./stuntline-data.
std::string DefaultDataDir();
// The machine's local date and time now, with its offset from UTC in minutes.
struct MachineTime {
    engine::DateTime local;
    int utcOffsetMinutes = 0;
};
MachineTime MachineLocalTime();

// Runs the program; returns the process exit code: 0 played, 1 the autopilot or the script could
// not go on, 2 bad options, files or folders (nothing played).
int Run(const Options& options);
// The same, with the transcript written to `out` and the program's own warnings and errors to
// `err` (standard error by default).
int Run(const Options& options, std::ostream& out);
int Run(const Options& options, std::ostream& out, std::ostream& err);
// The same, with a way to see the run: without one, a run that asks for a window or pictures is
// refused (exit 2); `stuntline-view` passes OpenWindowAndPictures (app/views.h).
int Run(const Options& options, std::ostream& out, std::ostream& err, const OpenRunViews& views);
class Driver;
class ScreenWatcher;
// What a caller plugs into one launch (the farm): who plays in place of the autopilot or a
// script, and whether the launch ended as a kill ends a process: then nothing of the quit runs
// (no quit notifications, no services catching up), `atKill` is called before anything is torn
// down, and the launch returns 0.
struct LaunchHooks {
    std::function<std::unique_ptr<Driver>(ScreenWatcher& screen)> player;
    std::function<bool()> killed;
    std::function<void()> atKill;
};
int Run(const Options& options, std::ostream& out, std::ostream& err, const OpenRunViews& views, const LaunchHooks& hooks);
// Whether a run asks to be seen (a window or pictures).
bool WantsViews(const Options& options);
// The keys a person plays with in the window (in --help and the window's hint line).
std::string WindowKeysHelp();

}  // namespace app
