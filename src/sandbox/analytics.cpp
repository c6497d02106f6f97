/*
 * Turns analytics calls into JSON lines in one log file. The event methods pack their arguments
 * into a details object and hand it to Submit, which fixes the number, time, path and status on
 * the calling thread and posts the rest to that back-end's own worker. The worker waits out the
 * upload delay and appends the line. The back-ends share two things: the event counter, which
 * gives the order of the calls, and the file mutex, which keeps lines whole.
 */
#include "sandbox/analytics.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <variant>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/log.h"
#include "sandbox/service_thread.h"

namespace sandbox {
namespace {

// Events are numbered as the game hands them over, across back-ends, so the order of the calls
// can be read back although each back-end uploads on its own thread.
std::atomic<std::uint64_t> nextEventNumber{1};

// One lock for the whole process, since each back-end's worker writes to the same file. Read takes
// it too, so it can't see a half-written line.
std::mutex& LogFileMutex() {
    static std::mutex m;
    return m;
}

// Secrets stay on the device: a log only says that one was there and how long it was.
engine::JsonValue Redacted(const std::string& secret) {
    // An empty secret stays an empty string, so the log still tells an absent receipt from a
    // withheld one; 12 characters give "(withheld, 12 characters)".
    return secret.empty() ? engine::JsonValue("")
                          : engine::JsonValue("(withheld, " + std::to_string(secret.size()) + " characters)");
}

}  // namespace

// The generic lambda is compiled for every type the parameter variant can hold, so a type added
// there needs a matching JsonValue constructor.
engine::JsonValue ToJson(const engine::AnalyticsParameters& parameters) {
    engine::JsonValue out = engine::JsonValue::MakeObject();
    for (const auto& [key, value] : parameters)
        std::visit([&, &key = key](const auto& v) { out.set(key, engine::JsonValue(v)); }, value);
    return out;
}

// ---------------------------------------------------------------- the event log

std::int64_t ServiceEventLog::NextEventNumber() { return static_cast<std::int64_t>(nextEventNumber++); }

std::string ServiceEventLog::PathIn(const std::string& dataFolder) { return dataFolder + "/" + kFileName; }

void ServiceEventLog::Append(const std::string& path, const engine::JsonValue& line) {
    // Built before the lock is taken, to keep the locked part short. Read expects one value per
    // line, so the dumped text must hold no line break.
    const std::string text = line.Dump() + "\n";
    std::lock_guard lock(LogFileMutex());
    // Append mode creates a missing file, but not a missing folder; that ends in the error below.
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
    // Flushed before the check, because a write that fails while still buffered would otherwise
    // show only when the stream closes, unnoticed.
    out.flush();
    if (!out) engine::Debug::LogError("[service] could not append to the service event log " + path);
}

// Lines stand in upload order; sort by "seq" to get the order of the calls. Lines that don't parse
// are skipped, so an index here need not match a line of the file.
std::vector<engine::JsonValue> ServiceEventLog::Read(const std::string& path) {
    std::vector<engine::JsonValue> lines;
    std::lock_guard lock(LogFileMutex());
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        std::optional<engine::JsonValue> v = engine::JsonValue::Parse(text);
        if (v && v->isObject()) lines.push_back(std::move(*v));
    }
    return lines;
}

// ---------------------------------------------------------------- common part

SandboxBackend::SandboxBackend(std::string name, BackendBehaviour behaviour)
    : name_(std::move(name)), behaviour_(behaviour), thread_(std::make_unique<ServiceThread>()) {}

// Defined here because the unique_ptr needs the complete ServiceThread, which the header only
// declares. Destroying it runs the uploads still queued.
SandboxBackend::~SandboxBackend() = default;

void SandboxBackend::Flush() { thread_->Flush(); }
// When closing, call this before Flush, so that Flush doesn't sit through the remaining delays.
void SandboxBackend::Hurry() { thread_->Hurry(); }

void SandboxBackend::Submit(const std::string& event, engine::JsonValue details) {
    // Read here, on the main thread, where the device facts and the clock are kept.
    const std::string path = ServiceEventLog::PathIn(engine::Application::persistentDataPath());
    const std::string time = engine::DeviceClock::Now().ToString();
    // The network counts only when failUploads is off: a back-end told to fail reports "failed"
    // even while offline.
    const bool reachable = engine::Application::internetReachability() != engine::NetworkReachability::NotReachable;
    // A copy, so a later SetBehaviour leaves events already taken as they were.
    const BackendBehaviour behaviour = behaviour_;
    // Drawn before posting; on the worker, numbers would follow upload speed instead of call
    // order.
    const std::int64_t number = ServiceEventLog::NextEventNumber();
    // What becomes of the event follows from the behaviour and the network, both known here: it
    // is said now, on the main thread, at the game time the game sent it (a worker's line would
    // land in whichever frame the worker's speed gave it).
    const std::string status = behaviour.failUploads ? "failed" : !reachable ? "offline" : "sent";
    engine::Debug::Log("[service] " + name_ + ": " + event + " (" + status + ")");
    // Everything is captured by value, as the task outlives this call. The raw thread pointer
    // holds because the ServiceThread runs its own tasks and finishes them before it goes.
    thread_->Post(
        [thread = thread_.get(), name = name_, event, details = std::move(details), path, time, behaviour, number, status] {
            // Delays add up, since one worker does the tasks in order: with uploadDelay 2, three
            // events sent together are written after about 2, 4 and 6 seconds.
            if (behaviour.uploadDelay > 0) thread->Latency(behaviour.uploadDelay);
            engine::JsonValue line = engine::JsonValue::MakeObject();
            line.set("seq", number);
            line.set("time", time);
            line.set("backend", name);
            line.set("event", event);
            // Details share the object with the fixed members, so a new detail must not be called
            // "seq", "time", "backend", "event", "status" or "error".
            for (const auto& [key, value] : details.asObject()) line.set(key, value);
            line.set("status", status);
            if (status == "failed") line.set("error", "the upload was refused (sandbox profile)");
            ServiceEventLog::Append(path, line);
        });
}

// ---------------------------------------------------------------- the four back-ends

SandboxCrashReports::SandboxCrashReports(BackendBehaviour behaviour) : SandboxBackend("crash-reports", behaviour) {}

// Attributes are nested in their own object, so one named "event" or "status" can't clash with the
// line's members.
void SandboxCrashReports::LogCustom(const std::string& eventName, const std::map<std::string, std::string>& attributes) {
    engine::JsonValue a = engine::JsonValue::MakeObject();
    for (const auto& [key, value] : attributes) a.set(key, value);
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "custom");
    details.set("attributes", std::move(a));
    Submit(eventName, std::move(details));
}

SandboxEngineAnalytics::SandboxEngineAnalytics(BackendBehaviour behaviour) : SandboxBackend("engine-analytics", behaviour) {}

void SandboxEngineAnalytics::CustomEvent(const std::string& eventName, const engine::AnalyticsParameters& parameters) {
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "custom");
    details.set("parameters", ToJson(parameters));
    Submit(eventName, std::move(details));
}

void SandboxEngineAnalytics::Transaction(const std::string& productId, double amount, const std::string& currency) {
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "transaction");
    details.set("productId", productId);
    details.set("amount", amount);
    details.set("currency", currency);
    Submit("transaction", std::move(details));
}

SandboxGameAnalytics::SandboxGameAnalytics(BackendBehaviour behaviour) : SandboxBackend("game-analytics", behaviour) {}

// Leaves "value" out altogether, which keeps an event without a value distinct from one whose
// value is 0.
void SandboxGameAnalytics::NewDesignEvent(const std::string& eventId) {
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "design");
    Submit(eventId, std::move(details));
}

void SandboxGameAnalytics::NewDesignEvent(const std::string& eventId, double value) {
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "design");
    details.set("value", value);
    Submit(eventId, std::move(details));
}

// Type "coins" and id "pack1" are logged as "business:coins:pack1".
void SandboxGameAnalytics::NewBusinessEventGooglePlay(const std::string& currency, std::int32_t amount,
                                                      const std::string& itemType, const std::string& itemId,
                                                      const std::string& receipt, const std::string& signature) {
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "business");
    details.set("currency", currency);
    details.set("amount", amount);
    details.set("itemType", itemType);
    details.set("itemId", itemId);
    // Redacted before Submit, so the plain text never reaches the worker's task or the file.
    details.set("receipt", Redacted(receipt));
    details.set("signature", Redacted(signature));
    Submit("business:" + itemType + ":" + itemId, std::move(details));
}

SandboxFacebookAppEvents::SandboxFacebookAppEvents(BackendBehaviour behaviour, bool initialized)
    : SandboxBackend("facebook-app-events", behaviour), initialized_(initialized) {}

// A refused event returns before Submit: it takes no number, leaves no line in the event log and
// isn't resent once the client is initialised.
void SandboxFacebookAppEvents::LogAppEvent(const std::string& logEvent, float valueToSum,
                                           const engine::AnalyticsParameters& parameters) {
    if (!initialized_) {
        engine::Debug::LogWarning("[service] facebook-app-events: the client is not initialised; " + logEvent + " dropped");
        return;
    }
    engine::JsonValue details = engine::JsonValue::MakeObject();
    details.set("kind", "app-event");
    // Widening keeps the float's rounding, so 4.99 becomes about 4.98999977.
    details.set("valueToSum", static_cast<double>(valueToSum));
    details.set("parameters", ToJson(parameters));
    Submit(logEvent, std::move(details));
}

}  // namespace sandbox
