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
#include "progress/scene_names.h"
#include "runtime/app_run.h"
#include "runtime/web_preload.h"
#include "sandbox/ad_networks.h"
#include "sandbox/native_library.h"
#include "sandbox/profile.h"
#include "sandbox/service_thread.h"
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
    std::string scenes;
    for (const std::string& name : content::SceneNames()) scenes += (scenes.empty() ? "" : ", ") + name;
    char seconds[160];
    std::snprintf(seconds, sizeof seconds,
                  "  --seconds S       stop after S seconds of game time, 0 to %.0f (default 0: until the\n", kMaxSeconds);
    return "usage: stuntline [options]          play a session (the autopilot, or --script)\n"
           "       stuntline state [--data-dir DIR] [--profile FILE]  print the saved state as JSON (the cloud\n"
           "                    copy from the profile's play-services cloud folder)\n"
           "       stuntline serve [--port P] [--root DIR] [--clock T]  run the local config server only\n"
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
           "  --clock \"YYYY-MM-DD HH:MM:SS\"  the device clock at launch, for a reproducible run\n"
           "                    (default: the profile's \"clock\", else the machine's local time)\n"
           "  --realtime        pace frames to the clock (default: as fast as the machine runs)\n"
           "  --verbose, -v     also print the game's own log\n"
           "  --quiet           print only what the player sees (no device or service lines)\n"
           "  --json            print the transcript as JSON lines: time, scene, kind, text, fields\n"
           "  --timings         print where the session's time went to standard error: start-up,\n"
           "                    frames, waits for transfers, shut-down; frame time p50/p99/worst\n"
           "  --shots DIR       pictures of the run (rendered off screen): a PNG every few seconds and at\n"
           "                    each key moment, named by scene and time, and DIR/contact-sheet.png\n"
           "  --shot-every S    seconds of game time between pictures (default 5; 0: key moments only)\n"
           "  --help, -h        this text;  --version  the program's version\n"
           "scripts: one input a line, \"TIME ACTION [ARGS]\", TIME in seconds of game time since the\n"
           "start; '#' starts a comment; the session ends at quit or 2 s after the last input.\n"
           "Each input is echoed as it is played. Actions:\n" +
           ScriptHelp() +
           "  e.g. content/scripts/drive_nearest.txt: to the stunt level, walk to the nearest\n"
           "  vehicle, drive it.\n"
           "exit codes: 0 the session was played; 1 the autopilot or the script could not go on\n"
           "(it says where and why); 2 bad options, files or folders (nothing was played).\n"
           "window: stuntline window [--autopilot] [options] plays the game in a desktop window from the\n"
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

ParseResult ParseArguments(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    std::size_t first = 0;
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
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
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
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                r.error = "--set needs KEY=VALUE";
                return r;
            }
            o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--script") {
            if (!value(v)) return r;
            o.script = v;
        } else if (a == "--clock") {
            if (!value(v)) return r;
            if (!engine::DateTime::Parse(v)) {
                r.error = "--clock needs a local date and time \"YYYY-MM-DD HH:MM:SS\"";
                return r;
            }
            o.clock = v;
        } else if (a == "--realtime") o.realtime = true;
        else if (o.window && a == "--autopilot") o.autopilot = true;
        else if (a == "--shots") {
            if (!value(v)) return r;
            if (v.empty()) {
                r.error = "--shots needs a folder";
                return r;
            }
            o.shotsDir = v;
        } else if (a == "--shot-every") {
            if (!value(v)) return r;
            if (!ParseDouble(v, o.shotEvery) || !(o.shotEvery >= 0)) {
                r.error = "--shot-every needs a number of seconds >= 0";
                return r;
            }
        } else if (a == "--quiet") o.quiet = true;
        else if (a == "--verbose" || a == "-v") o.verbose = true;
        else if (a == "--json") o.json = true;
        else if (a == "--timings") o.timings = true;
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
        // `state` reads a data folder (and the cloud folder a profile names) and nothing else.
        if (o.state && a != "--data-dir" && a != "--profile" && a != "--help" && a != "-h") {
            r.error = "stuntline state takes only --data-dir DIR and --profile FILE";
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

MachineTime MachineLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    MachineTime t;
    if (!::localtime_r(&now, &local)) return t;
    t.local = engine::DateTime::Make(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     std::min(local.tm_sec, 59))
                  .value_or(engine::DateTime{});
    t.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return t;
}

int Run(const Options& options) { return Run(options, std::cout, std::cerr); }
int Run(const Options& options, std::ostream& out) { return Run(options, out, std::cerr); }
int Run(const Options& options, std::ostream& out, std::ostream& err) { return Run(options, out, err, OpenRunViews{}); }

bool WantsViews(const Options& options) {
    return !options.help && !options.version && !options.state && !options.serve && (options.window || !options.shotsDir.empty());
}

std::string WindowKeysHelp() {
    return "W/S or Up/Down drive and walk, A/D or Left/Right steer and turn, Space handbrake, E get in and out, "
           "P pause, Esc back, mouse taps the buttons";
}

namespace {

double Milliseconds(double seconds) { return seconds * 1000; }

std::string Ms(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, seconds < 0.01 ? "%.3f ms" : "%.1f ms", Milliseconds(seconds));
    return buffer;
}

// The process's own peak resident memory in kB (VmHWM), 0 when it cannot be read. Not the
// rusage figure: that one also counts the memory of whatever started the program, up to the
// moment it replaced itself with this one.
long PeakResidentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    long kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

void PrintTimings(std::ostream& err, const FrameTimings& t, double startup, double quit, double flush, double total,
                  double played) {
    std::vector<float> sorted = t.frameSeconds;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) {
        return sorted.empty() ? 0.0 : static_cast<double>(sorted[static_cast<std::size_t>(q * (sorted.size() - 1))]);
    };
    err << "timings: start-up " << Ms(startup) << "; " << t.frameSeconds.size() << " frames " << Ms(t.frames) << " ("
        << t.sceneLoads << " with a scene load: " << Ms(t.sceneLoadFrames) << "); input decisions " << Ms(t.driver)
        << "; waiting on transfers " << Ms(t.waits) << " in " << t.waitedFrames << " frames; shut-down " << Ms(quit + flush)
        << " (quit " << Ms(quit) << ", services catching up " << Ms(flush) << ")\n";
    char line[256];
    std::snprintf(line, sizeof line, "timings: total %.1f ms for %.1f s of game time: %.0fx real time\n", Milliseconds(total),
                  played, total > 0 ? played / total : 0.0);
    err << line;
    err << "timings: frame time p50 " << Ms(at(0.5)) << ", p99 " << Ms(at(0.99)) << ", worst "
        << Ms(sorted.empty() ? 0.0 : static_cast<double>(sorted.back())) << " (frame " << t.worstFrame + 1 << ", "
        << t.worstFrameScene << ")\n";
    if (const long kb = PeakResidentKb(); kb > 0) {
        std::snprintf(line, sizeof line, "timings: peak memory %.1f MB\n", static_cast<double>(kb) / 1024.0);
        err << line;
    }
    for (const auto& s : t.byScene) {
        std::snprintf(line, sizeof line, "timings:   %-16s %5ld frames %8.3f ms (%.1f us each), deciding %.3f ms\n",
                      s.scene.c_str(), s.frames, Milliseconds(s.seconds), s.frames ? s.seconds * 1e6 / s.frames : 0.0,
                      Milliseconds(s.deciding));
        err << line;
    }
}

}  // namespace

int Run(const Options& options, std::ostream& out, std::ostream& err, const OpenRunViews& openViews) {
    const auto runStart = std::chrono::steady_clock::now();
    auto elapsed = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    if (options.help) {
        out << UsageText();
        return 0;
    }
    if (options.version) {
        out << "stuntline " << STUNTLINE_VERSION << "\n";
        return 0;
    }
    if (options.state) return StateMain(options.dataDir.empty() ? DefaultDataDir() : options.dataDir, out, err, options.profile);
    if (options.serve)
        return ServeMain(options.servePort,
                         options.serveRoot.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/server" : options.serveRoot,
                         options.clock ? engine::DateTime::Parse(*options.clock) : std::nullopt);

    if (WantsViews(options) && !openViews) {
        err << "stuntline: error: this build of the program shows nothing; a window or pictures need stuntline-view\n";
        return 2;
    }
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
    if (auto why = DataFolderProblem(dataDir)) {
        transcript.Error("the data folder cannot be used: " + *why);
        return 2;
    }
    // Stored data at risk is said, whatever the verbosity: a store or record left untouched
    // because it is not this game's, or a save that failed.
    for (const char* prefix :
         {"Preference store ", "GameData: ", "Could not save preference", "Could not write ", "Could not replace "})
        transcript.Promote(prefix);
    // The player: an input script, or without a scene of choice the autopilot.
    std::optional<ScriptPlayer> script;
    if (options.script) {
        if (auto why = InputFileProblem(*options.script)) {
            transcript.Error("--script " + *why);
            return 2;
        }
        std::string why;
        script = ScriptPlayer::Load(*options.script, &why);
        if (!script) {
            transcript.Error("--script " + why);
            return 2;
        }
    }
    const std::string profilePath =
        options.profile.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json" : options.profile;
    if (auto why = InputFileProblem(profilePath)) {
        transcript.Error("--profile " + *why);
        return 2;
    }
    const bool driven = script || !options.scene || options.window;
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
        if (key == "server")
            if (auto why = ServerAddressProblem(value)) {
                transcript.Error("--set server: " + *why);
                return 2;
            }
        if (!settings->Set(key, value, &error)) {
            transcript.Error("--set " + key + ": " + error);
            return 2;
        }
        serverChosen = serverChosen || key == "server";
    }
    // The embedded default: the publisher's web side on loopback, so an online start-up is real.
    // It answers on the one thread it makes (no workers), and starts in well under a millisecond.
    std::unique_ptr<ConfigServer> localServer;
    if (!options.offline && !serverChosen) {
        ConfigServerOptions serverOptions;
        serverOptions.root = std::string(STUNTLINE_CONTENT_DIR) + "/server";
        serverOptions.graphFolder = std::string(STUNTLINE_CONTENT_DIR) + "/graph";
        serverOptions.workers = 0;
        localServer = ConfigServer::Start(std::move(serverOptions));
        if (!localServer) {
            transcript.Error("the local config server could not start");
            return 2;
        }
        settings->Set("server", localServer->baseUrl());
        // The port changes from run to run; the transcript does not.
        transcript.Add(LineKind::Server, options.verbose ? "local config server on " + localServer->baseUrl()
                                                         : std::string("local config server on loopback"));
    }
    if (serverChosen && !options.offline) {
        // Said once, before start-up tries it; the game then goes on as it does without a server.
        const std::string url = settings->String("server");
        if (auto why = ServerUnreachable(url))
            transcript.Add(LineKind::Server, url + " cannot be reached (" + *why + "); the game starts without it",
                           {{"url", url}, {"reachable", false}});
        else transcript.Add(LineKind::Server, "publisher's server " + url, {{"url", url}, {"reachable", true}});
    }
    Settings::Install(std::move(*settings));
    installed.settings = true;

    engine::RunOptions run;
    std::string profileError;
    auto profile = sandbox::LoadProfile(profilePath, &profileError);
    if (!profile) {
        transcript.Error(profileError);
        return 2;
    }
    sandbox::ApplyProfile(*profile, run);
    // The device's clock: fixed by --clock or the profile for a reproducible run, else the
    // machine's, so a player keeping a data folder sees the days go by.
    if (options.clock) {
        run.clock = engine::DateTime::Parse(*options.clock);
    } else if (!run.clock) {
        const MachineTime machine = MachineLocalTime();
        run.clock = machine.local;
        run.utcOffsetMinutes = machine.utcOffsetMinutes;
    }
    run.dataDir = dataDir;
    run.seed = options.seed;
    run.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
    if (options.offline) run.device.reachability = engine::NetworkReachability::NotReachable;
    // The social stand-ins: the Graph side the settings name, and a cloud folder beside the data
    // folder (a reinstall deletes the data folder, not the cloud).
    profile->social.facebook.graphRoot = Settings::Installed()->String("FacebookClient.GraphRoot");
    profile->social.facebook.appId = Settings::Installed()->String("FacebookClient.AppId");
    if (profile->social.playServices.cloudFolder.empty())
        profile->social.playServices.cloudFolder = CloudFolderBeside(run.dataDir);
    sandbox::SandboxServices services = sandbox::InstallServices(*profile);
    services.ads.Seed(options.seed);
    installed.services = true;
    // A session against an https:// server (or through a proxy) will soon need libcurl: the network
    // thread loads it beside the rest of start-up. While a library loads, the loader holds a lock
    // that the making of any thread waits for, so the services' threads, which otherwise start with
    // their first task, start first. Plain http:// and file:// go over our own client, and a
    // session that speaks only those never loads libcurl.
    if (!options.offline && engine::WebNeedsLibrary(Settings::Installed()->String("server"))) {
        sandbox::ServiceThread::StartAll();
        engine::PreloadWebLibrary();
    }
    engine::ApplicationRun app(run);
    ScreenWatcher screen(transcript, services.native.get());
    // Adverts the networks put on the screen, and their end.
    screen.Watch([seen = std::size_t{0}](Transcript& t) mutable {
        for (const auto& a : sandbox::AdScreen::EventsFrom(seen)) {
            ++seen;
            t.Device("advert", a.network + " " + a.text, {{"network", a.network}});
        }
    });
    std::unique_ptr<Autopilot> pilot;
    if (script) script->SetScreen(&screen);
    else if (driven && (!options.window || options.autopilot))
        pilot = std::make_unique<Autopilot>(screen, Autopilot::Options{options.seed});
    // Seen: in a window, as pictures of the run, or neither (headless).
    std::unique_ptr<RunViews> views;
    if (WantsViews(options)) {
        ViewRequest request{options.window, options.shotsDir, options.shotEvery, services.native.get()};
        views = openViews(request, transcript, err);  // there is one: checked before anything ran
        if (!views) return 2;
    }
    const std::string first = options.scene.value_or(scenes::kStartup);
    if (!app.Boot(first)) {
        transcript.Error("no scene named " + first);
        return 2;
    }
    const double dt = 1.0 / options.fps;
    int code = 0;
    Driver* driver = script ? static_cast<Driver*>(&*script) : pilot.get();
    if (views) driver = views->Wrap(driver);
    const double seconds = driven ? options.seconds : (options.seconds > 0 ? options.seconds : 10.0);
    FrameTimings timings;
    const double startup = elapsed(runStart);
    RunDriven(app, driver, &screen, dt, seconds, options.realtime || options.window, options.timings ? &timings : nullptr);
    const double played = engine::Time::unscaledTime();
    if (driver && (driver->Failed() || (pilot && !pilot->Done()))) {
        code = 1;
        std::string why = pilot ? pilot->summary().stoppedIn : std::string();
        if (pilot && !pilot->Done()) {
            why = "--seconds " + std::to_string(static_cast<int>(options.seconds)) + " ended it first";
            transcript.Summary("session stopped after " + std::to_string(static_cast<int>(options.seconds)) +
                               " s of game time (--seconds), before the autopilot was done");
        }
        transcript.Error(pilot ? "the autopilot could not finish the session: " + why
                               : std::string("the script could not go on"));
    }
    pilot.reset();
    if (views) views->FinishPictures();
    auto stage = std::chrono::steady_clock::now();
    app.Quit();
    const double quit = elapsed(stage);
    stage = std::chrono::steady_clock::now();
    services.FinishNow();
    const double flush = elapsed(stage);
    transcript.Close();
    // Beside the transcript, which pictures leave as it is.
    if (views) views->Report(err);
    if (options.timings) PrintTimings(err, timings, startup, quit, flush, elapsed(runStart), played);
    return code;
}

}  // namespace app
