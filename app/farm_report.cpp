// The farm's report: one JSON line per session, and from them the table, the coverage, the text
// summary and a self-contained HTML page with its plots drawn as inline SVG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "app/farm.h"
#include "content/scenes/registry.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace app::farm {
namespace {

// Turns finished sessions into lines of JSON and back, and folds many sessions into one report.
// ToJson and FromJson mirror each other field by field, so a key added to one must be added to the
// other. MakeReport sorts the sessions by seed, sums their counts, fills the JSON summary, then
// writes the text table from the same totals and the failure entries, and last wraps that text and
// the charts into the page. The small helpers above them format numbers, escape text, draw SVG and
// convert count maps.
const std::vector<std::string>& AllPages() {
    // This list is both the total for page coverage and the filter for it: a page counts as
    // reached only if its name here equals a key of the sessions' page counts exactly. A shown
    // page missing here still appears among the counts, but not in the reached number.
    static const std::vector<std::string> pages = {
        "SubscriptionPage", "DailyBonusPopup", "ModeSelection", "ThemeSelection", "SettingsPage", "StorePage", "HelpPage",
        "SliderMenuAd",     "Loading",         "DiscountPopup", "ResultPage",     "FailPage",     "PausePage", "ShopPage",
        "SharePopup",       "RatePopup",       "TaskBriefing",  "TaskTimer",      "MiniMap",      "MenuAd"};
    return pages;
}

constexpr int kVehicles = 35;

// The names must match the text stored in Failure::invariant letter for letter. MakeReport looks
// failures up by these names and prints rows in this order, so a failure under another name gets
// no row in the summary, the table or the page.
const std::vector<std::string>& Invariants() {
    static const std::vector<std::string> names = {"no-crash",      "cash",         "never-stuck", "floor",
                                                   "adverts-alive", "nothing-lost", "replay"};
    return names;
}

std::string Fixed(double v, int d = 1) {
    char b[64];
    // The precision comes from the argument, so 2.345 with d = 1 gives "2.3" and with d = 0 gives
    // "2". Output longer than the buffer is cut, not overrun.
    std::snprintf(b, sizeof b, "%.*f", d, v);
    return b;
}

// Covers text placed between tags. Quotes pass through unchanged, so the result must not go inside
// a quoted attribute.
std::string Escape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else o += c;
    }
    return o;
}

// A horizontal bar chart: one bar per label, its value out of `of` (or of the largest).
std::string Bars(const std::string& title, const std::vector<std::pair<std::string, double>>& rows, double of = 0) {
    // With `of` left at 0 the longest bar sets the scale. A value above `of` raises the scale too,
    // so no bar runs past its 420 units.
    double top = of;
    for (const auto& r : rows) top = std::max(top, r.second);
    // Rows that are all zero, or no rows, would otherwise divide by zero below.
    if (top <= 0) top = 1;
    // Each row takes 22 units: three rows give a height of 96, with the last bar running from y =
    // 54 to 70.
    const int h = 22 * static_cast<int>(rows.size()) + 30;
    std::ostringstream s;
    s << "<h3>" << Escape(title) << "</h3><svg width='720' height='" << h << "' xmlns='http://www.w3.org/2000/svg'>";
    int y = 10;
    for (const auto& [label, value] : rows) {
        // With a top of 10, a value of 5 gives a bar 210 wide, and its number is written at x =
        // 456, just past the bar's end.
        const double w = 420 * value / top;
        s << "<text x='0' y='" << y + 14 << "' font-size='12'>" << Escape(label) << "</text><rect x='240' y='" << y << "' width='"
          << Fixed(w) << "' height='16' fill='#4a7ab8'/><text x='" << Fixed(246 + w) << "' y='" << y + 13 << "' font-size='11'>"
          << Fixed(value, value == std::floor(value) ? 0 : 1) << (of > 0 ? " / " + Fixed(of, 0) : "") << "</text>";
        y += 22;
    }
    s << "</svg>";
    return s.str();
}

// Lines through points (x, y), one series each, on shared axes.
std::string Lines(const std::string& title, const std::vector<std::vector<std::pair<double, double>>>& series,
                  const std::string& xLabel, const std::string& yLabel) {
    // Starting both at 1 keeps the divisions below defined for empty series or all-zero points.
    // Data that stays under 1 is therefore drawn against a full scale of 1.
    double xMax = 1, yMax = 1;
    for (const auto& s : series)
        for (const auto& [x, y] : s) xMax = std::max(xMax, x), yMax = std::max(yMax, y);
    std::ostringstream o;
    o << "<h3>" << Escape(title) << "</h3><svg width='720' height='320' xmlns='http://www.w3.org/2000/svg'>"
      << "<line x1='60' y1='280' x2='700' y2='280' stroke='#000'/><line x1='60' y1='20' x2='60' y2='280' stroke='#000'/>"
      << "<text x='340' y='310' font-size='12'>" << Escape(xLabel) << "</text><text x='0' y='14' font-size='12'>"
      << Escape(yLabel) << " (max " << Fixed(yMax, 0) << ")</text><text x='650' y='296' font-size='11'>" << Fixed(xMax, 0)
      << "</text>";
    // Steps of 47 degrees set neighbouring series well apart in colour, and as 47 shares no factor
    // with 360 a hue returns only after 360 series.
    int hue = 0;
    for (const auto& s : series) {
        o << "<polyline fill='none' stroke='hsl(" << hue << ",60%,45%)' stroke-width='1.2' points='";
        // SVG's y grows downwards, so values are subtracted from the axis at 280: zero sits on the
        // axis and yMax at 20. In x, zero falls on 60 and xMax on 700.
        for (const auto& [x, y] : s) o << Fixed(60 + 640 * x / xMax) << "," << Fixed(280 - 260 * y / yMax) << " ";
        o << "'/>";
        hue = (hue + 47) % 360;
    }
    o << "</svg>";
    return o.str();
}

ordered_json CountsJson(const std::map<std::string, int>& m) {
    // Starting from an explicit object makes an empty map come out as {} and not null. The keys
    // follow the map's sorted order, so equal counts give equal text.
    ordered_json o = ordered_json::object();
    for (const auto& [k, v] : m) o[k] = v;
    return o;
}

std::map<std::string, int> CountsFrom(const json& o) {
    std::map<std::string, int> m;
    // Anything but an object yields no counts; a value inside it that is not a number makes
    // get<int> throw.
    if (o.is_object())
        for (auto it = o.begin(); it != o.end(); ++it) m[it.key()] = it.value().get<int>();
    return m;
}

}  // namespace

ordered_json ToJson(const SessionResult& r) {
    ordered_json o;
    o["seed"] = r.seed;
    o["launches"] = r.launches;
    o["reopened"] = r.reopened;
    // Kept to the millisecond: 12.34567 is stored as 12.346, so a result read back can differ
    // slightly from the one written.
    o["gameSeconds"] = std::round(r.gameSeconds * 1000) / 1000;
    o["cpuSeconds"] = r.cpuSeconds;
    o["failures"] = ordered_json::array();
    for (const Failure& f : r.failures)
        o["failures"].push_back({{"invariant", f.invariant}, {"detail", f.detail}, {"launch", f.launch}, {"time", f.time}});
    o["scenes"] = CountsJson(r.scenes);
    o["pages"] = CountsJson(r.pages);
    o["buttons"] = CountsJson(r.buttons);
    o["buttonsSeen"] = r.buttonsSeen;
    o["vehicles"] = CountsJson(r.vehicles);
    o["runEnds"] = CountsJson(r.runEnds);
    o["adverts"] = CountsJson(r.adverts);
    o["purchases"] = CountsJson(r.purchases);
    o["firstUnlockAt"] = r.firstUnlockAt;
    o["cashOverLife"] = ordered_json::array();
    for (const auto& [t, c] : r.cashOverLife) o["cashOverLife"].push_back({std::round(t), c});
    o["digest"] = r.digest;
    // Scripts are kept only for sessions that failed, which keeps the passing ones' lines short.
    // The two arrays run in parallel, one entry per launch, and FromJson pairs them by index.
    if (!r.failures.empty()) {
        o["scripts"] = ordered_json::array();
        o["played"] = ordered_json::array();
        for (const LaunchRecord& l : r.records) {
            o["scripts"].push_back(l.script);
            o["played"].push_back(l.gameSeconds);
        }
    }
    return o;
}

// A missing key falls back to the default given, so lines lacking some fields still load. A key
// that is present with the wrong type throws instead.
SessionResult FromJson(const json& o) {
    SessionResult r;
    r.seed = o.value("seed", std::uint64_t{0});
    r.launches = o.value("launches", 0);
    r.reopened = o.value("reopened", 0);
    r.gameSeconds = o.value("gameSeconds", 0.0);
    r.cpuSeconds = o.value("cpuSeconds", 0.0);
    for (const auto& f : o.value("failures", json::array()))
        r.failures.push_back({f.value("invariant", ""), f.value("detail", ""), f.value("launch", 0), f.value("time", 0.0)});
    r.scenes = CountsFrom(o.value("scenes", json::object()));
    r.pages = CountsFrom(o.value("pages", json::object()));
    r.buttons = CountsFrom(o.value("buttons", json::object()));
    r.buttonsSeen = o.value("buttonsSeen", std::vector<std::string>{});
    r.vehicles = CountsFrom(o.value("vehicles", json::object()));
    r.runEnds = CountsFrom(o.value("runEnds", json::object()));
    r.adverts = CountsFrom(o.value("adverts", json::object()));
    r.purchases = CountsFrom(o.value("purchases", json::object()));
    // The default of -1 means no vehicle was ever bought; MakeReport takes only values from 0 up
    // as unlock times.
    r.firstUnlockAt = o.value("firstUnlockAt", -1.0);
    for (const auto& p : o.value("cashOverLife", json::array())) r.cashOverLife.emplace_back(p[0].get<double>(), p[1].get<int>());
    r.digest = o.value("digest", "");
    const json played = o.value("played", json::array());
    for (const auto& s : o.value("scripts", json::array())) {
        LaunchRecord l;
        l.script = s.get<std::vector<std::string>>();
        // The record is appended after this, so records.size() is the index of the launch being
        // read. A missing or non-numeric play time leaves the record's own default.
        if (r.records.size() < played.size() && played[r.records.size()].is_number())
            l.gameSeconds = played[r.records.size()].get<double>();
        r.records.push_back(std::move(l));
    }
    return r;
}

Report MakeReport(std::vector<SessionResult> sessions, double wallSeconds) {
    // Sorting by seed makes the first-failure positions, the listed seeds and the plotted sessions
    // independent of the order in which sessions finished. The vector is taken by value, so the
    // caller's copy keeps its order.
    std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) { return a.seed < b.seed; });
    Report report;
    long launches = 0, reopened = 0;
    // The minimum starts from a real session, since starting from 0 would leave it at 0 for good.
    double game = 0, cpu = 0, shortest = sessions.empty() ? 0 : sessions.front().gameSeconds;
    std::map<std::string, std::vector<std::uint64_t>> failing;
    std::map<std::string, int> firstAt;  // sessions played until the first one failed it
    std::map<std::string, int> scenes, pages, buttons, vehicles, runEnds, adverts, purchases;
    std::set<std::string> seen;
    std::vector<double> firstUnlocks;
    int index = 0;
    for (const SessionResult& s : sessions) {
        ++index;
        launches += s.launches;
        reopened += s.reopened;
        game += s.gameSeconds;
        shortest = std::min(shortest, s.gameSeconds);
        cpu += s.cpuSeconds;
        // Counts each invariant once per session: a session with three cash failures and one floor
        // failure adds its seed once under each.
        std::set<std::string> mine;
        for (const Failure& f : s.failures)
            if (mine.insert(f.invariant).second) {
                failing[f.invariant].push_back(s.seed);
                // The index is the 1-based place in seed order. With seeds 1, 2 and 3 where 2 and
                // 3 fail, the value stays 2.
                if (!firstAt.count(f.invariant)) firstAt[f.invariant] = index;
            }
        auto add = [](std::map<std::string, int>& to, const std::map<std::string, int>& from) {
            for (const auto& [k, v] : from) to[k] += v;
        };
        add(scenes, s.scenes), add(pages, s.pages), add(buttons, s.buttons), add(vehicles, s.vehicles);
        add(runEnds, s.runEnds), add(adverts, s.adverts), add(purchases, s.purchases);
        seen.insert(s.buttonsSeen.begin(), s.buttonsSeen.end());
        if (s.firstUnlockAt >= 0) firstUnlocks.push_back(s.firstUnlockAt);
    }
    // A pressed button counts as seen even if the session did not list it, so the pressed number
    // can't exceed its total.
    for (const auto& [b, n] : buttons) seen.insert(b);
    const std::vector<std::string> allScenes = content::SceneNames();
    int scenesReached = 0, pagesReached = 0;
    // Walks the known names, not the counted ones, so an unknown scene name can't push the reached
    // number above the total.
    for (const std::string& n : allScenes) scenesReached += scenes.count(n) ? 1 : 0;
    for (const std::string& n : AllPages()) pagesReached += pages.count(n) ? 1 : 0;
    ordered_json& sum = report.summary;
    sum["sessions"] = sessions.size();
    sum["launches"] = launches;
    sum["reopened"] = reopened;
    sum["gameSeconds"] = std::round(game);
    sum["shortestGameSeconds"] = std::round(shortest * 10) / 10;
    ordered_json f = ordered_json::object();
    for (const std::string& inv : Invariants()) {
        const auto it = failing.find(inv);
        ordered_json e;
        e["sessions"] = it == failing.end() ? 0 : it->second.size();
        // Positions start at 1, so 0 is free to mean that no session failed this invariant.
        e["firstAfter"] = firstAt.count(inv) ? firstAt[inv] : 0;
        e["seeds"] = ordered_json::array();
        // At most 20 seeds are listed, the lowest ones; the session count above stays complete.
        if (it != failing.end())
            for (std::size_t i = 0; i < std::min<std::size_t>(it->second.size(), 20); ++i) e["seeds"].push_back(it->second[i]);
        f[inv] = e;
    }
    sum["failures"] = f;
    ordered_json cov;
    cov["scenes"] = {{"reached", scenesReached}, {"of", allScenes.size()}, {"loads", CountsJson(scenes)}};
    cov["pages"] = {{"reached", pagesReached}, {"of", AllPages().size()}, {"shown", CountsJson(pages)}};
    cov["buttons"] = {{"pressed", buttons.size()}, {"of", seen.size()}, {"presses", CountsJson(buttons)}};
    cov["vehicles"] = {{"driven", vehicles.size()}, {"of", kVehicles}};
    cov["runEnds"] = CountsJson(runEnds);
    cov["adverts"] = CountsJson(adverts);
    cov["purchases"] = CountsJson(purchases);
    // The median needs this order, and so does the cumulative curve at the end. For an even count
    // the upper middle is taken: of four times, the third. Sessions without a purchase are left
    // out of the median.
    std::sort(firstUnlocks.begin(), firstUnlocks.end());
    cov["firstUnlock"] = {{"sessions", firstUnlocks.size()},
                          {"medianSeconds", firstUnlocks.empty() ? 0.0 : firstUnlocks[firstUnlocks.size() / 2]}};
    sum["coverage"] = cov;
    // Both rates fall back to 0 when there are no sessions or no measured wall time, which avoids
    // dividing by zero.
    report.summary["timing"] = {
        {"wallSeconds", wallSeconds},
        {"cpuSecondsPerSession", sessions.empty() ? 0.0 : cpu / static_cast<double>(sessions.size())},
        {"sessionsPerSecond", wallSeconds > 0 ? static_cast<double>(sessions.size()) / wallSeconds : 0.0}};

    // The text table.
    std::ostringstream t;
    t << "farm: " << sessions.size() << " sessions, " << launches << " launches";
    if (reopened > 0) t << " (" << reopened << " reopened)";
    t << ", " << Fixed(game / 3600, 1) << " h of game time";
    if (wallSeconds > 0)
        t << " in " << Fixed(wallSeconds, 1) << " s (" << Fixed(static_cast<double>(sessions.size()) / wallSeconds, 0)
          << " sessions/s, " << Fixed(sessions.empty() ? 0 : 1000 * cpu / static_cast<double>(sessions.size()), 1)
          << " ms CPU each)";
    t << "\n  invariant        failing sessions  first after  seeds\n";
    // A failing invariant's first seeds, space-separated, or "-".
    auto seedsOf = [](const ordered_json& e) {
        std::string seeds;
        for (const auto& s : e["seeds"]) {
            if (!seeds.empty()) seeds += ' ';
            seeds += std::to_string(s.get<std::uint64_t>());
        }
        return seeds.empty() ? std::string("-") : seeds;
    };
    for (const std::string& inv : Invariants()) {
        const ordered_json& e = f[inv];
        char line[160];
        // The widths match the heading line's columns, so change both together. The seeds are
        // appended outside the fixed buffer, because twenty of them can be longer than it.
        std::snprintf(line, sizeof line, "  %-16s %16d  %11d  ", inv.c_str(), e["sessions"].get<int>(),
                      e["firstAfter"].get<int>());
        t << line << seedsOf(e) << "\n";
    }
    t << "  coverage: scenes " << scenesReached << "/" << allScenes.size() << ", pages " << pagesReached << "/"
      << AllPages().size() << ", buttons pressed " << buttons.size() << "/" << seen.size() << " seen, vehicles driven "
      << vehicles.size() << "/" << kVehicles << "\n  runs ended:";
    for (const auto& [k, v] : runEnds) t << " " << k << " " << v << ";";
    t << "\n  purchases:";
    for (const auto& [k, v] : purchases) t << " " << k << " " << v << ";";
    t << "\n";
    report.text = t.str();

    // The page.
    std::ostringstream h;
    // Styles and charts are written inline, so the page needs no other file. The finished text
    // table is reused as it stands, escaped, inside a pre block.
    h << "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Stuntline farm report</title><style>"
         "body{font-family:sans-serif;margin:2em;max-width:960px}table{border-collapse:collapse}"
         "td,th{border:1px solid #bbb;padding:3px 8px;text-align:left}.bad{color:#b00;font-weight:bold}"
         "</style></head><body><h1>Stuntline farm report</h1><pre>"
      << Escape(report.text) << "</pre><h2>Failures by invariant</h2><table><tr><th>invariant</th><th>failing sessions</th>"
      << "<th>first after</th><th>seeds</th></tr>";
    for (const std::string& inv : Invariants()) {
        const ordered_json& e = f[inv];
        h << "<tr><td>" << inv << "</td><td" << (e["sessions"].get<int>() ? " class='bad'" : "") << ">" << e["sessions"]
          << "</td><td>" << e["firstAfter"] << "</td><td>" << Escape(seedsOf(e)) << "</td></tr>";
    }
    h << "</table><h2>Coverage</h2>";
    h << Bars("Reached out of all",
              {{"scenes", scenesReached},
               {"pages", pagesReached},
               {"buttons pressed (of seen)", static_cast<double>(buttons.size())},
               {"vehicles driven", static_cast<double>(vehicles.size())}},
              0);
    auto rows = [](const std::map<std::string, int>& m) {
        std::vector<std::pair<std::string, double>> r;
        for (const auto& [k, v] : m) r.emplace_back(k, v);
        return r;
    };
    h << Bars("Scene loads", rows(scenes)) << Bars("Pages shown", rows(pages)) << Bars("Runs ended by", rows(runEnds))
      << Bars("Adverts by network and outcome", rows(adverts)) << Bars("Purchases by outcome", rows(purchases))
      << Bars("Button presses", rows(buttons));
    std::vector<std::vector<std::pair<double, double>>> cash;
    // Limits the plot to the first 24 sessions by seed; those without cash points are skipped and
    // not replaced, so fewer lines may appear.
    for (std::size_t i = 0; i < std::min<std::size_t>(sessions.size(), 24); ++i) {
        std::vector<std::pair<double, double>> s;
        for (const auto& [x, y] : sessions[i].cashOverLife) s.emplace_back(x, y);
        if (!s.empty()) cash.push_back(std::move(s));
    }
    h << Lines("Cash over a player's life (first sessions)", cash, "game seconds", "cash");
    std::vector<std::pair<double, double>> cdf;
    // The i-th sorted time is paired with the share of sessions that had bought by then. Dividing
    // by all sessions makes the curve end at the share that ever bought: three buyers in ten
    // sessions give 10, 20 and 30 %.
    for (std::size_t i = 0; i < firstUnlocks.size(); ++i)
        cdf.emplace_back(firstUnlocks[i], static_cast<double>(i + 1) / static_cast<double>(sessions.size()) * 100);
    h << Lines("Time to the first vehicle bought (share of sessions, %)", {cdf}, "game seconds of the player's life",
               "% of sessions");
    h << "</body></html>\n";
    report.html = h.str();
    return report;
}

}  // namespace app::farm
