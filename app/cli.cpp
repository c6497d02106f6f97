#include "app/cli.h"

#include "app/autopilot.h"
#include "app/config_server.h"
#include "app/script_player.h"
#include "app/transcript.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "content/scenes/registry.h"
#include "content/scenes/startup_scene.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/web.h"
#include "runtime/app_run.h"
#include "sandbox/ad_networks.h"
#include "sandbox/native_library.h"
#include "sandbox/profile.h"
#include "services/settings.h"

namespace app {
namespace {
bool ParseDouble(const std::string& s, double& out) {
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && !s.empty();
}
template <class T>
bool ParseInt(const std::string& s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}
}  // namespace

std::string UsageText() {
    return "usage: stuntline [options]\n"
           "  --scene NAME      run one registered scene instead of booting the game\n"
           "  --seconds S       game time to run, in seconds\n"
           "  --fps N           frames per second of game time (default 60)\n"
           "  --data-dir DIR    persistent data folder (default: $XDG_DATA_HOME/stuntline)\n"
           "  --seed N          seed of the random source (default 1)\n"
           "  --profile FILE    sandbox profile: device, native answers, analytics and push behaviour\n"
           "  --offline         the device has no network (airplane mode)\n"
           "  --server URL      the publisher's server to start up against (default: a local\n"
           "                    config server inside the program, serving the packaged server folder)\n"
           "  --set KEY=VALUE   override one packaged setting (repeatable), e.g.\n"
           "                    --set PluginManager.NextScene=Menu\n"
           "  --script FILE     play an input script instead of the autopilot; one input a line,\n"
           "                    \"TIME ACTION [ARGS]\" (TIME: seconds of game time since start; '#' comments):\n"
           "                      press NAME | tap KEY | hold KEY | release KEY | axis Horizontal|Vertical V\n"
           "                      clear AXIS | pointer X Y | drive THROTTLE BRAKE STEER | undrive\n"
           "                      say TEXT | quit   (keys: E, Space, Escape, Return, A..Z, UpArrow, ...)\n"
           "                    e.g. \"2.5 press PlayButton\"; the session ends at quit or 2 s after the last input\n"
           "  --realtime        pace frames to the clock (default: as fast as the machine runs)\n"
           "  --quiet           print only what the player sees (no device or service lines)\n"
           "  --verbose         print the game's own log too\n"
           "  --json            print the transcript as JSON lines (time, scene, kind, text, fields)\n"
           "  --help            this text\n"
           "With neither --scene nor --script the autopilot plays a session: the daily bonus, a stunt\n"
           "run, the result page, home, a mission; it exits with 1 if it could not finish.\n"
           "usage: stuntline serve [--port P] [--root DIR]\n"
           "  runs the local config server on 127.0.0.1 (default root: the packaged server folder)\n"
           "  --version         the program's version\n";
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    std::size_t first = 0;
    if (!args.empty() && args[0] == "serve") {
        o.serve = true;
        first = 1;
    }
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) { r.error = a + " needs a value"; return false; }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--scene") { if (!value(v)) return r; o.scene = v; }
        else if (a == "--seconds") {
            if (!value(v)) return r;
            if (!ParseDouble(v, o.seconds) || o.seconds < 0) { r.error = "--seconds needs a number of seconds >= 0"; return r; }
        } else if (a == "--fps") {
            if (!value(v)) return r;
            if (!ParseInt(v, o.fps) || o.fps < 1 || o.fps > 1000) { r.error = "--fps needs a whole number from 1 to 1000"; return r; }
        } else if (o.serve && a == "--port") {
            if (!value(v)) return r;
            if (!ParseInt(v, o.servePort) || o.servePort < 0 || o.servePort > 65535) { r.error = "--port needs a port number"; return r; }
        } else if (o.serve && a == "--root") {
            if (!value(v)) return r;
            o.serveRoot = v;
        } else if (a == "--profile") {
            if (!value(v)) return r;
            o.profile = v;
        } else if (a == "--data-dir") { if (!value(v)) return r; o.dataDir = v; }
        else if (a == "--offline") o.offline = true;
        else if (a == "--server") {
            if (!value(v)) return r;
            if (v.empty()) { r.error = "--server needs an address"; return r; }
            o.server = v;
        } else if (a == "--set") {
            if (!value(v)) return r;
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) { r.error = "--set needs KEY=VALUE"; return r; }
            o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        }
        else if (a == "--script") { if (!value(v)) return r; o.script = v; }
        else if (a == "--realtime") o.realtime = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--verbose" || a == "-v") o.verbose = true;
        else if (a == "--json") o.json = true;
        else if (a == "--seed") {
            if (!value(v)) return r;
            if (!ParseInt(v, o.seed)) { r.error = "--seed needs a whole number"; return r; }
        } else {
            r.error = "unknown option " + a;
            return r;
        }
    }
    return r;
}

std::string DefaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/stuntline";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/stuntline";
    return "stuntline-data";
}

int Run(const Options& options) { return Run(options, std::cout, std::cerr); }
int Run(const Options& options, std::ostream& out) { return Run(options, out, std::cerr); }

int Run(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.help) { out << UsageText(); return 0; }
    if (options.version) { out << "stuntline " << STUNTLINE_VERSION << "\n"; return 0; }
    if (options.serve) return ServeMain(options.servePort, options.serveRoot.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/server" : options.serveRoot);

    engine::LogBook::SetCapacity(20000);
    Transcript transcript(out, err, {options.json, options.verbose, options.quiet});
    transcript.CaptureLog();
    // What the program set up, undone in reverse on every way out.
    struct Installed {
        bool settings = false, services = false;
        ~Installed() {
            if (services) sandbox::UninstallServices();
            if (settings) Settings::Uninstall();
        }
    } installed;

    const std::string dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    transcript.Add(LineKind::Data, dataDir);
    // The player: an input script, or without a scene of choice the autopilot.
    std::optional<ScriptPlayer> script;
    if (options.script) {
        std::string why;
        script = ScriptPlayer::Load(*options.script, &why);
        if (!script) {
            transcript.Error("--script " + why);
            return 2;
        }
    }
    const bool driven = script || !options.scene;
    content::RegisterScenes();

    std::string error;
    std::optional<Settings> settings = Settings::LoadFile(content::PackagedSettingsPath(), &error);
    if (!settings) {
        transcript.Error("the packaged settings cannot be used: " + error);
        return 2;
    }
    bool serverChosen = options.server.has_value();
    if (options.server && !settings->Set("server", *options.server, &error)) {
        transcript.Error(error);
        return 2;
    }
    for (const auto& [key, value] : options.settings) {
        if (!settings->Set(key, value, &error)) {
            transcript.Error("--set " + key + ": " + error);
            return 2;
        }
        serverChosen = serverChosen || key == "server";
    }
    // The embedded default: the publisher's web side on loopback, so an online start-up is real.
    std::unique_ptr<ConfigServer> localServer;
    if (!options.offline && !serverChosen) {
        localServer = ConfigServer::Start(std::string(STUNTLINE_CONTENT_DIR) + "/server");
        if (!localServer) {
            transcript.Error("the local config server could not start");
            return 2;
        }
        settings->Set("server", localServer->baseUrl());
        // The port changes from run to run; the transcript does not.
        transcript.Add(LineKind::Server, options.verbose ? "local config server on " + localServer->baseUrl()
                                                         : std::string("local config server on loopback"));
    }
    Settings::Install(std::move(*settings));
    installed.settings = true;

    engine::RunOptions run;
    const std::string profilePath =
        options.profile.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json" : options.profile;
    std::string profileError;
    auto profile = sandbox::LoadProfile(profilePath, &profileError);
    if (!profile) {
        transcript.Error(profileError);
        return 2;
    }
    sandbox::ApplyProfile(*profile, run);
    run.dataDir = dataDir;
    run.seed = options.seed;
    run.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
    if (options.offline) run.device.reachability = engine::NetworkReachability::NotReachable;
    sandbox::SandboxServices services = sandbox::InstallServices(*profile);
    services.ads.Seed(options.seed);
    installed.services = true;
    engine::ApplicationRun app(run);
    ScreenWatcher screen(transcript, services.native.get());
    // Adverts the networks put on the screen, and their end.
    screen.Watch([seen = std::size_t{0}](Transcript& t) mutable {
        const auto adverts = sandbox::AdScreen::Events();
        for (; seen < adverts.size(); ++seen) {
            const auto& a = adverts[seen];
            t.AlreadyReported("[device] " + a.network + " " + a.text);
            t.Device("advert", a.network + " " + a.text, {{"network", a.network}});
        }
    });
    std::unique_ptr<Autopilot> pilot;
    if (script) script->SetScreen(&screen);
    else if (driven) pilot = std::make_unique<Autopilot>(screen, Autopilot::Options{options.seed});
    const std::string first = options.scene.value_or("PluginManager");
    if (!app.Boot(first)) {
        transcript.Error("no scene named " + first);
        return 2;
    }
    const double dt = 1.0 / options.fps;
    int code = 0;
    Driver* driver = script ? static_cast<Driver*>(&*script) : pilot.get();
    const double seconds = driven ? options.seconds : (options.seconds > 0 ? options.seconds : 10.0);
    RunDriven(app, driver, &screen, dt, seconds, options.realtime);
    if (driver && (driver->Failed() || (pilot && !pilot->Done()))) code = 1;
    pilot.reset();
    app.Quit();
    services.Flush();
    transcript.Close();
    return code;
}

}  // namespace app
