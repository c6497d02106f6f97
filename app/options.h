#pragma once
// What one run of the program is asked to do: the options the command line gives (app/cli.h reads
// them) and the session takes (app/session.h).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    bool keepGoing = false;  // a script plays on past a failed line (its exit is still 1)
    // --driver PORT: another program plays through JSON lines on 127.0.0.1:PORT (0: any free port,
    // said on the transcript's first lines); none: no driver.
    std::optional<int> driverPort;
    bool realtime = false;  // frames take their own length of real time
    bool quiet = false;     // only what the player sees: no device, service or log lines
    bool verbose = false;   // the game's own log too
    bool json = false;      // the transcript as JSON lines
    bool timings = false;   // where the session's time went, on standard error
    bool mute = false;      // the window plays no sound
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

}  // namespace app
