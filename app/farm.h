#pragma once
// `stuntline farm`: many seeded random sessions, each one player's life on one data folder,
// played by a monkey that does only what a player can do and checked against the game's rules as
// it runs; every failure is reduced to input scripts and profiles that replay it.
//
// A session is drawn from its seed alone: several launches, each from the start-up scene, online
// or offline, with a sandbox profile of its own (advert fill and latency, purchase outcomes,
// sign-in and cloud answers, the update dialog); between launches a clean quit, a pause then a
// kill, or a hard kill at a random frame; sometimes a reinstall (the data folder deleted, the
// cloud folder and the store account kept) or the clock moved a day on or an hour back.
//
// The invariants (named as in the report):
//   no-crash        no crash, sanitizer report or uncaught exception; each launch exits as the
//                   program says (0)
//   cash            cash never negative; every change has an allowed cause: a run's reward once
//                   per result page, a doubled reward or free cash once per watched video, the
//                   daily bonus once per day, a cash pack once per store transaction, a vehicle's
//                   price once per unlock; a subscription benefit at most once per trusted day
//   never-stuck     time frozen with no pause page up, or a screen with nothing to press and no
//                   one to move, for more than a bounded stretch of game time
//   floor           the player's body (on foot or driving) never below the world's floor
//   adverts-alive   with networks that always fill, online and without advert removal, a result
//                   page at least the advert-to-advert delay after the last interstitial gets one
//   nothing-lost    the preferences the game read at a kill are those on disk after it; after a
//                   save point, what the store account owns is owned in the local record and the
//                   cloud copy alike
//   replay          the same seed plays the same session (checked on a share of the seeds)
#include <cstdint>
#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace app {

struct Options;

namespace farm {

// How a launch ends.
enum class LaunchEnd { Quit, PauseKill, HardKill };
const char* ToString(LaunchEnd end);

struct LaunchPlan {
    bool online = true;
    double seconds = 60;     // game time of the launch, up to its end
    std::string clock;       // device clock at launch, "YYYY-MM-DD HH:MM:SS"
    std::string clockMove;   // "", "+1d" or "-1h": what moved it since the last launch
    bool reinstall = false;  // the data folder was deleted before this launch
    LaunchEnd end = LaunchEnd::Quit;
    nlohmann::ordered_json profile;    // the sandbox profile (the whole document)
    std::vector<std::string> changes;  // the profile's changes from the packaged one, by name
    std::uint64_t seed = 1;            // the launch's --seed
    bool fullFill = false;             // every interstitial network fills every load
};

struct SessionPlan {
    std::uint64_t seed = 1;
    std::vector<LaunchPlan> launches;
    // Game time the session plays at least: when the game ends its launches sooner (the exit
    // dialog answered yes), the player opens the app again, a launch at a time (see AsPlayed).
    double atLeast = 0;
};

// Sets the launch's profile from the packaged one and its named changes.
void ApplyChanges(LaunchPlan& launch);
// Draws a session from its seed; `scale` multiplies each launch's length (short CI sessions), and
// a session of less than `atLeast` seconds of game time has its last launch lengthened to that
// (and plays launches more while what it played falls short of it).
SessionPlan PlanSession(std::uint64_t seed, double scale = 1.0, double atLeast = 0);
// The default shape: 2 to 5 launches of 28 to 77 s, each session at least 60 s of game time.
inline constexpr double kDefaultScale = 0.7;
inline constexpr double kDefaultAtLeast = 60;

struct Failure {
    std::string invariant;
    std::string detail;
    int launch = 0;
    double time = 0;  // game seconds into the launch
};

// What one launch did and saw (for the report).
struct LaunchRecord {
    double gameSeconds = 0;
    std::vector<std::string> script;  // the inputs as `--script` lines
    std::vector<int> cash;            // cash sampled each second
};

struct SessionResult {
    std::uint64_t seed = 0;
    int launches = 0;  // played: the plan's and those added to reach its game time
    int reopened = 0;  // of those, added: the game had ended the launches before too soon
    double gameSeconds = 0;
    double cpuSeconds = 0;
    std::vector<Failure> failures;
    std::vector<LaunchRecord> records;
    // Coverage: names reached, counted.
    std::map<std::string, int> scenes, pages, buttons, vehicles, runEnds, adverts, purchases;
    std::vector<std::string> buttonsSeen;  // every button shown at some moment
    double firstUnlockAt = -1;             // game seconds of the player's life to the first vehicle bought
    std::vector<std::pair<double, int>> cashOverLife;
    std::string digest;  // hash of what the session did and saw, for the replay check
};

// Where a session plays: a work folder of its own (the data folder and its cloud folder).
struct SessionPlace {
    std::string workDir;
    // At a kill the process really dies there (SIGKILL), instead of keeping what had reached
    // storage and going on: the faithful form the in-process kill is checked against.
    bool sigkillAtKill = false;
    bool keep = false;  // the work folder stays after the session (DIR/data, DIR/data.cloud)
};

// Delta debugging: a 1-minimal sublist of `items` for which `fails` still holds (it holds for
// `items`), asking `fails` at most `budget` times (budget is counted down).
template <class T, class Test>
std::vector<T> DeltaDebug(std::vector<T> items, Test&& fails, int& budget) {
    std::size_t n = 2;
    while (items.size() >= 2 && budget > 0) {
        const std::size_t chunk = (items.size() + n - 1) / n;
        bool reduced = false;
        for (std::size_t start = 0; start < items.size() && budget > 0; start += chunk) {
            std::vector<T> complement(items.begin(), items.begin() + static_cast<long>(start));
            const std::size_t end = start + chunk < items.size() ? start + chunk : items.size();
            complement.insert(complement.end(), items.begin() + static_cast<long>(end), items.end());
            --budget;
            if (fails(complement)) {
                items = std::move(complement);
                n = n > 2 ? n - 1 : 2;
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            if (n >= items.size()) break;
            n = n * 2 < items.size() ? n * 2 : items.size();
        }
    }
    if (items.size() == 1 && budget > 0) {
        --budget;
        if (fails(std::vector<T>{})) items.clear();
    }
    return items;
}

// The vehicles named in a stored unlock list (the game's text-array encoding), as the cash check
// reads them; an unreadable list names none.
std::set<std::string> UnlockedIn(const std::string& stored);

// The launch a player adds by opening the app again after `last` ended, `played` seconds into a
// session that is to hold `plan.atLeast`; drawn from the plan and that time alone, so a replay adds
// the same.
LaunchPlan ReopenLaunch(const SessionPlan& plan, const LaunchPlan& last, std::size_t index, double played);
// The plan as `result` played it: with the launches added to reach its game time, and no more to add.
SessionPlan AsPlayed(const SessionPlan& plan, const SessionResult& result);

// Plays one session in this process, each launch through RunSession with the monkey as its
// player. With `scripts` (one per launch) the launches replay those inputs instead.
SessionResult PlaySession(const SessionPlan& plan, const SessionPlace& place,
                          const std::vector<std::vector<std::string>>* scripts = nullptr);

// Reduces a failing session: fewest launches, profile changes, then inputs (delta debugging),
// keeping a failure of the same invariant; writes DIR/replay.sh, DIR/launchN.script and
// DIR/launchN.profile.json. Returns the number of input lines left.
struct Reduced {
    SessionPlan plan;
    std::vector<std::vector<std::string>> scripts;
    int lines = 0;
    int replays = 0;
};
Reduced Reduce(const SessionPlan& plan, const SessionResult& failing, const SessionPlace& place, int budget);
void WriteReproduction(const Reduced& reduced, const std::string& invariant, const std::string& dir);

// JSON line of a session, and the report from all of them.
nlohmann::ordered_json ToJson(const SessionResult& result);
SessionResult FromJson(const nlohmann::json& line);
struct Report {
    nlohmann::ordered_json summary;  // the table and the coverage
    std::string text;                // what the program prints
    std::string html;                // the self-contained page
};
Report MakeReport(std::vector<SessionResult> sessions, double wallSeconds);

// `stuntline farm ...` and `stuntline farm merge DIR...`.
int FarmMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace farm
}  // namespace app
