/*
 * Simulates a push service: one start per object, a registration that runs in the background, and
 * notifications delivered on request. StartInit stores its arguments and calls Register, which
 * decides under the mutex whether to wait for consent, wait for the network or go ahead; going
 * ahead posts a task that sets the outcome. ProvideUserConsent calls Register again if consent was
 * what it waited for. The mutex guards state_, which both threads write, while application facts
 * are read before posting and travel into the task as copies.
 */
#include "sandbox/push.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/application.h"
#include "platform/datetime.h"
#include "platform/log.h"
#include "sandbox/analytics.h"
#include "sandbox/service_thread.h"

namespace sandbox {
namespace {

constexpr const char* kBackend = "push";

// Enough of the application id to tell two apart in a log, never the whole of it.
std::string MaskedAppId(const std::string& appId) {
    if (appId.empty()) return "(none)";
    // At most four characters, and no more than half of the id: 36 characters show 4, while a
    // 5-character id shows 2.
    return appId.substr(0, std::min<std::size_t>(4, appId.size() / 2)) + "... (" + std::to_string(appId.size()) + " characters)";
}

// A stable id for this device and application, as the service would hand out.
std::string PlayerIdFor(const std::string& appId, const std::string& identifier) {
    std::uint64_t h = 1469598103934665603ull;
    // Xor, then multiply, wrapping modulo 2^64, so the same application and device give the same
    // id in every run. The "|" keeps "ab" + "c" apart from "a" + "bc".
    for (unsigned char c : appId + "|" + identifier) h = (h ^ c) * 1099511628211ull;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "sandbox-%016llx", static_cast<unsigned long long>(h));
    return buffer;
}

// The number and time are taken when the line is built, so a registration line carries the moment
// of the request, not that of its delayed outcome.
engine::JsonValue Line(const std::string& event) {
    engine::JsonValue line = engine::JsonValue::MakeObject();
    line.set("seq", ServiceEventLog::NextEventNumber());
    line.set("time", engine::DeviceClock::Now().ToString());
    line.set("backend", kBackend);
    line.set("event", event);
    return line;
}

std::string LogPath() { return ServiceEventLog::PathIn(engine::Application::persistentDataPath()); }

}  // namespace

const char* ToString(SandboxPushService::Registration registration) {
    using R = SandboxPushService::Registration;
    switch (registration) {
        case R::NotStarted: return "not-started";
        case R::Pending: return "pending";
        case R::WaitingForConsent: return "waiting-for-consent";
        case R::WaitingForNetwork: return "waiting-for-network";
        case R::Registered: return "registered";
        case R::Failed: return "failed";
    }
    // Reached only for a value outside the enumerators. The words above are also the "status"
    // values in the event log.
    return "?";
}

SandboxPushService::SandboxPushService(PushBehaviour behaviour)
    : behaviour_(behaviour), thread_(std::make_unique<ServiceThread>()) {}

// Defaulted here because unique_ptr needs the complete ServiceThread. thread_ is the last member
// and so goes first: its queued tasks finish while mutex_ and state_ still exist.
SandboxPushService::~SandboxPushService() = default;

void SandboxPushService::SetLogLevel(LogLevel logLevel, LogLevel visualLevel) {
    std::lock_guard lock(mutex_);
    state_.logLevel = logLevel;
    state_.visualLevel = visualLevel;
}

// Call it before StartInit: Register reads the flag when it decides, and a registration already
// posted is not called back.
void SandboxPushService::SetRequiresUserPrivacyConsent(bool required) {
    std::lock_guard lock(mutex_);
    state_.requiresConsent = required;
}

void SandboxPushService::StartInit(const std::string& appId, InFocusDisplay inFocusDisplaying) {
    {
        std::lock_guard lock(mutex_);
        if (state_.started) {
            engine::Debug::LogWarning("[service] push: already started; a second start is ignored");
            return;
        }
        state_.started = true;
        state_.appId = appId;
        state_.inFocusDisplaying = inFocusDisplaying;
    }
    engine::JsonValue line = Line("start");
    line.set("appId", MaskedAppId(appId));
    ServiceEventLog::Append(LogPath(), line);
    engine::Debug::Log("[service] push: started for the application " + MaskedAppId(appId));
    // Outside the block above, since Register takes the same non-recursive mutex.
    Register();
}

void SandboxPushService::Register() {
    // Read on the main thread, where the device facts and the clock are kept.
    const std::string path = LogPath();
    engine::JsonValue line = Line("registration");
    const bool reachable = engine::Application::internetReachability() != engine::NetworkReachability::NotReachable;
    const std::string identifier = engine::Application::identifier();
    Registration now;
    {
        std::lock_guard lock(mutex_);
        // Consent is checked before the network: offline and without consent, the status is
        // waiting-for-consent.
        if (state_.requiresConsent && !state_.consentGiven) now = state_.registration = Registration::WaitingForConsent;
        else if (!reachable) now = state_.registration = Registration::WaitingForNetwork;
        else now = state_.registration = Registration::Pending;
    }
    if (now != Registration::Pending) {
        line.set("status", ToString(now));
        ServiceEventLog::Append(path, line);
        engine::Debug::Log(std::string("[service] push: registration ") + ToString(now));
        return;
    }
    // A copy, so that a later SetBehaviour does not change a registration already under way.
    const PushBehaviour behaviour = behaviour_;
    thread_->Post([this, path, line, identifier, behaviour]() mutable {
        // Waits before taking the mutex; otherwise state() would block for the whole delay instead
        // of reporting Pending.
        if (behaviour.registrationDelay > 0) thread_->Latency(behaviour.registrationDelay);
        std::lock_guard lock(mutex_);
        if (behaviour.failRegistration) {
            state_.registration = Registration::Failed;
            line.set("status", ToString(Registration::Failed));
            line.set("error", "the service refused the device (sandbox profile)");
        } else {
            state_.registration = Registration::Registered;
            state_.playerId = PlayerIdFor(state_.appId, identifier);
            line.set("status", ToString(Registration::Registered));
            line.set("playerId", state_.playerId);
        }
        ServiceEventLog::Append(path, line);
        engine::Debug::Log(std::string("[service] push: registration ") + ToString(state_.registration));
    });
}

void SandboxPushService::ProvideUserConsent(bool granted) {
    bool resume = false;
    {
        std::lock_guard lock(mutex_);
        state_.consentGiven = granted;
        // A refusal is stored but leaves the registration status as it was; consent given in any
        // status other than WaitingForConsent starts nothing.
        resume = granted && state_.registration == Registration::WaitingForConsent;
    }
    if (resume) Register();
}

std::string SandboxPushService::Receive(const std::string& title, const std::string& message) {
    // Lets a registration in flight finish first, so with a 2 s delay an early notification blocks
    // for the rest of it and is then shown.
    Flush();
    InFocusDisplay display;
    {
        std::lock_guard lock(mutex_);
        if (state_.registration != Registration::Registered) return "";
        display = state_.inFocusDisplaying;
    }
    const std::string shown = display == InFocusDisplay::Notification ? "system tray"
                              : display == InFocusDisplay::InAppAlert ? "in-app alert"
                                                                      : "silent";
    engine::JsonValue line = Line("notification");
    // The event log gets the title alone; the message text goes to the debug log below.
    line.set("title", title);
    line.set("shown", shown);
    ServiceEventLog::Append(LogPath(), line);
    engine::Debug::Log("[device] push notification (" + shown + "): " + title + ": " + message);
    return shown;
}

SandboxPushService::State SandboxPushService::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

void SandboxPushService::Flush() { thread_->Flush(); }
void SandboxPushService::Hurry() { thread_->Hurry(); }

}  // namespace sandbox
