#include "app/session.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "app/autopilot.h"
#include "app/cli.h"
#include "app/config_server.h"
#include "app/driver_server.h"
#include "app/frame_loop.h"
#include "app/screen_watcher.h"
#include "app/script_player.h"
#include "app/setup_checks.h"
#include "app/state.h"
#include "content/scenes/registry.h"
#include "content/scenes/startup_scene.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/web.h"
#include "progress/scene_names.h"
#include "runtime/app_run.h"
#include "sandbox/ad_networks.h"
#include "sandbox/native_library.h"
#include "sandbox/profile.h"
#include "services/settings.h"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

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

std::atomic<int> stopSignal{0};

extern "C" void OnStopSignal(int signal) { stopSignal.store(signal); }

const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

// One session, step by step. Each step returns false when the session cannot go on; it has then
// said why on the transcript and set the exit code. What a step sets up is undone, in reverse, as
// the session goes (the members' order is the order of setting up).
class Session {
public:
    Session(const Options& options, const SessionIo& io)
        : options_(options), io_(io), out_(io.out ? *io.out : std::cout), err_(io.err ? *io.err : std::cerr),
          transcript_(out_, err_, {options.json, options.verbose, options.quiet}) {}
    ~Session() {
        // The players and the views go before the game they look at, the game before its sandbox.
        views_.reset();
        remote_.reset();
        pilot_.reset();
        player_.reset();
        screen_.reset();
        game_.reset();
        services_.reset();
        localServer_.reset();
        if (servicesInstalled_) sandbox::UninstallServices();
        if (settingsInstalled_) Settings::Uninstall();
    }

    int Play() {
        start_ = Clock::now();
        if (!CheckFoldersAndFiles() || !LoadSettings() || !StartServer() || !InstallSandbox() || !StartGame()) return code_;
        PlayFrames();
        Finish();
        return code_;
    }

private:
    bool Refuse(const std::string& why) {
        transcript_.Error(why);
        code_ = 2;
        return false;
    }

    // The data folder, the script and the profile: usable before anything is set up.
    bool CheckFoldersAndFiles();
    // The packaged settings with --server and --set applied.
    bool LoadSettings();
    // The start-up server: the local config server on loopback unless one is chosen or the
    // device is offline; a chosen one is tried once.
    bool StartServer();
    // The profile's device and services, the device clock, the data folder.
    bool InstallSandbox();
    // The game, the screen watcher, the player (autopilot or script) and the views; boots the
    // first scene.
    bool StartGame();
    // The frames, until the player is done, the time is up or the player leaves the app.
    void PlayFrames();
    // The outcome, the game's way out (pause and quit), the services caught up, the summary.
    void Finish();

    const Options& options_;
    const SessionIo& io_;
    std::ostream& out_;
    std::ostream& err_;
    int code_ = 0;
    Clock::time_point start_;
    Transcript transcript_;
    bool settingsInstalled_ = false;
    bool servicesInstalled_ = false;
    std::string dataDir_;
    std::string profilePath_;
    std::optional<ScriptPlayer> script_;
    std::optional<Settings> settings_;
    bool serverChosen_ = false;
    std::unique_ptr<ConfigServer> localServer_;
    engine::RunOptions run_;
    std::optional<sandbox::SandboxServices> services_;
    std::unique_ptr<engine::ApplicationRun> game_;
    std::unique_ptr<ScreenWatcher> screen_;
    std::unique_ptr<Autopilot> pilot_;
    std::unique_ptr<Driver> player_;  // the caller's (SessionIo::player)
    std::unique_ptr<DriverServer> remote_;
    std::unique_ptr<RunViews> views_;
    Driver* driver_ = nullptr;
    bool driven_ = false;
    FrameTimings timings_;
    double startup_ = 0;
    int stoppedBy_ = 0;  // the signal the player left the app with
};

bool Session::CheckFoldersAndFiles() {
    if (WantsViews(options_) && !io_.views) {
        err_ << "stuntline: error: this build of the program shows nothing; a window or pictures need stuntline-view\n";
        code_ = 2;
        return false;
    }
    engine::LogBook::SetCapacity(20000);
    if (io_.onLine) transcript_.OnLine(io_.onLine);
    transcript_.CaptureLog();
    dataDir_ = options_.dataDir.empty() ? DefaultDataDir() : options_.dataDir;
    transcript_.Add(LineKind::Data, dataDir_);
    if (auto why = DataFolderProblem(dataDir_)) return Refuse("the data folder cannot be used: " + *why);
    // Stored data at risk is said, whatever the verbosity: a store or record left untouched
    // because it is not this game's, or a save that failed.
    for (const char* prefix :
         {"Preference store ", "GameData: ", "Could not save preference", "Could not write ", "Could not replace "})
        transcript_.Promote(prefix);
    // Start-up's set-up, said only with --verbose.
    for (const char* prefix : {"AppLovin starting", "AdMob starting", "IronSource starting", "IronSource integration",
                               "Vungle starting", "Unity Ads starting", "Audience Network starting",
                               "notification channel:", "exit page loaded:", "push: started for the application",
                               "push: registration waiting-for-network", "push: registration registered", "store: connecting"})
        transcript_.Chatter(prefix);
    transcript_.Chatter("play services: signed-in", scenes::kBase);
    // The player: an input script, or without a scene of choice the autopilot.
    if (options_.script) {
        if (auto why = InputFileProblem(*options_.script)) return Refuse("--script " + *why);
        std::string why;
        script_ = ScriptPlayer::Load(*options_.script, &why);
        if (!script_) return Refuse("--script " + why);
        script_->SetKeepGoing(options_.keepGoing);
    }
    profilePath_ = options_.profile.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json" : options_.profile;
    if (auto why = InputFileProblem(profilePath_)) return Refuse("--profile " + *why);
    return true;
}

bool Session::LoadSettings() {
    content::RegisterScenes();
    std::string error;
    settings_ = Settings::LoadFile(content::PackagedSettingsPath(), &error);
    if (!settings_) return Refuse("the packaged settings cannot be used: " + error);
    serverChosen_ = options_.server.has_value();
    if (options_.server && !settings_->Set("server", *options_.server, &error)) return Refuse(error);
    for (const auto& [key, value] : options_.settings) {
        if (key == "server")
            if (auto why = ServerAddressProblem(value)) return Refuse("--set server: " + *why);
        if (!settings_->Set(key, value, &error)) return Refuse("--set " + key + ": " + error);
        serverChosen_ = serverChosen_ || key == "server";
    }
    return true;
}

bool Session::StartServer() {
    // The embedded default: the publisher's web side on loopback, so an online start-up is real.
    // It answers on the one thread it makes, and starts in well under a millisecond.
    if (!options_.offline && !serverChosen_) {
        ConfigServerOptions serverOptions;
        serverOptions.root = std::string(STUNTLINE_CONTENT_DIR) + "/server";
        serverOptions.graphFolder = std::string(STUNTLINE_CONTENT_DIR) + "/graph";
        localServer_ = ConfigServer::Start(std::move(serverOptions));
        if (!localServer_) return Refuse("the local config server could not start");
        settings_->Set("server", localServer_->baseUrl());
        // The port changes from run to run; the transcript does not.
        transcript_.Add(LineKind::Server, options_.verbose ? "local config server on " + localServer_->baseUrl()
                                                           : std::string("local config server on loopback"));
    }
    if (serverChosen_ && !options_.offline) {
        // Said once, before start-up tries it; the game then goes on as it does without a server.
        const std::string url = settings_->String("server");
        if (auto why = ServerUnreachable(url))
            transcript_.Add(LineKind::Server, url + " cannot be reached (" + *why + "); the game starts without it",
                            {{"url", url}, {"reachable", false}});
        else transcript_.Add(LineKind::Server, "publisher's server " + url, {{"url", url}, {"reachable", true}});
    }
    Settings::Install(std::move(*settings_));
    settings_.reset();
    settingsInstalled_ = true;
    return true;
}

bool Session::InstallSandbox() {
    std::string profileError;
    auto profile = sandbox::LoadProfile(profilePath_, &profileError);
    if (!profile) return Refuse(profileError);
    sandbox::ApplyProfile(*profile, run_);
    // The device's clock: fixed by --clock or the profile for a reproducible run, else the
    // machine's, so a player keeping a data folder sees the days go by.
    if (options_.clock) {
        run_.clock = engine::DateTime::Parse(*options_.clock);
    } else if (!run_.clock) {
        const MachineTime machine = MachineLocalTime();
        run_.clock = machine.local;
        run_.utcOffsetMinutes = machine.utcOffsetMinutes;
    }
    run_.dataDir = dataDir_;
    run_.seed = options_.seed;
    run_.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
    if (options_.offline) run_.device.reachability = engine::NetworkReachability::NotReachable;
    // The social stand-ins: the Graph side the settings name, and a cloud folder beside the data
    // folder (a reinstall deletes the data folder, not the cloud).
    profile->social.facebook.graphRoot = Settings::Installed()->String("FacebookClient.GraphRoot");
    profile->social.facebook.appId = Settings::Installed()->String("FacebookClient.AppId");
    if (profile->social.playServices.cloudFolder.empty())
        profile->social.playServices.cloudFolder = CloudFolderBeside(run_.dataDir);
    // A person playing in the window answers the device's dialogs: they stay up until a click or
    // a key answers them. Unattended runs keep the profile's answers.
    if (options_.window && !options_.autopilot && !options_.driverPort && !options_.script) {
        profile->nativeAnswers.dialog = "wait";
        profile->nativeAnswers.promoDialog = "wait";
    }
    services_.emplace(sandbox::InstallServices(*profile));
    services_->ads.Seed(options_.seed);
    servicesInstalled_ = true;
    return true;
}

bool Session::StartGame() {
    game_ = std::make_unique<engine::ApplicationRun>(run_);
    screen_ = std::make_unique<ScreenWatcher>(transcript_, services_->native.get());
    // Adverts the networks put on the screen, and their end.
    screen_->Watch([seen = std::size_t{0}](Transcript& t) mutable {
        for (const auto& a : sandbox::AdScreen::EventsFrom(seen)) {
            ++seen;
            t.Device("advert", a.network + " " + a.text, {{"network", a.network}});
        }
    });
    driven_ = script_ || !options_.scene || options_.window || options_.driverPort;
    if (options_.driverPort) {
        std::string why;
        remote_ = DriverServer::Listen(*options_.driverPort, &why);
        if (!remote_) return Refuse("--driver: " + why);
        // Headless, the game waits for its driver's next line; shown, it goes on meanwhile.
        remote_->Start(screen_.get(), dataDir_, !(options_.window || options_.realtime));
        remote_->SetStop(io_.stopRequested);
        transcript_.Add(LineKind::Server, "driver on 127.0.0.1:" + std::to_string(remote_->port()) + ", key " + remote_->key(),
                        {{"port", std::int64_t{remote_->port()}}, {"key", remote_->key()}});
    } else if (script_) {
        script_->SetScreen(screen_.get());
    } else if (io_.player) {
        player_ = io_.player(*screen_);
    } else if (driven_ && (!options_.window || options_.autopilot))
        pilot_ = std::make_unique<Autopilot>(*screen_, Autopilot::Options{options_.seed});
    // Seen: in a window, as pictures of the run, or neither (headless).
    if (WantsViews(options_)) {
        ViewRequest request;
        request.window = options_.window;
        request.shotsDir = options_.shotsDir;
        request.shotEvery = options_.shotEvery;
        request.device = services_->native.get();
        request.timings = options_.timings;
        request.mute = options_.mute;
        request.shotsOnRequest = script_.has_value();
        views_ = io_.views(request, transcript_, err_);  // there is one: checked before anything ran
        if (!views_) {
            code_ = 2;
            return false;
        }
        const auto shot = [views = views_.get()](const std::string& file) { return views->Shot(file); };
        if (script_) script_->SetShot(shot);
        if (remote_) remote_->SetShot(shot);
    }
    const std::string first = options_.scene.value_or(scenes::kStartup);
    if (!game_->Boot(first)) return Refuse("no scene named " + first);
    driver_ = remote_ ? remote_.get() : script_ ? static_cast<Driver*>(&*script_) : player_ ? player_.get() : pilot_.get();
    if (views_) driver_ = views_->Wrap(driver_);
    return true;
}

void Session::PlayFrames() {
    const double seconds = driven_ ? options_.seconds : (options_.seconds > 0 ? options_.seconds : 10.0);
    startup_ = Since(start_);
    LoopOptions loop;
    loop.dt = 1.0 / options_.fps;
    loop.seconds = seconds;
    loop.realtime = options_.realtime || options_.window;
    loop.timings = options_.timings ? &timings_ : nullptr;
    if (io_.stopRequested) loop.stop = [this] { return (stoppedBy_ = io_.stopRequested()) != 0; };
    RunDriven(*game_, driver_, screen_.get(), loop);
}

void Session::Finish() {
    if (io_.killed && io_.killed()) {
        if (io_.atKill) io_.atKill();
        // A killed process waits for nothing: what the stand-ins still have queued runs as the
        // teardown drains them, without the latencies it would have waited out.
        services_->Hurry();
        return;
    }
    const double played = engine::Time::unscaledTime();
    const double dt = 1.0 / options_.fps;
    if (stoppedBy_) {
        // The player left the app: what a phone does when the game goes to the background and is
        // then closed. The game sees the pause in one more frame, where its save points run.
        code_ = 128 + stoppedBy_;
        char line[96];
        std::snprintf(line, sizeof line, "stopped by %s after %.1f s of play", SignalName(stoppedBy_), played);
        game_->world().SetApplicationFocus(false);
        game_->world().SetApplicationPaused(true);
        game_->Step(dt);
        screen_->Look();
        // Stamped after the pause frame, so that it is not dated before the lines that frame printed.
        transcript_.Summary(line, {{"signal", std::string(SignalName(stoppedBy_))}, {"played", played}});
    } else if (options_.window && pilot_ && !pilot_->Done() && !pilot_->Failed() &&
               !(options_.seconds > 0 && played >= options_.seconds - dt)) {
        // The person at the window closed it while the autopilot played.
        char line[96];
        std::snprintf(line, sizeof line, "the window was closed after %.1f s of play", played);
        transcript_.Summary(line, {{"played", played}});
    } else if (driver_ && (driver_->Failed() || (pilot_ && !pilot_->Done()))) {
        code_ = 1;
        std::string why = pilot_ ? pilot_->summary().stoppedIn : std::string();
        if (pilot_ && !pilot_->Done()) {
            why = "--seconds " + std::to_string(static_cast<int>(options_.seconds)) + " ended it first";
            transcript_.Summary("session stopped after " + std::to_string(static_cast<int>(options_.seconds)) +
                                " s of game time (--seconds), before the autopilot was done");
        }
        transcript_.Error(remote_ ? std::string("no driver connected")
                          : pilot_
                              ? "the autopilot could not finish the session: " + why
                              : "the script could not go on: " + (script_ ? script_->FailureLine() : std::string("it failed")));
    }
    pilot_.reset();
    if (views_) views_->FinishPictures();
    auto stage = Clock::now();
    game_->Quit();
    const double quit = Since(stage);
    stage = Clock::now();
    services_->FinishNow();
    const double flush = Since(stage);
    transcript_.Close();
    // Beside the transcript, which pictures leave as it is.
    if (views_) views_->Report(err_);
    if (options_.timings) PrintTimings(err_, timings_, startup_, quit, flush, Since(start_), played);
}

}  // namespace

int RunSession(const Options& options, const SessionIo& io) {
    std::ostream& out = io.out ? *io.out : std::cout;
    if (options.help) {
        out << UsageText();
        return 0;
    }
    if (options.version) {
        out << "stuntline " << STUNTLINE_VERSION << "\n";
        return 0;
    }
    if (options.state)
        return StateMain(options.dataDir.empty() ? DefaultDataDir() : options.dataDir, out, io.err ? *io.err : std::cerr,
                         options.profile, options.clock ? engine::DateTime::Parse(*options.clock) : std::nullopt);
    if (options.serve)
        return ServeMain(options.servePort,
                         options.serveRoot.empty() ? std::string(STUNTLINE_CONTENT_DIR) + "/server" : options.serveRoot,
                         options.clock ? engine::DateTime::Parse(*options.clock) : std::nullopt);
    Session session(options, io);
    return session.Play();
}

int Run(const Options& options) { return Run(options, std::cout, std::cerr); }
int Run(const Options& options, std::ostream& out) { return Run(options, out, std::cerr); }
int Run(const Options& options, std::ostream& out, std::ostream& err) { return Run(options, out, err, OpenRunViews{}); }
int Run(const Options& options, std::ostream& out, std::ostream& err, const OpenRunViews& views) {
    SessionIo io;
    io.out = &out;
    io.err = &err;
    io.views = views;
    return RunSession(options, io);
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return stopSignal.load(); }

}  // namespace app
