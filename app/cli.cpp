#include "app/cli.h"

#include "app/autopilot.h"
#include "app/config_server.h"
#include "app/script_player.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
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
#include "platform/web.h"
#include "runtime/app_run.h"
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
const char* LevelName(engine::LogLevel l) {
    switch (l) {
        case engine::LogLevel::Warning: return "warning: ";
        case engine::LogLevel::Error: return "error: ";
        default: return "";
    }
}
// Frames run as fast as they can, except while a web transfer is under way: then each frame
// takes its own length of real time. Replies arrive in real time while the game's waits for
// them (the probe's limit, start-up's sequences) count frames; running ahead of the clock would
// make a loopback reply look like a network that never answers.
void RunPaced(engine::ApplicationRun& app, double seconds, double dt) {
    const int frames = static_cast<int>(std::ceil(seconds / dt - 1e-9));
    for (int i = 0; i < frames && !engine::Application::QuitRequested(); ++i) {
        const auto frameStart = std::chrono::steady_clock::now();
        app.Step(dt);
        if (engine::WebClient::ActiveCount() > 0)
            std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(dt));
    }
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
           "  --quiet           print only what the player sees, not the game's log\n"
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

int Run(const Options& options) { return Run(options, std::cout); }

int Run(const Options& options, std::ostream& out) {
    if (options.help) { std::cout << UsageText(); return 0; }
    if (options.version) { std::cout << "stuntline " << STUNTLINE_VERSION << "\n"; return 0; }
    if (options.serve) return ServeMain(options.servePort, options.serveRoot.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/server" : options.serveRoot);

    engine::LogBook::SetCapacity(20000);
    if (!options.quiet) engine::LogBook::SetEcho([](const engine::LogEntry& e) { std::cout << LevelName(e.level) << e.text << "\n"; });
    // The player: an input script, or without a scene of choice the autopilot.
    std::optional<ScriptPlayer> script;
    if (options.script) {
        std::string why;
        script = ScriptPlayer::Load(*options.script, &why);
        if (!script) {
            std::cerr << "stuntline: --script " << why << "\n";
            engine::LogBook::SetEcho({});
            return 2;
        }
    }
    const bool driven = script || !options.scene;
    content::RegisterScenes();

    std::string error;
    std::optional<Settings> settings = Settings::LoadFile(content::PackagedSettingsPath(), &error);
    if (!settings) {
        std::cerr << "stuntline: the packaged settings cannot be used: " << error << "\n";
        engine::LogBook::SetEcho({});
        return 2;
    }
    bool serverChosen = options.server.has_value();
    if (options.server && !settings->Set("server", *options.server, &error)) {
        std::cerr << "stuntline: " << error << "\n";
        engine::LogBook::SetEcho({});
        return 2;
    }
    for (const auto& [key, value] : options.settings) {
        if (!settings->Set(key, value, &error)) {
            std::cerr << "stuntline: --set " << key << ": " << error << "\n";
            engine::LogBook::SetEcho({});
            return 2;
        }
        serverChosen = serverChosen || key == "server";
    }
    // The embedded default: the publisher's web side on loopback, so an online start-up is real.
    std::unique_ptr<ConfigServer> localServer;
    if (!options.offline && !serverChosen) {
        ConfigServerOptions serverOptions;
        serverOptions.root = std::string(STUNTLINE_CONTENT_DIR) + "/server";
        serverOptions.graphFolder = std::string(STUNTLINE_CONTENT_DIR) + "/graph";
        localServer = ConfigServer::Start(std::move(serverOptions));
        if (!localServer) {
            std::cerr << "stuntline: the local config server could not start\n";
            engine::LogBook::SetEcho({});
            return 2;
        }
        settings->Set("server", localServer->baseUrl());
        std::cout << "[server] local config server on " << localServer->baseUrl() << "\n";
    }
    Settings::Install(std::move(*settings));

    engine::RunOptions run;
    const std::string profilePath =
        options.profile.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json" : options.profile;
    std::string profileError;
    auto profile = sandbox::LoadProfile(profilePath, &profileError);
    if (!profile) {
        std::cerr << "stuntline: " << profileError << "\n";
        Settings::Uninstall();
        engine::LogBook::SetEcho({});
        return 2;
    }
    sandbox::ApplyProfile(*profile, run);
    run.dataDir = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    run.seed = options.seed;
    run.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
    if (options.offline) run.device.reachability = engine::NetworkReachability::NotReachable;
    // The social stand-ins: the Graph side the settings name, and a cloud folder beside the data
    // folder (a reinstall deletes the data folder, not the cloud).
    profile->social.facebook.graphRoot = Settings::Installed()->String("FacebookClient.GraphRoot");
    profile->social.facebook.appId = Settings::Installed()->String("FacebookClient.AppId");
    if (profile->social.playServices.cloudFolder.empty()) {
        std::filesystem::path data = std::filesystem::path(run.dataDir).lexically_normal();
        if (data.filename().empty()) data = data.parent_path();
        profile->social.playServices.cloudFolder = data.string() + ".cloud";
    }
    sandbox::SandboxServices services = sandbox::InstallServices(*profile);
    engine::ApplicationRun app(run);
    std::unique_ptr<ScreenWatcher> screen;
    std::unique_ptr<Autopilot> pilot;
    if (driven) {
        screen = std::make_unique<ScreenWatcher>(out, services.native.get());
        if (script) script->SetScreen(screen.get());
        else pilot = std::make_unique<Autopilot>(*screen, Autopilot::Options{options.seed});
    } else {
        engine::SceneManager::AddSceneLoaded([](const engine::SceneInfo& s) { std::cout << "[scene] " << s.name << "\n"; });
    }
    const std::string first = options.scene.value_or("PluginManager");
    if (!app.Boot(first)) {
        std::cerr << "stuntline: no scene named " << first << "\n";
        sandbox::UninstallServices();
        Settings::Uninstall();
        engine::LogBook::SetEcho({});
        return 2;
    }
    const double dt = 1.0 / options.fps;
    int code = 0;
    if (driven) {
        Driver* driver = script ? static_cast<Driver*>(&*script) : pilot.get();
        RunDriven(app, driver, screen.get(), dt, options.seconds, options.realtime);
        if (driver->Failed() || (pilot && !pilot->Done())) code = 1;
        pilot.reset();
        screen.reset();
    } else if (options.realtime) {
        RunDriven(app, nullptr, nullptr, dt, options.seconds > 0 ? options.seconds : 10.0, true);
    } else {
        RunPaced(app, options.seconds > 0 ? options.seconds : 10.0, dt);
    }
    app.Quit();
    services.Flush();
    sandbox::UninstallServices();
    Settings::Uninstall();
    engine::LogBook::SetEcho({});
    return code;
}

}  // namespace app
