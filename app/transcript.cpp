/*
 * Turns what a session does, and what the game logs, into transcript lines written as text or
 * JSON. Lines added on the main thread are stamped with the scene and its time, then pass through
 * Write, which filters, prints, notifies the observer and keeps them. Log entries arrive through
 * the LogBook echo and are sorted into kinds by prefix; those logged on other threads wait under a
 * mutex until Close. Close detaches the echo, writes the waiting lines in a fixed order and puts
 * the summary last, so it belongs after the last frame. The destructor detaches the echo too,
 * because the echo holds a pointer to this object.
 */
#include "app/transcript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/time.h"

namespace app {
namespace {

// The trailing space is part of each prefix, so cutting by its size leaves the body with no
// leading blank.
constexpr std::string_view kDevicePrefix = "[device] ";
constexpr std::string_view kServicePrefix = "[service] ";

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view text, std::string_view end) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Kinds that describe the set-up or a scene's start carry no level time; the rest do once there is
// a scene.
bool Stamps(LineKind kind) { return kind != LineKind::Data && kind != LineKind::Server && kind != LineKind::Scene; }

// A held line's source: its kind and the service or device part it names ("push", "game-analytics").
std::pair<int, std::string> SourceOf(const TranscriptLine& line) {
    // Text without a colon is its own source whole, because substr takes npos as "to the end".
    // "push: token" gives "push".
    const std::size_t colon = line.text.find(':');
    return {static_cast<int>(line.kind), line.text.substr(0, colon)};
}

const char* LevelWord(const Fields& fields) {
    for (const auto& [key, value] : fields)
        if (key == "level")
            if (const auto* s = std::get_if<std::string>(&value)) return s->c_str();
    return nullptr;
}

}  // namespace

const char* ToString(LineKind kind) {
    switch (kind) {
        case LineKind::Data: return "data";
        case LineKind::Server: return "server";
        case LineKind::Scene: return "scene";
        case LineKind::Page: return "page";
        case LineKind::Toast: return "toast";
        case LineKind::Dialog: return "dialog";
        case LineKind::Device: return "device";
        case LineKind::Service: return "service";
        case LineKind::Pilot: return "pilot";
        case LineKind::Input: return "input";
        case LineKind::Status: return "status";
        case LineKind::Log: return "log";
        case LineKind::Warning: return "warning";
        case LineKind::Error: return "error";
        case LineKind::Summary: return "summary";
    }
    return "?";
}

Transcript::Transcript(std::ostream& out, std::ostream& err, Options options)
    : out_(out), err_(err), options_(options), mainThread_(std::this_thread::get_id()) {}

Transcript::Transcript(std::ostream& out, Options options) : Transcript(out, std::cerr, options) {}
Transcript::Transcript(std::ostream& out) : Transcript(out, std::cerr, Options{}) {}

Transcript::~Transcript() {
    if (capturing_) engine::LogBook::SetEcho({});
}

void Transcript::CaptureLog() {
    // Set before the echo so that Close and the destructor know there is one to remove. Each entry
    // is then handled on whichever thread logged it.
    capturing_ = true;
    engine::LogBook::SetEcho([this](const engine::LogEntry& e) { FromLog(static_cast<int>(e.level), e.text); });
}

void Transcript::Promote(std::string prefix) { promoted_.push_back(std::move(prefix)); }

void Transcript::Chatter(std::string prefix, std::string scene) { chatter_.push_back({std::move(prefix), std::move(scene)}); }

bool Transcript::IsChatter(const TranscriptLine& line) const {
    // Verbose turns chatter filtering off, and other kinds never count as chatter. A rule with an
    // empty scene applies in every scene.
    if (options_.verbose || (line.kind != LineKind::Device && line.kind != LineKind::Service)) return false;
    for (const ChatterLine& c : chatter_)
        if (StartsWith(line.text, c.prefix) && (c.scene.empty() || c.scene == line.scene)) return true;
    return false;
}

// Takes the raw logged text, prefix included, since Close compares it with the entry as it was
// logged. Each call cancels one held line.
void Transcript::AlreadyReported(std::string loggedText) { reported_.push_back(std::move(loggedText)); }

bool Transcript::Shows(LineKind kind) const {
    switch (kind) {
        case LineKind::Log: return options_.verbose;
        case LineKind::Device:
        // Verbose wins over quiet when both are set.
        case LineKind::Service: return !options_.quiet || options_.verbose;
        default: return true;
    }
}

// Decides the kind first, since the fields depend on it, and the thread last, since that settles
// whether the line is written now or held.
void Transcript::FromLog(int level, const std::string& text) {
    LineKind kind = LineKind::Log;
    std::string body = text;
    if (StartsWith(text, kDevicePrefix)) {
        kind = LineKind::Device;
        body = text.substr(kDevicePrefix.size());
    } else if (StartsWith(text, kServicePrefix)) {
        kind = LineKind::Service;
        body = text.substr(kServicePrefix.size());
    }
    // Only a line still of kind Log can be promoted, so device and service lines keep their kind.
    // The promoted text keeps its prefix.
    for (const std::string& prefix : promoted_)
        if (kind == LineKind::Log && StartsWith(text, prefix)) kind = LineKind::Warning;
    Fields fields;
    const auto lvl = static_cast<engine::LogLevel>(level);
    // Plain information is marked only on Log lines; a device or service line without a level is
    // an ordinary one.
    if (lvl != engine::LogLevel::Info) fields.emplace_back("level", lvl == engine::LogLevel::Error ? "error" : "warning");
    else if (kind == LineKind::Log) fields.emplace_back("level", "info");
    if (kind == LineKind::Warning) fields.clear();
    // A service's line names the service ("game-analytics: Level_Completed (sent)"), and an event's
    // outcome when it ends with one.
    if (kind == LineKind::Service || kind == LineKind::Device) {
        // Needs the colon and a space, so "12:30" names no source.
        if (const std::size_t colon = body.find(": "); colon != std::string::npos)
            fields.emplace_back(kind == LineKind::Service ? "service" : "source", body.substr(0, colon));
        for (const char* status : {"sent", "offline", "failed"})
            if (kind == LineKind::Service && EndsWith(body, std::string(" (") + status + ")"))
                fields.emplace_back("status", status);
    }
    // The scene, the output streams and the list of lines have no lock, so only the main thread
    // may go on to Add. Other threads leave their line unstamped, with the raw text kept for
    // matching against AlreadyReported.
    if (std::this_thread::get_id() == mainThread_) {
        Add(kind, std::move(body), std::move(fields));
        return;
    }
    TranscriptLine line;
    line.kind = kind;
    line.text = std::move(body);
    line.fields = std::move(fields);
    std::lock_guard lock(heldMutex_);
    held_.push_back({text, std::move(line)});
}

TranscriptLine Transcript::Stamped(LineKind kind, std::string text, Fields fields) const {
    TranscriptLine line;
    line.kind = kind;
    line.text = std::move(text);
    line.fields = std::move(fields);
    line.scene = scene_;
    // Rounded to the millisecond, so 12.34567 becomes 12.346. Before the first scene the line
    // keeps its default time.
    if (!scene_.empty() && Stamps(kind)) line.time = std::round(engine::Time::timeSinceLevelLoad() * 1000) / 1000;
    return line;
}

void Transcript::Add(LineKind kind, std::string text, Fields fields) { Write(Stamped(kind, std::move(text), std::move(fields))); }

void Transcript::Scene(const std::string& name) {
    // Set before stamping, so the scene's own line already carries the new name.
    scene_ = name;
    TranscriptLine line = Stamped(LineKind::Scene, name, {{"scene", name}});
    line.time = 0;
    Write(std::move(line));
}

void Transcript::Device(const std::string& event, const std::string& text, Fields fields) {
    // Placed first so that "event" leads the fields in the JSON output.
    fields.insert(fields.begin(), {"event", event});
    Add(LineKind::Device, text.empty() ? event : event + ": " + text, std::move(fields));
}

void Transcript::Summary(const std::string& text, Fields fields) {
    // Stamped now but held until Close, so it follows the lines still waiting from other threads.
    // A second call before Close replaces the first; after Close the summary is written at once.
    summary_ = Stamped(LineKind::Summary, text, std::move(fields));
    haveSummary_ = true;
    if (closed_) {
        haveSummary_ = false;
        Write(std::move(summary_));
    }
}

void Transcript::Close() {
    if (closed_) return;
    // Detached before the held lines are collected, so entries logged later are not sent here.
    if (capturing_) {
        engine::LogBook::SetEcho({});
        capturing_ = false;
    }
    closed_ = true;
    std::vector<TranscriptLine> held;
    {
        std::lock_guard lock(heldMutex_);
        for (Held& h : held_) {
            // Each report removes one held line and is used up. A text logged twice but reported
            // once still appears once.
            auto seen = std::find(reported_.begin(), reported_.end(), h.logged);
            if (seen != reported_.end()) {
                reported_.erase(seen);
                continue;
            }
            held.push_back(std::move(h.line));
        }
        held_.clear();
    }
    // Each source's own lines keep their order; the sources come in a fixed order.
    std::stable_sort(held.begin(), held.end(),
                     [](const TranscriptLine& a, const TranscriptLine& b) { return SourceOf(a) < SourceOf(b); });
    for (TranscriptLine& line : held) {
        // These lines get the scene and time of closing, not of when they were logged.
        TranscriptLine stamped = Stamped(line.kind, std::move(line.text), std::move(line.fields));
        Write(std::move(stamped));
    }
    if (haveSummary_) {
        haveSummary_ = false;
        Write(std::move(summary_));
    }
}

void Transcript::Write(TranscriptLine line) {
    // A filtered line is dropped entirely: it is not printed, not passed to the observer and not
    // kept in the list.
    if (!Shows(line.kind) || IsChatter(line)) return;
    // Warnings and errors go to the error stream as text in either mode. In JSON mode they also
    // appear in the transcript; in text mode they do not, which avoids showing them twice on a
    // terminal.
    const bool programs = line.kind == LineKind::Warning || line.kind == LineKind::Error;
    if (programs) err_ << TextOf(line) << "\n" << std::flush;
    // Line by line, so that a reader at the other end of a pipe (or a stop) misses nothing.
    if (options_.json) out_ << JsonOf(line) << "\n" << std::flush;
    else if (!programs) out_ << TextOf(line) << "\n" << std::flush;
    if (observer_) observer_(line);
    lines_.push_back(std::move(line));
}

std::string Transcript::TextOf(const TranscriptLine& line) {
    switch (line.kind) {
        case LineKind::Data: return "[data] " + line.text;
        case LineKind::Server: return "[server] " + line.text;
        case LineKind::Scene: return "[scene] " + line.text;
        case LineKind::Warning: return "stuntline: warning: " + line.text;
        case LineKind::Error: return "stuntline: error: " + line.text;
        default: break;
    }
    // The kinds handled above return without a stamp. For the rest, scene "Menu" at 12.346 gives
    // "[Menu  12.35s] ", the number padded to six places so that columns line up. A very long
    // scene name is cut to fit the buffer.
    std::string stamp;
    if (!line.scene.empty()) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "[%s %6.2fs] ", line.scene.c_str(), line.time);
        stamp = buffer;
    }
    const char* level = LevelWord(line.fields);
    // The level word is shown only when it says more than "info": a device line becomes "device
    // warning ...", a log line "log warning: ...".
    const bool notable = level && std::string_view(level) != "info";
    switch (line.kind) {
        case LineKind::Page: return stamp + "page " + line.text;
        case LineKind::Toast: return stamp + "toast \"" + line.text + "\"";
        case LineKind::Dialog: return stamp + "dialog \"" + line.text + "\"";
        case LineKind::Device:
        case LineKind::Service:
        case LineKind::Log:
            return stamp + ToString(line.kind) + (notable ? std::string(" ") + level : std::string()) +
                   (line.kind == LineKind::Log ? ": " : " ") + line.text;
        case LineKind::Input: return stamp + "input " + line.text;
        case LineKind::Status: return stamp + "status " + line.text;
        default: return stamp + line.text;
    }
}

std::string Transcript::JsonOf(const TranscriptLine& line) {
    nlohmann::ordered_json o;
    o["time"] = line.time;
    o["scene"] = line.scene;
    o["kind"] = ToString(line.kind);
    o["text"] = line.text;
    // Starts as an empty object so that a line without fields prints {} and not null. If a key
    // occurs twice, the later value wins.
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    for (const auto& [key, value] : line.fields) std::visit([&, &key = key](const auto& v) { fields[key] = v; }, value);
    o["fields"] = std::move(fields);
    // Texts come from the game and from outside (server replies, files): never let a byte that
    // is not UTF-8 break the line.
    return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace app
