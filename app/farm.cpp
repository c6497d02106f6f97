// `stuntline farm`: the command line, the worker processes, the reduction of failures, shards
// and their merge, and the replay of a reduced failure.
//
// The farm process itself never plays: it forks the workers first (the game's statics are per
// process, and a process that has started the game's threads cannot be forked safely), and each
// worker plays sessions one after another in its own process, taking the next session from a
// counter they share. A worker that dies (a crash, a sanitizer report) is named with the seed it
// was playing and replaced. Failures are then reduced in forked processes too, each replay of a
// candidate in a process of its own so that a crash counts as a failure like any other.
#include "app/farm.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace app::farm {
namespace {

struct FarmOptions {
    long sessions = 1000;
    int jobs = 0;
    std::uint64_t seed = 1;
    std::string out = "farm-report";
    std::string work;
    int shardK = 1, shardN = 1;
    double scale = kDefaultScale;
    double atLeast = kDefaultAtLeast;  // seconds of game time a session holds at least
    int reduce = 1;                    // sessions reduced per failing invariant
    int budget = 400;                  // replays per reduction
    int replayEvery = 10;              // every this many seeds played twice (0: never)
    bool quiet = false;
};

std::string Usage() {
    return "usage: stuntline farm [--sessions N] [--jobs J] [--seed S] [--out DIR] [--shard K/N] [--scale X]\n"
           "                      [--at-least S] [--reduce M] [--budget R] [--replay-every K] [--work DIR] [--quiet]\n"
           "       stuntline farm merge DIR... [--out DIR]\n"
           "       stuntline farm replay DIR\n"
           "       stuntline farm session SEED [SCALE [AT_LEAST]]   one session in this process, as a JSON line\n"
           "  --sessions N      sessions to play (default 1000); session i has seed S + i\n"
           "  --jobs J          worker processes (default: two for every core)\n"
           "  --seed S          the first session's seed (default 1)\n"
           "  --out DIR         where the report goes (default farm-report): sessions.jsonl, summary.json,\n"
           "                    report.txt, report.html, failures/INVARIANT-SEED/\n"
           "  --shard K/N       play only the sessions i with i % N == K - 1 (1 <= K <= N)\n"
           "  --scale X         each launch X times as long as 40 to 110 s of game time (default 0.7)\n"
           "  --at-least S      a session planned shorter than S s of game time has its last launch\n"
           "                    lengthened to that, and one the game ends sooner plays launches more\n"
           "                    (the player opens the app again; default 60, 0: as drawn)\n"
           "  --reduce M        failing sessions reduced per invariant (default 1; 0: none)\n"
           "  --budget R        replays a reduction may use (default 400)\n"
           "  --replay-every K  every K-th seed is played twice to check it plays the same (default 10)\n"
           "  --work DIR        where the sessions' data folders live (default /dev/shm, else DIR/work)\n"
           "  merge             joins shard reports into the report one run would have written\n"
           "  replay            plays a reduced failure again (its session.json) and names what fails\n";
}

// Stops at the first error. The ranges are checked after the loop, on the final values, so a later
// option overrides an earlier one. False means that error holds the text to print and o may be
// partly filled.
bool ParseFarm(const std::vector<std::string>& a, FarmOptions& o, std::string& error) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string& k = a[i];
        // Moves i past the option's value, so that the loop does not take the value for an option.
        // At the end of the list it sets error and returns false through the comma operator: the
        // assignment runs first, then false is the result.
        auto value = [&](std::string& v) {
            if (i + 1 >= a.size()) return error = k + " needs a value", false;
            v = a[++i];
            return true;
        };
        std::string v;
        try {
            // When value() fails, the && is false and the chain goes on to the later branches,
            // none of which matches the same k. The last one tests error.empty(), so that the
            // message about the missing value is not replaced by the one about an unknown option.
            if (k == "--sessions" && value(v)) o.sessions = std::stol(v);
            else if (k == "--jobs" && value(v)) o.jobs = std::stoi(v);
            else if (k == "--seed" && value(v)) o.seed = std::stoull(v);
            else if (k == "--out" && value(v)) o.out = v;
            else if (k == "--work" && value(v)) o.work = v;
            else if (k == "--scale" && value(v)) o.scale = std::stod(v);
            else if (k == "--at-least" && value(v)) o.atLeast = std::stod(v);
            else if (k == "--reduce" && value(v)) o.reduce = std::stoi(v);
            else if (k == "--budget" && value(v)) o.budget = std::stoi(v);
            else if (k == "--replay-every" && value(v)) o.replayEvery = std::stoi(v);
            else if (k == "--quiet") o.quiet = true;
            else if (k == "--shard" && value(v)) {
                // For 2/3 slash is 1, which gives shardK 2 and shardN 3. Whether K lies within 1
                // to N is checked after the loop.
                const std::size_t slash = v.find('/');
                if (slash == std::string::npos) return error = "--shard needs K/N", false;
                o.shardK = std::stoi(v.substr(0, slash));
                o.shardN = std::stoi(v.substr(slash + 1));
            } else if (error.empty()) {
                error = "unknown farm option " + k;
            }
        } catch (const std::exception&) {
            error = k + ": not a number: " + v;
        }
        if (!error.empty()) return false;
    }
    if (o.sessions < 0) error = "--sessions must be 0 or more";
    else if (o.jobs < 0) error = "--jobs must be 0 or more";
    else if (o.shardN < 1 || o.shardK < 1 || o.shardK > o.shardN) error = "--shard K/N needs 1 <= K <= N";
    else if (o.scale <= 0 || o.scale > 100) error = "--scale must be above 0 and at most 100";
    else if (o.atLeast < 0 || o.atLeast > 3600) error = "--at-least must be 0 to 3600 seconds";
    return error.empty();
}

// ---------------------------------------------------------------- plans as JSON

ordered_json PlanJson(const SessionPlan& plan) {
    ordered_json o;
    o["seed"] = plan.seed;
    o["launches"] = ordered_json::array();
    for (const LaunchPlan& l : plan.launches)
        o["launches"].push_back({{"online", l.online},
                                 {"seconds", l.seconds},
                                 {"clock", l.clock},
                                 {"clockMove", l.clockMove},
                                 {"reinstall", l.reinstall},
                                 {"end", ToString(l.end)},
                                 {"seed", l.seed},
                                 {"profileChanges", l.changes}});
    return o;
}

// The reverse of PlanJson. A missing key takes the default given here, and an end that is neither
// pause-kill nor hard-kill becomes Quit. The profile is not in the JSON: ApplyChanges works from
// the list of changes, so it has to run after that list is read.
SessionPlan PlanFrom(const json& o) {
    SessionPlan plan;
    plan.seed = o.value("seed", std::uint64_t{1});
    for (const auto& j : o.value("launches", json::array())) {
        LaunchPlan l;
        l.online = j.value("online", true);
        l.seconds = j.value("seconds", 60.0);
        l.clock = j.value("clock", "");
        l.clockMove = j.value("clockMove", "");
        l.reinstall = j.value("reinstall", false);
        const std::string end = j.value("end", "quit");
        l.end = end == "pause-kill" ? LaunchEnd::PauseKill : end == "hard-kill" ? LaunchEnd::HardKill : LaunchEnd::Quit;
        l.seed = j.value("seed", std::uint64_t{1});
        l.changes = j.value("profileChanges", std::vector<std::string>{});
        ApplyChanges(l);
        plan.launches.push_back(std::move(l));
    }
    return plan;
}

// ---------------------------------------------------------------- processes

std::string DefaultWork(const FarmOptions& o) {
    // An explicit --work wins. /dev/shm is held in memory on Linux, and is taken only when it is a
    // folder this process may write to.
    if (!o.work.empty()) return o.work;
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm/stuntline-farm";
    return o.out + "/work";
}

// A worker's scratch folder, on the work folder's file system: the private copies a look at
// the preference store is made from (the state reader, the store's own check at start-up) go
// there instead of the system's temporary folder, which may be a disk that syncs every write.
void UseScratch(const std::string& place) {
    // Beside place rather than in it, under a name that still starts with the farm's process id,
    // so the clean-up at the end of FarmMain finds it. TMPDIR changes for the whole process, so
    // this is called in a forked child and not in the farm itself.
    const std::string scratch = place + ".tmp";
    std::error_code ec;
    fs::create_directories(scratch, ec);
    if (!ec) ::setenv("TMPDIR", scratch.c_str(), 1);
}

// One write may take fewer bytes than asked, so the loop goes on from done. The newline at the end
// of a message is what makes it count: Drain does not pass on a line that was cut off before it.
void WriteAll(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Runs `work` in a child process; its standard output goes to the returned pipe.
struct Child {
    // pid is -1 when pipe or fork failed, so callers test it before reading. The reader owns fd:
    // it closes it and then waits for pid, as an ended child that is not waited for stays a
    // zombie. buffer holds the start of a line whose newline has not come yet.
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
};
// The child gets the pipe's write end as the argument of work and leaves through _Exit, so it does
// not return into the caller's code or run its static destructors. An exception becomes exit code
// 3, which FailsIn counts as a crash.
template <class Work>
Child Spawn(Work&& work) {
    int p[2];
    if (::pipe(p) != 0) return {};
    // Text still buffered here would be copied into the child and could be printed twice.
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        int code = 0;
        try {
            work(p[1]);
        } catch (...) {
            code = 3;
        }
        ::close(p[1]);
        std::_Exit(code);
    }
    ::close(p[1]);
    // The parent's write end is closed by now. Left open, it would keep read from reporting the
    // end of the pipe after the child is gone, and later children would inherit it too.
    return {pid, p[0], {}};
}

// Reads what a child wrote; calls `line` for every whole line; false at its end.
template <class OnLine>
bool Drain(Child& c, OnLine&& line) {
    // One read a call, which blocks until there are bytes or the pipe ends. Lines split over reads
    // are joined in c.buffer: after reads of "B 1" and "7\nR", the callback has had "B 17" and "R"
    // stays behind. A rest without a newline at the end of the pipe is not passed on.
    char b[65536];
    const ssize_t n = ::read(c.fd, b, sizeof b);
    if (n <= 0) return false;
    c.buffer.append(b, static_cast<std::size_t>(n));
    std::size_t at;
    while ((at = c.buffer.find('\n')) != std::string::npos) {
        line(c.buffer.substr(0, at));
        c.buffer.erase(0, at + 1);
    }
    return true;
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// Plays a candidate in a process of its own: the invariants that failed ("no-crash" when the
// process died).
std::set<std::string> FailsIn(const SessionPlan& plan, const std::vector<std::vector<std::string>>& scripts,
                              const std::string& work) {
    Child c = Spawn([&](int fd) {
        SessionResult r = PlaySession(plan, {work}, &scripts);
        std::string names;
        for (const Failure& f : r.failures) names += f.invariant + "\n";
        WriteAll(fd, names);
    });
    std::set<std::string> out;
    // No process could be started. The empty set reads as a candidate that does not fail, so
    // Reduce does not keep it.
    if (c.pid < 0) return out;
    while (Drain(c, [&](const std::string& l) { out.insert(l); })) {}
    ::close(c.fd);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    // Added to whatever names came through before the end. A process killed by a signal meets the
    // first test, one whose session threw the second.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.insert("no-crash");
    return out;
}

}  // namespace

// Shrinks a failing session step by step and keeps a candidate only if the same invariant still
// fails in it; one that fails only something else is dropped. The steps go from large to small:
// launches, then profile changes and reinstalls, then input lines, so that later replays have less
// to play. Candidates run one after another, which is why they can share one place.
Reduced Reduce(const SessionPlan& plan, const SessionResult& failing, const SessionPlace& place, int budget) {
    Reduced r;
    r.plan = plan;
    for (const LaunchRecord& l : failing.records) r.scripts.push_back(l.script);
    // One script for each launch, so that both lists can be cut and erased at the same index. A
    // launch without a record gets an empty script.
    r.scripts.resize(plan.launches.size());
    const std::string invariant = failing.failures.empty() ? "" : failing.failures.front().invariant;
    const int budgetAtStart = budget;
    auto fails = [&](const SessionPlan& p, const std::vector<std::vector<std::string>>& s) {
        return FailsIn(p, s, place.workDir).count(invariant) > 0;
    };
    // The launches after the one that failed play no part.
    int failedIn = static_cast<int>(plan.launches.size()) - 1;
    // Finds the earliest launch in which this invariant failed. With four launches and failures in
    // launches 2 and 1, failedIn goes from 3 to 2 to 1, and two launches are kept.
    for (const Failure& f : failing.failures)
        if (f.invariant == invariant) failedIn = std::min(failedIn, f.launch);
    r.plan.launches.resize(static_cast<std::size_t>(failedIn + 1));
    r.scripts.resize(static_cast<std::size_t>(failedIn + 1));
    --budget;
    if (!fails(r.plan, r.scripts)) {
        // The recorded inputs do not bring it back on their own: keep the whole session.
        r.plan = plan;
        r.scripts.clear();
        for (const LaunchRecord& l : failing.records) r.scripts.push_back(l.script);
        r.replays = budgetAtStart - budget;
        for (const auto& s : r.scripts) r.lines += static_cast<int>(s.size());
        return r;
    }
    // Fewest launches: each earlier launch left out in turn (its inputs with it).
    for (int i = static_cast<int>(r.plan.launches.size()) - 2; i >= 0 && budget > 0; --i) {
        // The last launch is the failing one, so the loop starts before it and does not try to
        // remove it: with four launches it tries 2, 1 and 0. Going down keeps the indices still to
        // come valid after an erase.
        SessionPlan p = r.plan;
        auto s = r.scripts;
        const bool reinstall = p.launches[static_cast<std::size_t>(i)].reinstall;
        p.launches.erase(p.launches.begin() + i);
        s.erase(s.begin() + i);
        // A reinstall must not vanish with the launch that carried it: the launch that moved into
        // slot i takes it over, so that it still starts from deleted data. Slot i exists, because
        // the failing launch always comes after the one removed.
        if (reinstall) p.launches[static_cast<std::size_t>(i)].reinstall = true;
        --budget;
        if (fails(p, s)) r.plan = std::move(p), r.scripts = std::move(s);
    }
    // Fewest profile changes, and no reinstall or clock move that is not needed.
    for (std::size_t i = 0; i < r.plan.launches.size() && budget > 0; ++i) {
        // c runs from the last change down to 0, so erasing one does not shift those still to be
        // tried. The profile has to follow the shortened list, hence the ApplyChanges before each
        // replay.
        for (std::size_t c = r.plan.launches[i].changes.size(); c-- > 0 && budget > 0;) {
            SessionPlan p = r.plan;
            p.launches[i].changes.erase(p.launches[i].changes.begin() + static_cast<long>(c));
            ApplyChanges(p.launches[i]);
            --budget;
            if (fails(p, r.scripts)) r.plan = std::move(p);
        }
        if (r.plan.launches[i].reinstall && budget > 0) {
            SessionPlan p = r.plan;
            p.launches[i].reinstall = false;
            --budget;
            if (fails(p, r.scripts)) r.plan = std::move(p);
        }
    }
    // Fewest inputs: delta debugging over each launch's lines, the failing launch last.
    for (std::size_t i = 0; i < r.scripts.size() && budget > 0; ++i) {
        // The predicate swaps in the shorter script for launch i alone. The others come from
        // r.scripts, which already holds the reduced scripts of the earlier launches. It works on
        // a copy, because r.scripts[i] changes only when DeltaDebug returns.
        r.scripts[i] = DeltaDebug(
            r.scripts[i],
            [&](const std::vector<std::string>& lines) {
                auto s = r.scripts;
                s[i] = lines;
                return fails(r.plan, s);
            },
            budget);
    }
    r.replays = budgetAtStart - budget;
    for (const auto& s : r.scripts) r.lines += static_cast<int>(s.size());
    return r;
}

// The program that wrote a reproduction replays it, unless STUNTLINE names another: the
// folder may be opened from anywhere, with or without stuntline on the PATH.
namespace {
std::string ThisProgram() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("stuntline") : self.string();
}
}  // namespace

// Writes the session in two forms: session.json, which farm replay reads back through PlanFrom,
// and a profile and script for each launch, to play one launch by hand. Files of the same names
// already in dir are overwritten.
void WriteReproduction(const Reduced& reduced, const std::string& invariant, const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    ordered_json session = PlanJson(reduced.plan);
    session["invariant"] = invariant;
    session["scripts"] = reduced.scripts;
    std::ofstream(dir + "/session.json") << session.dump(2) << "\n";
    // HERE and $0 go into the file unexpanded, so the folder can be moved. The program's path is
    // fixed now and is used when STUNTLINE is unset or empty.
    std::ofstream sh(dir + "/replay.sh");
    sh << "#!/bin/sh\n# Farm session " << reduced.plan.seed << ", reduced: fails \"" << invariant << "\" with " << reduced.lines
       << " input lines in " << reduced.plan.launches.size() << " launches.\n"
       << "# `stuntline farm replay` plays the launches with their ends (kills included) and checks the invariants;\n"
       << "# each launch also plays on its own, as the commented lines below show.\n"
       << "HERE=$(dirname \"$0\")\nexec \"${STUNTLINE:-" << ThisProgram() << "}\" farm replay \"$HERE\"\n";
    for (std::size_t i = 0; i < reduced.plan.launches.size(); ++i) {
        const LaunchPlan& l = reduced.plan.launches[i];
        const std::string n = std::to_string(i);
        std::ofstream(dir + "/launch" + n + ".profile.json") << l.profile.dump(2) << "\n";
        std::ofstream script(dir + "/launch" + n + ".script");
        script << "# launch " << n << ": " << (l.online ? "online" : "offline") << ", clock " << l.clock
               << (l.clockMove.empty() ? "" : " (moved " + l.clockMove + ")") << (l.reinstall ? ", after a reinstall" : "")
               << ", ends by " << ToString(l.end) << " at " << l.seconds << " s\n";
        for (const std::string& line : i < reduced.scripts.size() ? reduced.scripts[i] : std::vector<std::string>{})
            script << line << "\n";
        // Only a launch that ends by Quit gets a line for its end; a kill is left to farm replay.
        if (l.end == LaunchEnd::Quit) script << l.seconds << " quit\n";
        sh << "# " << (l.reinstall ? "(reinstall: delete DATA; DATA.cloud and DATA.store.json beside it stay) " : "")
           << "stuntline --data-dir DATA --profile \"$HERE/launch" << n << ".profile.json\" --script \"$HERE/launch" << n
           << ".script\" --clock \"" << l.clock << "\" --seed " << l.seed << (l.online ? "" : " --offline") << "\n";
    }
    fs::permissions(dir + "/replay.sh", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
}

namespace {

// One session a line. A line that does not parse, an empty one included, makes the whole file
// invalid: error is set and no sessions are returned, so that a merge does not count part of a
// shard. An empty file is no error.
std::vector<SessionResult> ReadSessions(const std::string& file, std::string& error) {
    std::vector<SessionResult> out;
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return out;
    }
    std::string line;
    while (std::getline(in, line)) {
        json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            error = file + ": a line is not a session";
            return {};
        }
        out.push_back(FromJson(j));
    }
    return out;
}

// Shared by a run and a merge, so both give the same files and text. wall is passed in because a
// merge has no run of its own to time.
void WriteReport(const std::string& dir, const std::vector<SessionResult>& sessions, double wall, const ordered_json& reductions,
                 std::ostream& out) {
    Report rep = MakeReport(sessions, wall);
    rep.summary["reductions"] = reductions;
    std::ofstream(dir + "/summary.json") << rep.summary.dump(2) << "\n";
    std::ofstream(dir + "/report.txt") << rep.text;
    std::string html = rep.html;
    if (!reductions.empty()) {
        std::string table =
            "<h2>Reduced failures</h2><table><tr><th>invariant</th><th>seed</th><th>launches</th><th>input "
            "lines</th><th>replays</th><th>folder</th></tr>";
        for (const auto& r : reductions)
            table += "<tr><td>" + r.value("invariant", "") + "</td><td>" + std::to_string(r.value("seed", 0ull)) + "</td><td>" +
                     std::to_string(r.value("launches", 0)) + "</td><td>" + std::to_string(r.value("lines", 0)) + "</td><td>" +
                     std::to_string(r.value("replays", 0)) + "</td><td>" + r.value("folder", "") + "</td></tr>";
        // The table goes in front of the Coverage heading, so the page from MakeReport has to
        // contain it: insert throws std::out_of_range when find returns npos.
        html.insert(html.find("<h2>Coverage"), table + "</table>");
    }
    std::ofstream(dir + "/report.html") << html;
    out << rep.text;
    for (const auto& r : reductions)
        out << "  reduced " << r.value("invariant", "") << " (seed " << r.value("seed", 0ull) << "): " << r.value("launches", 0)
            << " launches, " << r.value("lines", 0) << " input lines, " << r.value("replays", 0)
            << " replays: " << r.value("folder", "") << "/replay.sh\n";
    out << "  report: " << dir << "/report.html\n";
}

// Returns 0 when the sessions pass, 1 when at least one failed, and 2 for a wrong call or an
// unreadable shard. Nothing is written until the shards have been read.
int MergeMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> dirs;
    std::string to;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) to = args[++i];
        else dirs.push_back(args[i]);
    }
    if (dirs.empty()) {
        err << "stuntline: error: farm merge needs the shards' report folders\n" << Usage();
        return 2;
    }
    if (to.empty()) to = dirs.front() + "-merged";
    std::vector<SessionResult> all;
    std::set<std::uint64_t> seeds;
    ordered_json reductions = ordered_json::array();
    double wall = 0;
    for (const std::string& d : dirs) {
        std::string error;
        // A seed seen before is skipped, so a folder named twice, or shards that overlap, count a
        // session once; the copy from the folder named first stays.
        for (SessionResult& s : ReadSessions(d + "/sessions.jsonl", error))
            if (seeds.insert(s.seed).second) all.push_back(std::move(s));
        if (!error.empty()) {
            err << "stuntline: error: " << error << "\n";
            return 2;
        }
        json summary = json::parse(std::ifstream(d + "/summary.json"), nullptr, false);
        if (summary.is_object()) {
            // The longest shard's time, not the sum: 90 s and 120 s give 120 s, as for shards that
            // run side by side.
            wall = std::max(wall, summary["timing"].value("wallSeconds", 0.0));
            for (const auto& r : summary.value("reductions", json::array())) reductions.push_back(ordered_json::parse(r.dump()));
        }
    }
    std::error_code ec;
    fs::create_directories(to, ec);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.seed < b.seed; });
    {
        std::ofstream lines(to + "/sessions.jsonl");
        for (const SessionResult& s : all) lines << ToJson(s).dump() << "\n";
    }
    WriteReport(to, all, wall, reductions, out);
    int failing = 0;
    for (const SessionResult& s : all) failing += s.failures.empty() ? 0 : 1;
    return failing ? 1 : 0;
}

// Plays in this process, not in a child, so a session that crashes takes the command down with it.
// The invariant stored in session.json is not compared: whatever fails is reported, and makes the
// exit code 1.
int ReplayMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "stuntline: error: farm replay needs one failure folder\n" << Usage();
        return 2;
    }
    json session = json::parse(std::ifstream(args[0] + "/session.json"), nullptr, false);
    if (!session.is_object()) {
        err << "stuntline: error: " << args[0] << "/session.json is not a farm session\n";
        return 2;
    }
    const SessionPlan plan = PlanFrom(session);
    const auto scripts = session.value("scripts", std::vector<std::vector<std::string>>{});
    const SessionResult r =
        PlaySession(plan, {fs::temp_directory_path().string() + "/stuntline-replay-" + std::to_string(::getpid())}, &scripts);
    for (const Failure& f : r.failures)
        out << "fails " << f.invariant << " in launch " << f.launch << " at " << f.time << " s: " << f.detail << "\n";
    if (r.failures.empty()) out << "plays clean\n";
    return r.failures.empty() ? 0 : 1;
}

}  // namespace

// Handles the subcommands first, then a run in two rounds of children: workers that play the
// shard's sessions, and reducers for the failures they found. The parent only collects their lines
// and writes the report. Returns 0, or 1 if a session failed, or 2 if the run could not start.
int FarmMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args[0] == "merge") return MergeMain({args.begin() + 1, args.end()}, out, err);
    if (!args.empty() && args[0] == "replay") return ReplayMain({args.begin() + 1, args.end()}, out, err);
    if (args.size() >= 2 && args[0] == "session") {
        // One session in this process, its JSON line printed: for a look at one seed.
        const double scale = args.size() >= 3 ? std::stod(args[2]) : kDefaultScale;
        const double atLeast = args.size() >= 4 ? std::stod(args[3]) : kDefaultAtLeast;
        const SessionResult r =
            PlaySession(PlanSession(std::stoull(args[1]), scale, atLeast),
                        {fs::temp_directory_path().string() + "/stuntline-session-" + std::to_string(::getpid())});
        out << ToJson(r).dump() << "\n";
        return r.failures.empty() ? 0 : 1;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << Usage();
        return 0;
    }
    FarmOptions o;
    std::string error;
    if (!ParseFarm(args, o, error)) {
        err << "stuntline: error: " << error << "\n" << Usage();
        return 2;
    }
    // Two workers a core: a worker spends about a quarter of its time waiting on its own threads
    // (the stand-ins' service threads, the loopback server and the web client hand their answers
    // over), and a second worker fills those gaps; with one a core, the cores idle that long.
    const int jobs = o.jobs > 0 ? o.jobs : 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
        err << "stuntline: error: cannot make " << o.out << ": " << ec.message() << "\n";
        return 2;
    }
    const std::string work = DefaultWork(o);
    std::vector<long> indices;
    // Positions within the run, not seeds. With 10 sessions and shard 2/3 the list is 1, 4, 7,
    // which with --seed 1 are the seeds 2, 5 and 8. The N shards together cover each position
    // once.
    for (long i = o.shardK - 1; i < o.sessions; i += o.shardN) indices.push_back(i);
    // The next session to play, shared by the workers.
    auto* next = static_cast<std::atomic<long>*>(
        ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (next == MAP_FAILED) {
        err << "stuntline: error: no shared memory for the workers\n";
        return 2;
    }
    // The mapping is shared, so a fetch_add in one child is seen by the others; ordinary memory
    // would be copied at the fork, and the workers would play the same sessions. The counter has
    // to be constructed before the first fork.
    new (next) std::atomic<long>(0);
    const auto start = std::chrono::steady_clock::now();
    const double scale = o.scale;
    const double atLeast = o.atLeast;
    const int replayEvery = o.replayEvery;
    const std::uint64_t firstSeed = o.seed;
    int workerNumber = 0;
    // Runs in the parent, so getpid() is the farm's and workerNumber goes on counting: a
    // replacement gets a fresh place instead of the dead worker's. The child reads what is
    // captured by reference from its own copy of the memory.
    auto startWorker = [&]() {
        const std::string place = work + "/" + std::to_string(::getpid()) + "-" + std::to_string(workerNumber++);
        return Spawn([&, place](int fd) {
            UseScratch(place);
            // Gives each worker a position of its own; one past the list ends the loop. With 3
            // sessions and 2 workers that live to the end, the counter finishes at 5.
            for (long at; (at = next->fetch_add(1)) < static_cast<long>(indices.size());) {
                const std::uint64_t seed = firstSeed + static_cast<std::uint64_t>(indices[static_cast<std::size_t>(at)]);
                // Sent before playing, so that the parent knows the seed if the session kills this
                // process.
                WriteAll(fd, "B " + std::to_string(seed) + "\n");
                const SessionPlan plan = PlanSession(seed, scale, atLeast);
                SessionResult r = PlaySession(plan, {place});
                // The test is on the seed, not the position, so a session is checked the same way
                // in any shard. With the default of 10, seeds 10, 20 and 30 are played twice. A
                // differing digest is added to the first run's failures.
                if (replayEvery > 0 && seed % static_cast<std::uint64_t>(replayEvery) == 0) {
                    const SessionResult again = PlaySession(plan, {place});
                    if (again.digest != r.digest)
                        r.failures.push_back({"replay", "the same seed played a different session", 0, 0});
                }
                WriteAll(fd, "R " + ToJson(r).dump() + "\n");
            }
        });
    };
    // Both maps are keyed by process id. playing has an entry from a worker's B line to its R
    // line, so an entry left when the pipe ends means that the worker died in that session.
    std::map<pid_t, Child> workers;
    std::map<pid_t, std::uint64_t> playing;
    for (int j = 0; j < std::min<long>(jobs, static_cast<long>(indices.size())); ++j) {
        Child c = startWorker();
        if (c.pid > 0) workers[c.pid] = std::move(c);
    }
    std::vector<SessionResult> results;
    std::vector<json> lines;
    int failing = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    auto progress = [&](bool last) {
        if (o.quiet) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        err << "\rfarm: " << results.size() << "/" << indices.size() << " sessions, " << failing << " failing, "
            << static_cast<int>(s) << " s" << (last ? "\n" : "") << std::flush;
    };
    while (!workers.empty()) {
        // Built anew in each round because workers come and go. The 500 ms limit on poll lets the
        // progress line move while no worker writes.
        std::vector<pollfd> fds;
        for (auto& [pid, c] : workers) fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 500);
        for (const pollfd& p : fds) {
            if (!p.revents) continue;
            // Found by descriptor, since the poll list holds no process ids. The search cannot
            // come back empty, because the round is left as soon as a worker is removed.
            auto it = std::find_if(workers.begin(), workers.end(), [&](const auto& w) { return w.second.fd == p.fd; });
            Child& c = it->second;
            const pid_t pid = it->first;
            const bool open = Drain(c, [&](const std::string& line) {
                if (line.starts_with("B ")) playing[pid] = std::stoull(line.substr(2));
                else if (line.starts_with("R ")) {
                    json j = json::parse(line.substr(2), nullptr, false);
                    if (j.is_discarded()) return;
                    results.push_back(FromJson(j));
                    if (!results.back().failures.empty()) ++failing;
                    playing.erase(pid);
                }
            });
            if (open) continue;
            ::close(c.fd);
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (playing.count(pid)) {
                // The worker died in a session: that session failed, and another worker goes on.
                SessionResult r;
                r.seed = playing[pid];
                r.failures.push_back({"no-crash", "the worker playing it " + HowItEnded(status), 0, 0});
                results.push_back(std::move(r));
                ++failing;
                // The entry goes before the new worker starts: the old process has been waited
                // for, so the system may give its id to the new one.
                playing.erase(pid);
                workers.erase(it);
                Child again = startWorker();
                if (again.pid > 0) workers[again.pid] = std::move(again);
            } else {
                workers.erase(it);
            }
            break;  // the poll list is stale now
        }
        if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(500)) {
            lastProgress = std::chrono::steady_clock::now();
            progress(false);
        }
    }
    progress(true);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.seed < b.seed; });
    {
        std::ofstream f(o.out + "/sessions.jsonl");
        for (const SessionResult& r : results) f << ToJson(r).dump() << "\n";
    }
    // Reductions: the first failing sessions of each invariant, in parallel.
    ordered_json reductions = ordered_json::array();
    std::map<std::string, int> taken;
    std::vector<std::pair<const SessionResult*, std::string>> todo;
    for (const SessionResult& r : results) {
        // A session whose worker died has no records, so there are no scripts to play again.
        if (r.failures.empty() || r.records.empty()) continue;
        const std::string inv = r.failures.front().invariant;
        // taken[inv] starts at 0, so with --reduce 1 the first session passes as 0 < 1 and the
        // next stops at 1 < 1; with --reduce 0 none passes. A session counts under its first
        // failure alone.
        if (taken[inv]++ < o.reduce) todo.emplace_back(&r, inv);
    }
    std::map<pid_t, Child> reducers;
    std::size_t nextTodo = 0;
    while (nextTodo < todo.size() || !reducers.empty()) {
        while (nextTodo < todo.size() && static_cast<int>(reducers.size()) < jobs) {
            // Named copies, not a structured binding: the lambda below captures them.
            const SessionResult* result = todo[nextTodo].first;
            const std::string inv = todo[nextTodo++].second;
            const std::string folder = o.out + "/failures/" + inv + "-" + std::to_string(result->seed);
            const std::string place = work + "/" + std::to_string(::getpid()) + "-reduce-" + std::to_string(nextTodo);
            Child c = Spawn([&, result, inv, folder, place](int fd) {
                UseScratch(place);
                SessionResult subject = *result;
                // The failure to keep is the first of its kind.
                std::stable_partition(subject.failures.begin(), subject.failures.end(),
                                      [&](const Failure& f) { return f.invariant == inv; });
                const Reduced red =
                    Reduce(AsPlayed(PlanSession(result->seed, scale, atLeast), subject), subject, {place}, o.budget);
                WriteReproduction(red, inv, folder);
                ordered_json j{{"invariant", inv},   {"seed", result->seed},   {"launches", red.plan.launches.size()},
                               {"lines", red.lines}, {"replays", red.replays}, {"folder", folder}};
                WriteAll(fd, j.dump() + "\n");
            });
            if (c.pid > 0) reducers[c.pid] = std::move(c);
        }
        // Waits for the reducer with the lowest process id and then leaves the loop, so that its
        // slot can be filled. Another that finishes meanwhile loses nothing: its one short line
        // stays in the pipe until its turn.
        for (auto it = reducers.begin(); it != reducers.end();) {
            std::string all;
            while (Drain(it->second, [&](const std::string& l) { all += l; })) {}
            ::close(it->second.fd);
            int status = 0;
            ::waitpid(it->first, &status, 0);
            // A reducer that died or threw sends no line, so all is empty and does not parse. The
            // report then has no row for it, while the session still counts as failing.
            json j = json::parse(all, nullptr, false);
            if (j.is_object()) reductions.push_back(ordered_json::parse(j.dump()));
            it = reducers.erase(it);
            break;
        }
    }
    ::munmap(next, sizeof(std::atomic<long>));
    // This run's places and scratch folders (other farms may share the work folder).
    const std::string mine = std::to_string(::getpid()) + "-";
    // The dash keeps other farms' folders out: 123- is no prefix of 1234-0. With ec given, a work
    // folder that is not there yields no entries instead of an exception.
    for (const auto& entry : fs::directory_iterator(work, ec))
        if (entry.path().filename().string().starts_with(mine)) fs::remove_all(entry.path(), ec);
    WriteReport(o.out, results, wall, reductions, out);
    return failing ? 1 : 0;
}

}  // namespace app::farm
