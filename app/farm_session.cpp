// One farm session: its plan drawn from the seed, the monkey, the invariants, and the launches
// played one after another in this process.
#include <time.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>

#include "app/cli.h"
#include "app/farm.h"
#include "app/farm_adverts.h"
#include "app/farm_cash.h"
#include "app/player_view.h"
#include "app/screen_watcher.h"
#include "app/script_player.h"
#include "app/session.h"
#include "app/state.h"
#include "content/scenes/menu_scene.h"
#include "platform/camera_rig.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "progress/pref_arrays.h"
#include "progress/scene_names.h"
#include "runtime/world.h"
#include "sandbox/ad_networks.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace app::farm {

const char* ToString(LaunchEnd end) {
    switch (end) {
        case LaunchEnd::Quit: return "quit";
        case LaunchEnd::PauseKill: return "pause-kill";
        case LaunchEnd::HardKill: return "hard-kill";
    }
    return "?";
}

namespace {

// ---------------------------------------------------------------- the plan

const ordered_json& PackagedProfile() {
    static const ordered_json profile = [] {
        std::ifstream in(std::string(STUNTLINE_CONTENT_DIR) + "/sandbox/profile.json");
        return ordered_json::parse(in);
    }();
    return profile;
}

constexpr const char* kNetworks[] = {"unity", "admob", "vungle", "ironsource", "facebook", "applovin"};

// One change of the profile: its name and what it does to the document.
struct ProfileChange {
    const char* name;
    double chance;
    std::function<void(ordered_json&)> apply;
};

const std::vector<ProfileChange>& ProfileChanges() {
    static const std::vector<ProfileChange> changes = {
        {"ads.fill=1", 0.4,
         [](ordered_json& p) {
             for (const char* n : kNetworks) p["ads"][n]["interstitial"]["fill"] = 1.0, p["ads"][n]["rewarded"]["fill"] = 1.0;
         }},
        {"ads.fill=0", 0.08,
         [](ordered_json& p) {
             for (const char* n : kNetworks) p["ads"][n]["interstitial"]["fill"] = 0.0, p["ads"][n]["rewarded"]["fill"] = 0.0;
         }},
        {"ads.slow", 0.15,
         [](ordered_json& p) {
             for (const char* n : kNetworks)
                 for (const char* k : {"interstitial", "rewarded"})
                     p["ads"][n][k]["loadLatency"] = p["ads"][n][k]["loadLatency"].get<double>() * 3;
         }},
        {"ads.closedEarly", 0.12,
         [](ordered_json& p) {
             for (const char* n : kNetworks) p["ads"][n]["rewarded"]["outcome"] = "closedEarly";
         }},
        {"ads.reportedTwice", 0.1,
         [](ordered_json& p) {
             for (const char* n : kNetworks) p["ads"][n]["rewarded"]["outcome"] = "reportedTwice";
         }},
        {"store.cancelled", 0.12, [](ordered_json& p) { p["store"]["purchaseOutcome"] = "cancelled"; }},
        {"store.declined", 0.08, [](ordered_json& p) { p["store"]["purchaseOutcome"] = "declined"; }},
        {"store.unavailable", 0.05, [](ordered_json& p) { p["store"]["purchaseOutcome"] = "unavailable"; }},
        {"store.initFailure", 0.05, [](ordered_json& p) { p["store"]["initFailure"] = "PurchasingUnavailable"; }},
        {"store.repeatCallbacks", 0.1, [](ordered_json& p) { p["store"]["repeatCallbacks"] = true; }},
        {"playServices.signIn=fail", 0.1, [](ordered_json& p) { p["playServices"]["signIn"] = "fail"; }},
        {"playServices.failCommit", 0.05, [](ordered_json& p) { p["playServices"]["failCommit"] = true; }},
        {"facebook.login=cancel", 0.1, [](ordered_json& p) { p["facebook"]["login"] = "cancel"; }},
        {"dialog=yes", 0.15, [](ordered_json& p) { p["nativeAnswers"]["dialog"] = "yes"; }},
        {"device.version=0.9", 0.12, [](ordered_json& p) { p["device"]["version"] = "0.9"; }},
    };
    return changes;
}

std::string ClockText(const engine::DateTime& t) { return t.ToString(); }

}  // namespace

void ApplyChanges(LaunchPlan& launch) {
    launch.profile = PackagedProfile();
    launch.fullFill = false;
    for (const std::string& name : launch.changes)
        for (const ProfileChange& c : ProfileChanges())
            if (name == c.name) {
                c.apply(launch.profile);
                if (name == "ads.fill=1") launch.fullFill = true;
                if (name == "ads.fill=0") launch.fullFill = false;
            }
}

SessionPlan PlanSession(std::uint64_t seed, double scale, double atLeast) {
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 17);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    SessionPlan plan;
    plan.seed = seed;
    const int launches = 2 + static_cast<int>(rng() % 4);
    engine::DateTime clock = engine::DateTime::Make(2026, 6, 1, 8, 0, 0).value_or(engine::DateTime{});
    clock = clock.AddDays(static_cast<double>(rng() % 300)).AddSeconds(uniform(0, 14 * 3600.0));
    for (int i = 0; i < launches; ++i) {
        LaunchPlan l;
        l.seed = rng() % 1000000 + 1;
        l.online = chance(0.78);
        l.seconds = std::round(uniform(40, 110) * scale * 60) / 60;
        if (i > 0) {
            clock = clock.AddSeconds(uniform(120, 4 * 3600.0));
            const double move = uniform(0, 1);
            if (move < 0.3) clock = clock.AddDays(1), l.clockMove = "+1d";
            else if (move < 0.4) clock = clock.AddSeconds(-3600), l.clockMove = "-1h";
            l.reinstall = chance(0.15);
        }
        l.clock = ClockText(clock);
        const double end = uniform(0, 1);
        l.end = end < 0.4 ? LaunchEnd::Quit : end < 0.7 ? LaunchEnd::PauseKill : LaunchEnd::HardKill;
        // A hard kill lands on a random frame.
        if (l.end == LaunchEnd::HardKill) l.seconds = std::floor(uniform(5, l.seconds) * 60) / 60;
        for (const ProfileChange& c : ProfileChanges())
            if (chance(c.chance)) l.changes.push_back(c.name);
        ApplyChanges(l);
        clock = clock.AddSeconds(l.seconds);
        plan.launches.push_back(std::move(l));
    }
    // Drawn after every launch, so the lengthening leaves the draws (and a session that was long
    // enough) as they were; a hard kill lands that much later.
    double planned = 0;
    for (const LaunchPlan& l : plan.launches) planned += l.seconds;
    if (planned < atLeast) plan.launches.back().seconds += std::ceil((atLeast - planned) * 60 + 0.5) / 60;
    plan.atLeast = atLeast;
    return plan;
}

LaunchPlan ReopenLaunch(const SessionPlan& plan, const LaunchPlan& last, std::size_t index, double played) {
    // The same device a few minutes later: same network, same sandbox, a fresh start, a quit at
    // the end. The launch's seed comes from the session's and its place, like the drawn ones.
    LaunchPlan l;
    l.seed = (plan.seed * 0x2545F4914F6CDD1Dull + index * 7919) % 1000000 + 1;
    l.online = last.online;
    const engine::DateTime lastClock = engine::DateTime::Parse(last.clock).value_or(engine::DateTime{});
    l.clock = ClockText(lastClock.AddSeconds(std::ceil(last.seconds) + 300));
    l.end = LaunchEnd::Quit;
    l.seconds = std::max(10.0, std::ceil((plan.atLeast - played) * 60 + 0.5) / 60);
    l.changes = last.changes;
    ApplyChanges(l);
    return l;
}

namespace {
// A game that ends every launch at once must not add launches for ever.
constexpr std::size_t kMaxReopens = 4;
}  // namespace

SessionPlan AsPlayed(const SessionPlan& plan, const SessionResult& result) {
    SessionPlan played = plan;
    double seconds = 0;
    for (std::size_t i = 0; i < result.records.size(); ++i) {
        if (i >= played.launches.size()) played.launches.push_back(ReopenLaunch(played, played.launches.back(), i, seconds));
        seconds += result.records[i].gameSeconds;
    }
    played.atLeast = 0;
    return played;
}

namespace {

// ---------------------------------------------------------------- the transcript, line by line

// The transcript's lines as the session writes them: kind (as in the JSON form) and text.
struct TranscriptLines {
    struct Line {
        std::string kind, text;
    };
    std::vector<Line> lines;
    void Add(const TranscriptLine& line) {
        std::string kind = ToString(line.kind);
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lines.push_back({std::move(kind), line.text});
    }
};

// Find already takes only an object that is active in the hierarchy, and stops at the first.
bool ShownNamed(std::string_view name) { return engine::GameObject::Find(name) != nullptr; }

engine::VehicleController* DrivenCar() {
    return engine::CameraRig::Instance ? engine::CameraRig::Instance->playerCar.get() : nullptr;
}

engine::GameObject* OnFoot() {
    engine::GameObject* c = engine::GameObject::Find("Character");
    return c && c->activeInHierarchy() ? c : nullptr;
}

float YawTo(const engine::Vector3& from, const engine::Vector3& to) {
    return std::atan2(to.x - from.x, to.z - from.z) * engine::Mathf::Rad2Deg;
}

std::string Num(double v, int decimals = 2) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    std::string s = b;
    if (s == "-0.00" || s == "-0.0") s = s.substr(1);
    return s;
}

double Parsed(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// ---------------------------------------------------------------- the monkey

// What a launch's monkey mostly goes for; it still presses everything else now and then.
enum class Goal { Stunt, Mission, Shopping };

// Plays as a player would: only shown, pressable buttons, keys, the walking axes, the touch
// pedals and wheel, the pause and back keys, the app to the background and back, and waits.
// Biased toward deep states: each launch has a goal (a stunt run, a mission or shopping) that
// weights the buttons on the way to it; on foot it walks to the nearest parked vehicle (in some
// launches the nearest locked one, to buy or watch it free); it drives at the start line (at a
// speed drawn per launch), the mission marker or the thief; on a result page it prefers the
// rewards and going on. Every input it makes is recorded as a `--script` line.
class Monkey final : public Driver {
public:
    Monkey(std::uint64_t seed, std::vector<std::string>& script) : rng_(seed), script_(script) {
        // Some launches take the ramp at full throttle.
        takeoffKmh_ = Uniform(0, 1) < 0.3 ? 400.0f : static_cast<float>(Uniform(35, 150));
        const double g = Uniform(0, 1);
        goal_ = g < 0.5 ? Goal::Stunt : g < 0.85 ? Goal::Mission : Goal::Shopping;
        wantsLocked_ = Uniform(0, 1) < 0.3;
    }
    ~Monkey() override { engine::InputInjector::ReleaseAll(); }
    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override { return false; }
    bool background = false;

private:
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    void Record(const std::string& line) { script_.push_back(Num(now_, 9) + " " + line); }
    bool Press(const std::string& name) {
        if (PressAsAPerson(name)) return false;
        Record("press " + name);
        return true;
    }
    void Axis(const char* axis, double v) {
        const std::string text = Num(v);
        engine::InputInjector::SetAxis(axis, static_cast<float>(Parsed(text)));
        Record(std::string("axis ") + axis + " " + text);
    }
    void Drive(double throttle, double brake, double steer) {
        engine::VehicleController* car = DrivenCar();
        if (!car) return;
        const std::string t = Num(std::clamp(throttle, -1.0, 1.0)), b = Num(std::clamp(brake, 0.0, 1.0)),
                          s = Num(std::clamp(steer, -1.0, 1.0));
        car->SetAutopilot(static_cast<float>(Parsed(t)), static_cast<float>(Parsed(b)), static_cast<float>(Parsed(s)));
        Record("drive " + t + " " + b + " " + s);
    }
    void Tap(const char* key) {
        engine::InputInjector::Tap(*KeyByName(key));
        Record(std::string("tap ") + key);
    }
    double Weight(const std::string& name, bool inLevel, bool runOver) const;
    bool PressSomething();
    bool WalkToVehicle();
    void DriveOn();

    std::mt19937_64 rng_;
    std::vector<std::string>& script_;
    double now_ = 0, nextAt_ = 0.5, foregroundAt_ = -1;
    float takeoffKmh_ = 75;
    Goal goal_ = Goal::Stunt;
    bool wantsLocked_ = false;  // walks to locked vehicles (the lock panel, a purchase or videos)
    int lockTries_ = 0;
    std::string target_;  // the parked vehicle it walks to
    bool walking_ = false;
};

// How much the monkey wants to press a button: the way to its goal and on through a run most,
// then the store's offers, then pages that lead back or aside; in a level, leaving before the
// run has ended is rare.
double Monkey::Weight(const std::string& name, bool inLevel, bool runOver) const {
    const bool stunt = goal_ == Goal::Stunt, mission = goal_ == Goal::Mission;
    // A launch that wants to buy a vehicle and cannot pay for the cheapest goes for cash first.
    const bool shopping = goal_ == Goal::Shopping || (wantsLocked_ && GameManager::GetAvailableCash() < 2000);
    static const std::map<std::string, double> fixed = {
        // The way in: sign-in, the daily bonus, the subscription offer, the level's pop-ups.
        {"GuestButton", 20},
        {"FacebookButton", 3},
        {"TwitterButton", 1},
        {"SubscriptionCloseButton", 12},
        {"StartNowButton", 2},
        {"DiscountCloseButton", 10},
        {"DiscountBuyButton", 2},
        {"TaskOkButton", 30},
        // A vehicle: drive it, or unlock it.
        {"DriveButton", 40},
        {"BuyButton", 25},
        {"WatchVideoButton", 15},
        {"ShareUnlockButton", 12},
        {"TweetUnlockButton", 12},
        {"SubscribeUnlockButton", 12},
        {"FollowUnlockButton", 12},
        // After a run: the rewards, then on.
        {"DoubleRewardButton", 14},
        {"FreeCashButton", 8},
        {"NextButton", 14},
        {"ResultHomeButton", 3},
        {"ResultShareButton", 2},
        {"ReplayButton", 3},
        {"SkipReplayButton", 6},
        {"UnlockAllVehiclesButton", 3},
        {"TryMoreButton", 1},
        {"FailRetryButton", 16},
        {"FailHomeButton", 3},
        {"FailMoreGamesButton", 1},
        // Paused: mostly back into the run.
        {"ResumeButton", 20},
        {"PauseStoreButton", 2},
        {"PauseMoreGamesButton", 0.5},
        {"PauseRetryButton", 1},
        // The shops and what they sell, and the ways out of them.
        {"ShopCloseButton", 8},
        {"StoreHomeButton", 8},
        {"StoreCloseButton", 8},
        {"NoAdsButton", 2},
        {"StoreNoAdsButton", 2},
        // Menu pages that lead aside.
        {"ModeBackButton", 1.5},
        {"ThemeBackButton", 1.5},
        {"HelpHomeButton", 8},
        {"SettingsHomeButton", 8},
        {"BackButton", 6},
        {"HomeButton", 2},
        {"VIPButton", 1},
        {"HelpButton", 1},
        {"SettingsButton", 1},
        {"MoreGamesButton", 1},
        {"ShareButton", 1}};
    if (name.starts_with("ClaimDay")) return 20;
    if (name.starts_with("BuyPack")) return shopping ? 10 : 2;
    if (name == "UnlockAllButton" || name == "StoreUnlockAllButton") return wantsLocked_ ? 0.3 : goal_ == Goal::Shopping ? 8 : 2;
    if (name == "PlayButton") return shopping ? 6 : 30;
    if (name == "StuntModeButton") return stunt ? 30 : mission ? 2 : 6;
    if (name == "MissionModeButton") return mission ? 30 : stunt ? 2 : 6;
    if (name == "ThemesButton") return stunt ? 8 : 2;
    if (name.ends_with("ThemeButton")) return stunt ? 20 : 4;
    if (name == "StoreButton" || name == "CashButton" || name == "ShopButton") return shopping ? 12 : 2;
    if (inLevel && !runOver && (name.find("Home") != std::string::npos || name.find("Retry") != std::string::npos)) return 0.1;
    if (inLevel && name == "PauseButton") return runOver ? 2 : 0.5;
    if (auto it = fixed.find(name); it != fixed.end()) return it->second;
    return 3;
}

bool InLevel() { return ActiveLevelKind() != LevelKind::None; }

bool Monkey::PressSomething() {
    std::vector<std::string> names = PressableButtons();
    std::sort(names.begin(), names.end());
    for (const char* box : {"PrivacyPolicyToggle", "UserAgreementToggle"}) {
        engine::GameObject* o = engine::GameObject::Find(box);
        auto* t = o && o->activeInHierarchy() ? o->GetComponent<engine::Toggle>() : nullptr;
        if (t && !t->isOn() && Press(box)) return true;
    }
    if (names.empty()) return false;
    const bool inLevel = InLevel();
    const bool runOver = inLevel && (ShownNamed("ResultPage") || ShownNamed("FailPage"));
    std::vector<double> weights;
    for (const std::string& n : names) {
        // A box already ticked stays ticked.
        const engine::GameObject* o = n.ends_with("Toggle") ? engine::GameObject::Find(n) : nullptr;
        const auto* t = o ? o->GetComponent<engine::Toggle>() : nullptr;
        weights.push_back(t && t->isOn() ? 0.05 : Weight(n, inLevel, runOver));
    }
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    return Press(names[pick(rng_)]);
}

bool Monkey::WalkToVehicle() {
    engine::GameObject* me = OnFoot();
    if (!me) return false;
    const engine::Vector3 at = me->transform()->position();
    // The nearest vehicle of the kind this launch looks for (one it can drive, or a locked one,
    // one it can pay for first), else the nearest of any kind.
    const int cash = GameManager::GetAvailableCash();
    // The lock test reads the video counts, and the first read stores them; before the game has
    // done that itself, the monkey goes by distance alone and writes nothing.
    const bool countsStored = engine::PlayerPrefs::HasKey("VideoUnlockers");
    auto rank = [&](const std::string& name) {
        if (!countsStored) return 0;
        const bool locked = !GameManager::IsVUnLocked(name);
        if (!wantsLocked_) return locked ? 1 : 0;
        return !locked ? 2 : GameManager::GetCost(name) <= cash ? 0 : 1;
    };
    // The target stays until it is driven or gone: one of the three nearest of the best kind.
    engine::GameObject* nearest = target_.empty() ? nullptr : engine::GameObject::Find(target_);
    if (!nearest || !nearest->activeInHierarchy()) {
        struct Candidate {
            int rank;
            float distance;
            engine::GameObject* parked;
        };
        std::vector<Candidate> all;
        for (int i = 1; i <= 36; ++i) {
            std::string name = "C";
            name += std::to_string(i);
            engine::GameObject* parked = engine::GameObject::Find(name);
            if (!parked || !parked->activeInHierarchy()) continue;
            const engine::Vector3 to = parked->transform()->position() - at;
            all.push_back({rank(parked->name()), engine::Vector3{to.x, 0, to.z}.magnitude(), parked});
        }
        if (all.empty()) return false;
        std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.distance < b.distance;
        });
        std::size_t same = 1;
        while (same < all.size() && same < 3 && all[same].rank == all[0].rank) ++same;
        nearest = all[rng_() % same].parked;
        target_ = nearest->name();
    }
    const engine::Vector3 to = nearest->transform()->position() - at;
    const float best = engine::Vector3{to.x, 0, to.z}.magnitude();
    const float turn = engine::Mathf::DeltaAngle(me->transform()->eulerAngles().y, YawTo(at, nearest->transform()->position()));
    Axis("Horizontal", std::clamp(turn / 30.0f, -1.0f, 1.0f));
    Axis("Vertical", best < 2.5f ? 0.0 : std::fabs(turn) < 45 ? 1.0 : 0.2);
    walking_ = true;
    return true;
}

void Monkey::DriveOn() {
    engine::VehicleController* car = DrivenCar();
    const engine::Transform* t = car->transform();
    const engine::Vector3 here = t->position();
    engine::Vector3 aim = here + t->forward() * 30;
    float kmh = takeoffKmh_;
    if (engine::GameObject* line = engine::GameObject::Find("StartLine"); line && line->activeInHierarchy()) {
        const engine::Vector3 at = line->transform()->position(), dir = line->transform()->forward();
        const float along = engine::Vector3::Dot(here - at, dir);
        aim = at + dir * (std::max(along, -60.0f) + 25);
    } else if (engine::GameObject* thief = engine::GameObject::Find("Thief"); thief && thief->activeInHierarchy()) {
        aim = thief->transform()->position();
        kmh = 60;
    } else if (engine::GameObject* marker = engine::GameObject::Find("TaskStart"); marker && marker->activeInHierarchy()) {
        aim = marker->transform()->position();
        kmh = 40;
    }
    const float error = engine::Mathf::DeltaAngle(t->eulerAngles().y, YawTo(here, aim));
    double steer = std::clamp(error / 25.0f, -1.0f, 1.0f) + Uniform(-0.15, 0.15);
    const float speed = car->speed();
    double throttle = speed < kmh - 2 ? 1.0 : speed < kmh ? 0.3 : 0.0;
    double brake = speed > kmh + 8 ? 0.6 : 0.0;
    if (std::fabs(error) > 60 && speed > 25) throttle = 0, brake = 0.5;
    if (Uniform(0, 1) < 0.05) throttle = -0.5;  // a moment in reverse
    Drive(throttle, brake, steer);
}

void Monkey::BeforeFrame() {
    now_ = engine::Time::unscaledTime();
    if (foregroundAt_ >= 0) {
        if (now_ < foregroundAt_) return;
        foregroundAt_ = -1;
        background = false;
        engine::World::Current()->SetApplicationPaused(false);
        engine::World::Current()->SetApplicationFocus(true);
        Record("foreground");
        return;
    }
    if (now_ < nextAt_) return;
    const bool advert = sandbox::AdScreen::FullScreenShown() > 0;
    const bool driving = DrivenCar() != nullptr;
    nextAt_ = now_ + (driving ? Uniform(0.1, 0.25) : Uniform(0.2, 0.9));
    if (advert) {
        if (Uniform(0, 1) < 0.05) Tap("Escape");
        return;
    }
    const double r = Uniform(0, 1);
    // Decisions come about three times as often while driving; the rare ones keep their rate
    // in game time.
    const double rare = driving ? 0.3 : 1.0;
    if (r < 0.015 * rare) {
        background = true;
        engine::World::Current()->SetApplicationFocus(false);
        engine::World::Current()->SetApplicationPaused(true);
        Record("background");
        foregroundAt_ = now_ + Uniform(0.5, 5);
        return;
    }
    if (r < 0.04 * rare) {
        static const char* keys[] = {"Escape", "P", "E", "Space", "Return"};
        Tap(keys[rng_() % 5]);
        return;
    }
    if (r < 0.08 * rare) {  // a longer look at the screen
        nextAt_ = now_ + Uniform(1, 4);
        return;
    }
    if (driving) target_.clear();
    if (driving && r < 0.93) return DriveOn();
    if (!driving && InLevel() && ShownNamed("Lockset")) {
        // At a locked vehicle: buy it or watch videos for it, a few times, then look elsewhere.
        if (walking_) walking_ = false, Axis("Vertical", 0);
        if (++lockTries_ > 6) wantsLocked_ = false, lockTries_ = 0, target_.clear();
        else if (r < 0.85 && PressSomething()) return;
    }
    if (!driving && r < (InLevel() ? 0.85 : 0.3) && WalkToVehicle()) {
        if (!PressAsAPerson("DriveButton")) Record("press DriveButton");
        return;
    }
    if (walking_) {
        walking_ = false;
        Axis("Vertical", 0);
    }
    PressSomething();
}

// ---------------------------------------------------------------- the checks

// What the checks remember over a player's life (across launches).
struct Life {
    CashLife cash;
    double lifeTime = 0;  // game seconds of the launches before this one
};

// What a launch leaves behind for the checks after it (the player itself goes with the launch).
struct Outcome {
    bool killed = false;
    bool cloudCommitted = false;
    bool storeStarted = false;
    double storeStartedAt = 0;
    std::map<std::string, std::string> viewAtEnd;
    LaunchRecord record;
};

// Plays one launch: the monkey or a script, the checks after every frame, the end the plan gives.
class LaunchPlayer final : public Driver {
public:
    LaunchPlayer(ScreenWatcher& screen, const LaunchPlan& plan, int index, Life& life, SessionResult& result,
                 TranscriptLines& sink, const std::vector<std::string>* replay, Outcome& outcome, bool noAdsOwned)
        : screen_(screen), plan_(plan), index_(index), life_(life), result_(result), sink_(sink), outcome_(outcome),
          record_(outcome.record), account_(life.cash), adverts_(plan.fullFill && plan.online, noAdsOwned) {
        if (replay) {
            std::string text;
            for (const std::string& l : *replay) text += l + "\n";
            std::string why;
            auto parsed = ScriptPlayer::Parse(text, &why);
            script_ = std::make_unique<ScriptPlayer>(parsed ? std::move(*parsed) : ScriptPlayer({}));
            script_->SetScreen(&screen_);
            script_->SetKeepGoing(true);  // a line left out by a reduction must not end the rest
            record_.script = *replay;
        } else {
            monkey_ = std::make_unique<Monkey>(plan.seed * 7919 + static_cast<std::uint64_t>(index), record_.script);
        }
        start_ = engine::DateTime::Parse(plan.clock).value_or(engine::DateTime{});
    }

    // A launch the game ended itself (the exit dialog answered yes) played up to its last frame.
    ~LaunchPlayer() override {
        if (!done_) record_.gameSeconds = now_;
    }
    LaunchPlayer(const LaunchPlayer&) = delete;
    LaunchPlayer& operator=(const LaunchPlayer&) = delete;

    void BeforeFrame() override;
    [[nodiscard]] bool Done() const override { return done_; }

    // The preferences the game reads now, for the keys it keeps progress in.
    static std::map<std::string, std::string> GameView() {
        std::map<std::string, std::string> view;
        for (const char* k : {"GorvexVuzeAvailCash", "StuntGorvexCOunt", "Levels", "CurrentDay", "LevelNo", "UnlockAll"})
            if (engine::PlayerPrefs::HasKey(k)) view[k] = std::to_string(engine::PlayerPrefs::GetInt(k));
        for (const char* k : {"GorvexRamVLocks", "CurrentTime", "VideoUnlockers", "StoreGrantedTransactions"})
            if (engine::PlayerPrefs::HasKey(k)) view[k] = engine::PlayerPrefs::GetString(k);
        return view;
    }

private:
    void Fail(const std::string& invariant, const std::string& detail) {
        for (const Failure& f : result_.failures)
            if (f.invariant == invariant && f.launch == index_) return;  // one of each kind a launch
        result_.failures.push_back({invariant, detail, index_, now_});
    }
    void Lines();
    void OnLine(const std::string& kind, const std::string& text);
    void CheckCash();
    void CheckStuck(double dt);
    void CheckFloor();
    std::string TrustedDay() const { return start_.AddSeconds(now_).Date().ToString().substr(0, 10); }

    ScreenWatcher& screen_;
    const LaunchPlan& plan_;
    int index_;
    Life& life_;
    SessionResult& result_;
    TranscriptLines& sink_;
    Outcome& outcome_;
    LaunchRecord& record_;
    std::unique_ptr<Monkey> monkey_;
    std::unique_ptr<ScriptPlayer> script_;
    engine::DateTime start_;
    std::size_t lineAt_ = 0;
    long frame_ = 0;
    double now_ = 0, last_ = 0;
    bool done_ = false, backgrounded_ = false;
    CashAccount account_;
    // Never stuck.
    double frozenFor_ = 0, idleFor_ = 0;
    // The buttons pressable this frame, looked for once: the checks only read the scene.
    std::optional<std::vector<std::string>> pressableNow_;
    const std::vector<std::string>& PressableNow() {
        if (!pressableNow_) pressableNow_ = PressableButtons();
        return *pressableNow_;
    }
    // Adverts.
    InterstitialWatch adverts_;
    std::string scene_;
};

void LaunchPlayer::OnLine(const std::string& kind, const std::string& text) {
    auto count = [](std::map<std::string, int>& m, const std::string& k) { ++m[k]; };
    if (kind == "scene") {
        count(result_.scenes, text);
        scene_ = text;
        adverts_.SceneLoaded(now_);
        account_.SceneLoaded();
    } else if (kind == "page" && text.size() > 6 && text.ends_with(" shown")) {
        const std::string page = text.substr(0, text.size() - 6);
        count(result_.pages, page);
        if (page == "ResultPage") {
            count(result_.runEnds, LevelKindOf(scene_) == LevelKind::Mission ? "mission won" : "stunt landed");
            account_.ResultPageShown();
        }
        if (page == "FailPage")
            count(result_.runEnds, LevelKindOf(scene_) == LevelKind::Mission ? "mission failed" : "stunt failed");
        if (page == "DailyBonusPopup") account_.DailyBonusShown(start_.AddSeconds(now_));
        // The advert delay runs on the game's clock (frame time: it stands still on the pause
        // page), so "the delays allow" is judged on that clock too.
        if (page == "ResultPage") adverts_.ResultPageShown(now_, engine::Time::time(), backgrounded_);
    } else if (kind == "device" && text.starts_with("advert: ")) {
        // "advert: Vungle rewarded video gone: watched", "advert: AdMob interstitial on screen"
        const std::string rest = text.substr(8);
        const std::string network = rest.substr(0, rest.find(' '));
        const bool interstitial = rest.find("interstitial") != std::string::npos;
        const std::size_t gone = rest.find("gone: ");
        count(result_.adverts, network + (interstitial ? " interstitial " : " rewarded ") +
                                   (gone == std::string::npos ? std::string("shown") : rest.substr(gone + 6)));
        if (interstitial && gone == std::string::npos) adverts_.InterstitialShown(now_, engine::Time::time());
        // No interstitial goes up over a rewarded video: a video the player starts from the
        // result page before its interstitial shows keeps that advert for the next page.
        if (!interstitial && gone == std::string::npos && rest.find(" on screen") != std::string::npos) adverts_.RewardedShown();
        if (!interstitial && gone != std::string::npos &&
            (rest.find("watched", gone) != std::string::npos || rest.find("reportedTwice", gone) != std::string::npos))
            account_.VideoWatched();
    } else if (kind == "device" && text.starts_with("store: purchase of ")) {
        // Anything but cash may take the adverts away (advert removal, a subscription).
        if (text.find("went through") != std::string::npos && text.find(" Cash ") == std::string::npos) adverts_.AdvertsRemoved();
        count(result_.purchases,
              text.find("went through") != std::string::npos ? "went through" : text.substr(text.rfind(' ') + 1));
    } else if (kind == "device" && text.starts_with("store payment sheet")) {
        count(result_.purchases, "payment sheet");
    } else if (kind == "service" && text.starts_with("play services: commit")) {
        outcome_.cloudCommitted = true;
    } else if (kind == "service" && text.starts_with("store: started")) {
        outcome_.storeStarted = true;
        outcome_.storeStartedAt = now_;
    } else if (kind == "toast" &&
               (text.find("Benifit Given") != std::string::npos || text.find("Benfit Given") != std::string::npos)) {
        // The subscription's daily benefit (its toast comes with its cash).
        const std::string day = TrustedDay();
        if (!account_.BenefitPaid(day)) Fail("cash", "a subscription benefit paid a second time on " + day);
    }
}

void LaunchPlayer::Lines() {
    for (; lineAt_ < sink_.lines.size(); ++lineAt_) {
        const TranscriptLines::Line& line = sink_.lines[lineAt_];
        // The digest leaves out what changes from run to run by design (the data folder, the
        // local server's port) and the player's own lines (a script echoes its inputs, the
        // monkey does not).
        if (line.kind != "data" && line.kind != "input" && line.kind != "pilot" && line.kind != "status") {
            std::string text = line.text;
            for (std::size_t at = text.find("127.0.0.1:"); at != std::string::npos; at = text.find("127.0.0.1:", at + 1)) {
                std::size_t end = at + 10;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
                text.replace(at + 10, end - at - 10, "PORT");
            }
            result_.digest += line.kind + ":" + text + "\n";
        }
        OnLine(line.kind, line.text);
    }
}

void LaunchPlayer::CheckCash() {
    bool unlocked = false;
    if (auto failure = account_.Observe(engine::PlayerPrefs::GetInt("GorvexVuzeAvailCash"),
                                        engine::PlayerPrefs::GetString("GorvexRamVLocks"),
                                        engine::PlayerPrefs::GetString("StoreGrantedTransactions"), &unlocked))
        Fail("cash", *failure);
    if (unlocked && result_.firstUnlockAt < 0) result_.firstUnlockAt = life_.lifeTime + now_;
}

void LaunchPlayer::CheckStuck(double dt) {
    const bool advert = sandbox::AdScreen::FullScreenShown() > 0;
    const bool bg = monkey_ ? monkey_->background : false;
    if (engine::Time::timeScale() == 0 && !advert && !bg && !ShownNamed("PausePage")) {
        frozenFor_ += dt;
        // Only the pause page stops time, and it offers the way on; frozen without it, nothing
        // the player sees can start time again (a page waiting on a timer never ends).
        if (frozenFor_ > 1) Fail("never-stuck", "time frozen with no pause page up (no way to resume) in " + scene_);
    } else {
        frozenFor_ = 0;
    }
    if (frame_ % 30 != 0) return;
    if (!advert && !bg && !DrivenCar() && !OnFoot() && PressableNow().empty()) {
        idleFor_ += 0.5;
        if (idleFor_ > 60) Fail("never-stuck", "nothing to press and no one to move for 60 s in " + scene_);
    } else {
        idleFor_ = 0;
    }
}

// The lowest a body may be: a hand-span under the top of the level's world floor (a solid slab
// under everything, see the level builders), or, in a scene without one, well under any ground.
float WorldFloorLimit() {
    constexpr float kNoFloor = -25, kSink = 2;
    const engine::GameObject* floor = engine::GameObject::Find("WorldFloor");
    if (!floor) return kNoFloor;
    const auto* box = floor->GetComponent<engine::BoxCollider>();
    return floor->transform()->position().y + (box ? box->size.y / 2 : 0) - kSink;
}

void LaunchPlayer::CheckFloor() {
    const float kFloor = WorldFloorLimit();
    const engine::GameObject* body = nullptr;
    if (engine::VehicleController* car = DrivenCar()) body = car->gameObject();
    else body = OnFoot();
    if (!body) return;
    const float y = body->transform()->position().y;
    if (y < kFloor)
        Fail("floor", body->name() + " at y " + Num(y, 1) + " below the world's floor (" + Num(kFloor, 0) + ") in " + scene_);
    if (const engine::VehicleController* car = DrivenCar()) ++result_.vehicles[car->gameObject()->name()];
}

void LaunchPlayer::BeforeFrame() {
    now_ = engine::Time::unscaledTime();
    const double dt = now_ - last_;
    last_ = now_;
    ++frame_;
    pressableNow_.reset();
    Lines();
    CheckCash();
    CheckStuck(dt);
    if (frame_ % 10 == 0) CheckFloor();
    if (frame_ % 60 == 0) {
        record_.cash.push_back(account_.cash());
        if (frame_ % 300 == 0) result_.cashOverLife.emplace_back(life_.lifeTime + now_, account_.cash());
        for (const std::string& b : PressableNow())
            if (std::find(result_.buttonsSeen.begin(), result_.buttonsSeen.end(), b) == result_.buttonsSeen.end())
                result_.buttonsSeen.push_back(b);
    }
    if (auto failure = adverts_.Frame(now_, dt, engine::Time::timeScale() == 0 || (monkey_ && monkey_->background), scene_))
        Fail("adverts-alive", *failure);
    if (now_ + 1e-9 >= plan_.seconds) {
        record_.gameSeconds = now_;
        if (plan_.end == LaunchEnd::PauseKill && !backgrounded_) {
            // To the background (the game saves), then the process is killed there.
            backgrounded_ = true;
            engine::World::Current()->SetApplicationFocus(false);
            engine::World::Current()->SetApplicationPaused(true);
            record_.script.push_back(Num(now_, 9) + " background");
            return;
        }
        outcome_.viewAtEnd = GameView();
        outcome_.killed = plan_.end != LaunchEnd::Quit;
        done_ = true;
        return;
    }
    if (monkey_) monkey_->BeforeFrame();
    else if (script_) script_->BeforeFrame();
}

// ---------------------------------------------------------------- storage around a kill

// The parts of the state document the checks read. The preference store is the dearest part (a
// private copy of the store is opened), and only a kill's check reads it.
ordered_json ReadParts(const StateSource& source, bool preferences) {
    ordered_json doc;
    for (const StateSection& section : StateSections())
        if (preferences || section.name != "preferences") doc[section.name] = section.read(source);
    return doc;
}

void CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    if (fs::exists(from)) fs::copy(from, to, fs::copy_options::recursive, ec);
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

std::string PlanLine(const LaunchPlan& l) {
    std::string s = std::string(l.online ? "online" : "offline") + ", clock " + l.clock +
                    (l.clockMove.empty() ? "" : " (" + l.clockMove + ")") + (l.reinstall ? ", reinstalled" : "") + ", " +
                    ToString(l.end) + " at " + Num(l.seconds, 2) + " s;";
    for (const std::string& c : l.changes) s += " " + c;
    return s;
}

// The launch's inputs as button presses counted for the coverage.
static void CountPresses(const std::vector<std::string>& script, SessionResult& result) {
    for (const std::string& line : script) {
        const std::size_t p = line.find(" press ");
        if (p != std::string::npos) ++result.buttons[line.substr(p + 7)];
    }
}

SessionResult PlaySession(const SessionPlan& plan, const SessionPlace& place,
                          const std::vector<std::vector<std::string>>* scripts) {
    SessionResult result;
    result.seed = plan.seed;
    const double cpuStart = ProcessCpuSeconds();
    const fs::path work = place.workDir;
    // The data folder, the cloud folder beside it and the store account's ledger beside that.
    const fs::path data = work / "data", cloud = work / "data.cloud", ledger = work / "data.store.json";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    Life life;
    SessionPlan session = plan;  // grows by the launches added to reach the plan's game time
    for (std::size_t i = 0; i < session.launches.size(); ++i) {
        const LaunchPlan& launch = session.launches[i];
        const int index = static_cast<int>(i);
        if (launch.reinstall) {
            // The app goes, with its data folder; the cloud copy and the store account (its ledger
            // beside the cloud folder) stay.
            fs::remove_all(data, ec);
            fs::create_directories(data, ec);
            // What the old install's preferences and record kept goes with them.
            life.cash.Reinstalled();
        }
        // What the store account owns as the launch starts, and what the local record and the
        // cloud copy say the player owns.
        std::set<std::string> ownedAtStart;
        ordered_json before;
        {
            StateSource at{data.string(), cloud.string(), engine::DateTime::Parse(launch.clock).value_or(engine::DateTime{})};
            before = ReadParts(at, false);
            if (before["ownedProducts"].is_object())
                for (const auto& p : before["ownedProducts"].value("products", ordered_json::array()))
                    if (p.is_object()) ownedAtStart.insert(p.value("productId", ""));
        }
        const fs::path profilePath = work / ("launch" + std::to_string(i) + ".profile.json");
        {
            std::ofstream p(profilePath);
            p << launch.profile.dump(2);
        }
        Options options;
        options.dataDir = data.string();
        options.profile = profilePath.string();
        options.seed = launch.seed;
        options.offline = !launch.online;
        options.clock = launch.clock;
        // Every line reaches the checks (onLine); none is printed.
        options.seconds = launch.seconds + 30;
        TranscriptLines sink;
        std::ostream out(nullptr);
        std::ostringstream err;
        Outcome outcome;
        SessionIo hooks;
        hooks.out = &out;
        hooks.err = &err;
        hooks.onLine = [&sink](const TranscriptLine& line) { sink.Add(line); };
        hooks.player = [&](ScreenWatcher& screen) {
            bool noAds = false;
            for (const std::string& id : ownedAtStart)
                noAds = noAds || id.find("removeads") != std::string::npos || id.find(".vip.") != std::string::npos;
            return std::make_unique<LaunchPlayer>(screen, launch, index, life, result, sink,
                                                  scripts && i < scripts->size() ? &(*scripts)[i] : nullptr, outcome, noAds);
        };
        bool killed = false;
        hooks.killed = [&] { return outcome.killed; };
        hooks.atKill = [&] {
            if (place.sigkillAtKill) ::raise(SIGKILL);
            // Everything that reached storage by now stays; nothing after it does.
            killed = true;
            CopyTree(data, work / "kill.data");
            CopyTree(cloud, work / "kill.cloud");
            CopyTree(ledger, work / "kill.store.json");
        };
        int code = 0;
        try {
            code = RunSession(options, hooks);
        } catch (const std::exception& e) {
            result.failures.push_back({"no-crash", std::string("uncaught exception: ") + e.what(), index, 0});
        }
        if (const char* log = std::getenv("STUNTLINE_FARM_TRANSCRIPT"); log && *log) {
            // For a look at one session: every launch's transcript and inputs, appended.
            std::ofstream t(log, std::ios::app);
            t << "=== launch " << i << " " << PlanLine(launch) << "\n";
            for (const TranscriptLines::Line& l : sink.lines) t << l.kind << " " << l.text << "\n";
            for (const std::string& l : outcome.record.script) t << "input " << l << "\n";
        }
        LaunchRecord record = std::move(outcome.record);
        const double played = record.gameSeconds;
        const std::map<std::string, std::string>& viewAtKill = outcome.viewAtEnd;
        const bool storeStarted = outcome.storeStarted;
        const double storeStartedAt = outcome.storeStartedAt;
        if (killed) {
            fs::remove_all(data, ec);
            fs::remove_all(cloud, ec);
            fs::rename(work / "kill.data", data, ec);
            if (fs::exists(work / "kill.cloud")) fs::rename(work / "kill.cloud", cloud, ec);
            fs::remove(ledger, ec);
            if (fs::exists(work / "kill.store.json")) fs::rename(work / "kill.store.json", ledger, ec);
        }
        if (code != 0)
            result.failures.push_back(
                {"no-crash", "the launch exited with " + std::to_string(code) + ": " + err.str().substr(0, 300), index, played});
        // Nothing acknowledged is lost.
        StateSource source{data.string(), cloud.string(),
                           engine::DateTime::Parse(launch.clock).value_or(engine::DateTime{}).AddSeconds(played)};
        const ordered_json state = ReadParts(source, killed);
        if (killed) {
            const auto& prefs = state["preferences"];
            for (const auto& [key, value] : viewAtKill) {
                std::string onDisk;
                if (prefs.is_object() && prefs.contains(key))
                    onDisk = prefs[key].is_string() ? prefs[key].get<std::string>() : prefs[key].dump();
                if (onDisk != value) {
                    result.failures.push_back({"nothing-lost",
                                               "preference " + key + " read " + value.substr(0, 60) + " at the kill, " +
                                                   (onDisk.empty() ? std::string("missing") : onDisk.substr(0, 60)) + " after it",
                                               index, played});
                    break;
                }
            }
        }
        // Whatever the player owns is owned in the store account, the local record (after a save
        // point of a launch whose store started) and the cloud copy (after a start-up
        // synchronisation that uploaded, for what was owned before it).
        auto lost = [&](const std::set<std::string>& owned, const ordered_json& kept, const std::string& where) {
            bool noAds = false, sub = false;
            for (const std::string& id : owned) {
                noAds = noAds || id.find("removeads") != std::string::npos;
                sub = sub || id.find(".vip.") != std::string::npos;
            }
            if (!noAds && !sub) return;
            std::string what;
            if (!kept.is_object()) what = "has no record";
            else if (noAds && !kept.value("NoadsPurchased", false)) what = "lacks the advert removal the store account owns";
            else if (sub && !kept.value("IsSubscription50Purchased", false))
                what = "lacks the live subscription the store account has";
            if (!what.empty()) result.failures.push_back({"nothing-lost", where + " " + what, index, played});
        };
        // What the store owns, and of that what the game acknowledged (answered its processing):
        // an unanswered purchase is reported again at the next start, so only an acknowledged one
        // must be in the record already.
        std::set<std::string> ownedNow, acknowledged;
        if (state["ownedProducts"].is_object())
            for (const auto& p : state["ownedProducts"].value("products", ordered_json::array()))
                if (p.is_object()) {
                    ownedNow.insert(p.value("productId", ""));
                    if (p.value("acknowledged", false)) acknowledged.insert(p.value("productId", ""));
                }
        if (launch.end != LaunchEnd::HardKill && storeStarted && played - storeStartedAt > 5)
            lost(acknowledged, state["gameData"], "after a save point the local record");
        if (outcome.cloudCommitted && launch.online && launch.profile["playServices"].value("signIn", "success") == "success" &&
            !launch.profile["playServices"].value("failCommit", false)) {
            // The synchronisation never drops ownership that the local record or the cloud copy
            // held before it, while the store account still owns it.
            auto held = [&](const char* flag) {
                const ordered_json& local = before["gameData"];
                const ordered_json& copy = before["cloudCopy"].is_object() ? before["cloudCopy"]["gameData"] : ordered_json();
                return (local.is_object() && local.value(flag, false)) || (copy.is_object() && copy.value(flag, false));
            };
            std::set<std::string> kept;
            for (const std::string& id : ownedNow)
                if ((id.find("removeads") != std::string::npos && held("NoadsPurchased")) ||
                    (id.find(".vip.") != std::string::npos && held("IsSubscription50Purchased")))
                    kept.insert(id);
            lost(kept, state["cloudCopy"].is_object() ? state["cloudCopy"]["gameData"] : ordered_json(),
                 "after the start-up synchronisation the cloud copy");
        }
        CountPresses(record.script, result);
        life.lifeTime += played;
        result.gameSeconds += played;
        result.records.push_back(std::move(record));
        ++result.launches;
        if (!scripts && i + 1 == session.launches.size() && result.gameSeconds + 1e-6 < plan.atLeast &&
            session.launches.size() < plan.launches.size() + kMaxReopens)
            session.launches.push_back(ReopenLaunch(plan, launch, i + 1, result.gameSeconds)), ++result.reopened;
    }
    std::sort(result.buttonsSeen.begin(), result.buttonsSeen.end());
    if (!place.keep) fs::remove_all(work, ec);
    result.digest = std::to_string(std::hash<std::string>{}(result.digest));
    result.cpuSeconds = ProcessCpuSeconds() - cpuStart;
    return result;
}

}  // namespace app::farm
