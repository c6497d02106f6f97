/*
 * Turns a list of argument strings into one options record plus an error text, and supplies the
 * help texts and the defaults taken from the machine. ParseArguments walks the list once: a
 * leading word picks the mode, each option goes through the number parsers or a check of its own,
 * and rules about combinations run after the walk. The first problem ends the parse, so a caller
 * has to look at the error before it uses the options. UsageText is put together from the scene
 * names, the script help and the key list. WantsViews works on options that are already parsed.
 */
#include "app/cli.h"

#include "app/autopilot.h"
#include "app/config_server.h"
#include "app/script_player.h"
#include "app/setup_checks.h"
#include "app/state.h"
#include "app/transcript.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "content/scenes/registry.h"
#include "content/scenes/startup_scene.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/web.h"
#include "runtime/app_run.h"
#include "sandbox/ad_networks.h"
#include "sandbox/native_library.h"
#include "sandbox/profile.h"
#include "sandbox/service_thread.h"
#include "services/settings.h"

namespace app {
namespace {
// Succeeds when strtod consumes the whole text, so "1.5" passes and "1.5s" does not. strtod also
// takes "inf", "nan" and leading spaces, which is why callers add their own range checks. `out` is
// written even on failure.
bool ParseDouble(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    // For an empty string `end` already points at the terminator, so emptiness needs its own test.
    return end && *end == '\0' && !s.empty();
}
// Strict whole-number parse for the integer type of `out`: a leading space or plus sign, or a
// value too large for the type, fails.
template <class T>
bool ParseInt(const std::string& s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars stops quietly at the first character it cannot use: "60x" gives 60 without an
    // error code, and the pointer comparison is what rejects it.
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}
}  // namespace

// The option list is written by hand and not derived from ParseArguments, so a new option has to
// be added in both places.
std::string UsageText() {
    std::string scenes;
    // The separator goes in front of each name but the first, so the list ends without a comma.
    for (const std::string& name : content::SceneNames()) scenes += (scenes.empty() ? "" : ", ") + name;
    char seconds[160];
    // This line is formatted apart from the rest because it carries kMaxSeconds, the same limit
    // ParseArguments enforces. It ends in the middle of a sentence that the literal after it in
    // the return expression completes.
    std::snprintf(seconds, sizeof seconds,
                  "  --seconds S       stop after S seconds of game time, 0 to %.0f (default 0: until the\n", kMaxSeconds);
    return "usage: stuntline [options]          play a session (the autopilot, or --script)\n"
           "       stuntline state [--data-dir DIR] [--profile FILE] [--clock T]  print the saved state as JSON\n"
           "                    (the cloud copy from the profile's play-services cloud folder), judged at T\n"
           "       stuntline serve [--port P] [--root DIR] [--clock T]  run the local config server only\n"
           "       stuntline farm [--sessions N] [--jobs J] [--seed S] [--out DIR] ...  seeded random\n"
           "                    sessions checked against the game's rules (stuntline farm --help)\n"
           "options:\n"
           "  --scene NAME      run one scene instead of booting the game; NAME is one of\n"
           "                    " +
           scenes + "\n" + std::string(seconds) +
           "                    autopilot or the script is done; with --scene, 10 s)\n"
           "  --fps N           frames per second of game time, 1 to 1000 (default 60)\n"
           "  --data-dir DIR    persistent data folder (default: $XDG_DATA_HOME/stuntline)\n"
           "  --seed N          seed of the random source (default 1)\n"
           "  --profile FILE    sandbox profile: the device and the outside services' behaviour\n"
           "  --offline         the device has no network (airplane mode)\n"
           "  --server URL      http:// or https:// address of the publisher's server to start up\n"
           "                    against (default: a local config server inside the program)\n"
           "  --set KEY=VALUE   override one packaged setting (repeatable), e.g.\n"
           "                    --set PluginManager.NextScene=Menu\n"
           "  --script FILE     play an input script instead of the autopilot (see below)\n"
           "  --keep-going      a script plays on past a failed line (the exit is still 1)\n"
           "  --driver PORT     another program plays through JSON lines on 127.0.0.1:PORT (0: any\n"
           "                    free port; the port and the key to send first are on the transcript)\n"
           "  --clock \"YYYY-MM-DD HH:MM:SS\"  the device clock at launch, for a reproducible run\n"
           "                    (default: the profile's \"clock\", else the machine's local time)\n"
           "  --realtime        pace frames to the clock (default: as fast as the machine runs)\n"
           "  --verbose, -v     also print the game's own log\n"
           "  --quiet           print only what the player sees (no device or service lines)\n"
           "  --json            print the transcript as JSON lines: time, scene, kind, text, fields\n"
           "  --timings         print where the session's time went to standard error: start-up,\n"
           "                    frames, waits for transfers, shut-down; frame time p50/p99/worst\n"
           "  --mute            the window plays no sound (without an audio device it is silent anyway)\n"
           "  --shots DIR       pictures of the run (rendered off screen): a PNG every few seconds and at\n"
           "                    each key moment, named by scene and time, and DIR/contact-sheet.png\n"
           "  --shot-every S    seconds of game time between pictures (default 5; 0: key moments only)\n"
           "  --help, -h        this text;  --version  the program's version\n"
           "scripts: one line each, \"TIME ACTION [ARGS]\", TIME in seconds of game time since the start,\n"
           "or after a wait since it ended; '#' starts a comment; the session ends at quit or 2 s after\n"
           "the last line. Each line is echoed as it is played; a failed line (a press that cannot\n"
           "happen, a wait that runs out, an expectation that does not hold) stops the script and\n"
           "makes the exit 1 (--keep-going plays on). Actions:\n" +
           ScriptHelp() +
           "  e.g. content/scripts/drive_nearest.txt: to the stunt level, walk to the nearest\n"
           "  vehicle, drive it.\n"
           "exit codes: 0 the session was played; 1 the autopilot or the script could not go on\n"
           "(it says where and why); 2 bad options, files or folders (nothing was played); 130 or\n"
           "143 stopped by Ctrl-C or SIGTERM (the game was paused and closed, its saves written).\n"
           "window: stuntline window [--autopilot | --driver PORT] [options] plays the game in a desktop window from the\n"
           "  start-up scene on; --autopilot shows the session playing at real time.\n"
           "  keys: " +
           WindowKeysHelp() +
           "\n"
           "serve: runs the local config server on 127.0.0.1 (default root: the packaged server folder);\n"
           "  /time.php tells the machine's local time, or the fixed time of serve --clock; the Graph stand-in\n"
           "  answers under /graph.\n";
}

std::string ShortUsage() {
    return "usage: stuntline [--scene NAME] [--seconds S] [--data-dir DIR] [--seed N] [--offline]\n"
           "                 [--server URL] [--script FILE] [--verbose] [--json] ...\n"
           "       stuntline state [--data-dir DIR] | stuntline serve [--port P] | stuntline window\n"
           "stuntline --help explains every option.\n";
}

// `args` starts after the program name. Options are stored as they are read, so a result with an
// error can hold a half-filled record. --help and --version set a flag and do not end the walk: a
// bad option after --help is still an error.
ParseResult ParseArguments(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    std::size_t first = 0;
    // A mode word counts in first place alone. In "--json state" the word reaches the option chain
    // and is reported as an unknown option.
    if (!args.empty() && args[0] == "serve") {
        o.serve = true;
        first = 1;
    } else if (!args.empty() && args[0] == "state") {
        o.state = true;
        first = 1;
    } else if (!args.empty() && args[0] == "window") {
        o.window = true;
        first = 1;
    }
    // Remembers that --shot-every was typed, which the stored interval cannot tell because it has
    // a default.
    bool shotEveryGiven = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves `i` onto it, so the loop does
        // not read it as an option. The value is taken whatever it looks like: "--scene --json"
        // names a scene "--json". `a` was bound before the move and still names the option in
        // later messages and tests.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                r.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--scene") {
            if (!value(v)) return r;
            o.scene = v;
        } else if (a == "--seconds") {
            if (!value(v)) return r;
            // The isfinite test turns away "nan", which would slip through both range comparisons
            // because each is false for it.
            if (!ParseDouble(v, o.seconds) || !std::isfinite(o.seconds) || o.seconds < 0 || o.seconds > kMaxSeconds) {
                r.error = "--seconds needs a number of seconds from 0 to " + std::to_string(static_cast<int>(kMaxSeconds));
                return r;
            }
        } else if (a == "--fps") {
            if (!value(v)) return r;
            if (!ParseInt(v, o.fps) || o.fps < 1 || o.fps > 1000) {
                r.error = "--fps needs a whole number from 1 to 1000";
                return r;
            }
        } else if (o.serve && a == "--port") {
            // Reached in serve mode alone; in other modes the name falls through to the unknown
            // option error. The same holds for --root.
            if (!value(v)) return r;
            if (!ParseInt(v, o.servePort) || o.servePort < 0 || o.servePort > 65535) {
                r.error = "--port needs a port number";
                return r;
            }
        } else if (o.serve && a == "--root") {
            if (!value(v)) return r;
            o.serveRoot = v;
        } else if (a == "--profile") {
            if (!value(v)) return r;
            o.profile = v;
        } else if (a == "--data-dir") {
            if (!value(v)) return r;
            o.dataDir = v;
        } else if (a == "--offline") o.offline = true;
        else if (a == "--server") {
            if (!value(v)) return r;
            if (auto why = ServerAddressProblem(v)) {
                r.error = "--server: " + *why;
                return r;
            }
            o.server = v;
        } else if (a == "--set") {
            if (!value(v)) return r;
            // Splits at the first '=', so "A=B=C" sets A to "B=C" and "A=" sets an empty value.
            // "=B" has no key and is refused. Repeated keys are all kept, in the order given.
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                r.error = "--set needs KEY=VALUE";
                return r;
            }
            o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--script") {
            if (!value(v)) return r;
            o.script = v;
        } else if (a == "--keep-going") {
            o.keepGoing = true;
        } else if (a == "--driver") {
            if (!value(v)) return r;
            int port = 0;
            // Parsed into a local, so the option is set once the port has passed its check.
            if (!ParseInt(v, port) || port < 0 || port > 65535) {
                r.error = "--driver needs a port number (0: any free port)";
                return r;
            }
            o.driverPort = port;
        } else if (a == "--clock") {
            if (!value(v)) return r;
            // The parse serves as a check here; the option keeps the text itself.
            if (!engine::DateTime::Parse(v)) {
                r.error = "--clock needs a local date and time \"YYYY-MM-DD HH:MM:SS\"";
                return r;
            }
            o.clock = v;
        } else if (a == "--realtime") o.realtime = true;
        else if (o.window && a == "--autopilot") o.autopilot = true;
        else if (a == "--shots") {
            if (!value(v)) return r;
            // An empty folder name means "no pictures" in the last check below and in WantsViews,
            // so it cannot be accepted as a value.
            if (v.empty()) {
                r.error = "--shots needs a folder";
                return r;
            }
            o.shotsDir = v;
        } else if (a == "--shot-every") {
            if (!value(v)) return r;
            shotEveryGiven = true;
            // Written as a negated >= so that "nan" is refused as well; a plain "< 0" would let it
            // through. Zero is valid.
            if (!ParseDouble(v, o.shotEvery) || !(o.shotEvery >= 0)) {
                r.error = "--shot-every needs a number of seconds >= 0";
                return r;
            }
        } else if (a == "--quiet") o.quiet = true;
        else if (a == "--verbose" || a == "-v") o.verbose = true;
        else if (a == "--json") o.json = true;
        else if (a == "--timings") o.timings = true;
        else if (a == "--mute") o.mute = true;
        else if (a == "--seed") {
            if (!value(v)) return r;
            if (!ParseInt(v, o.seed)) {
                r.error = "--seed needs a whole number";
                return r;
            }
        } else {
            r.error = "unknown option " + a;
            return r;
        }
        // `state` reads a data folder (and the cloud folder a profile names) and nothing else, at
        // the machine's clock or the one given.
        if (o.state && a != "--data-dir" && a != "--profile" && a != "--clock" && a != "--help" && a != "-h") {
            r.error = "stuntline state takes only --data-dir DIR, --profile FILE and --clock T";
            return r;
        }
    }
    // Checked after the loop because options may come in any order: --keep-going may stand before
    // its --script. The chain reports one conflict, the first that applies.
    if (o.driverPort && o.script) r.error = "--driver and --script both say who plays: choose one";
    else if (o.driverPort && o.autopilot) r.error = "--driver and --autopilot both say who plays: choose one";
    else if (o.keepGoing && !o.script) r.error = "--keep-going is for a --script";
    else if (o.shotsDir.empty() && shotEveryGiven) r.error = "--shot-every needs --shots DIR";
    return r;
}

std::string DefaultDataDir() {
    // A variable that is set but empty counts as unset, otherwise the folder would land at
    // "/stuntline" in the file system root.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/stuntline";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/stuntline";
    // A relative path, so it depends on the directory the program is started from.
    return "stuntline-data";
}

MachineTime MachineLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    MachineTime t;
    // On failure the result keeps its defaults: a default date and an offset of 0.
    if (!::localtime_r(&now, &local)) return t;
    // tm counts years from 1900 and months from 0. Its seconds can reach 60 on a leap second,
    // which is held at 59; a date that Make refuses becomes the default one.
    t.local = engine::DateTime::Make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     std::min(local.tm_sec, 59))
                  .value_or(engine::DateTime{});
    // tm_gmtoff is in seconds east of UTC: 19800 becomes 330 minutes, and zones west of UTC come
    // out negative.
    t.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return t;
}

bool WantsViews(const Options& options) {
    // The modes that play no session are ruled out first, so "serve --shots DIR" gives false. The
    // script is asked last, when neither a window nor --shots has settled the answer, and is
    // dereferenced after the test that there is one.
    return !options.help && !options.version && !options.state && !options.serve &&
           (options.window || !options.shotsDir.empty() || (options.script && ScriptTakesPictures(*options.script)));
}

std::string WindowKeysHelp() {
    // Has no line break at the end; UsageText adds its own after it.
    return "W/S or Up/Down drive and walk, A/D or Left/Right steer and turn, Space handbrake, E get in and out, "
           "P pause, Esc back, F3 frame rate, mouse or Tab and Enter press the buttons";
}

}  // namespace app
