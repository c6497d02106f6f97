#pragma once
// Stand-ins for the analytics back-ends. Like the real client libraries they take an event at
// once and upload it later on their own thread; the "upload" appends one JSON line to the
// service event log in the data folder and prints it with a "[service]" prefix. A back-end
// told to fail by its profile records the failed upload instead; without network the event
// is recorded as kept for later. Purchase receipts and signatures are never written out.
//
// Log line: {"seq":<n>,"time":"<device clock>","backend":"<name>","event":"<name>",...,
// "status":"sent"} with status "sent", "failed" (and an "error") or "offline". `seq` numbers
// the events in the order the game made them, across back-ends (each uploads on its own thread,
// so the lines of different back-ends may interleave in any order).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/analytics.h"
#include "platform/json.h"

namespace sandbox {

class ServiceThread;

// How one back-end behaves.
struct BackendBehaviour {
    bool enabled = true;       // part of the build: installed, so the game reaches it
    bool failUploads = false;  // every upload fails
    double uploadDelay = 0;    // seconds from an event to its upload, on the library's thread
    bool operator==(const BackendBehaviour&) const = default;
};

// The service event log, "<data folder>/analytics.log".
class ServiceEventLog {
public:
    static constexpr const char* kFileName = "analytics.log";
    [[nodiscard]] static std::string PathIn(const std::string& dataFolder);
    // The next event number for a line's "seq"; any thread.
    [[nodiscard]] static std::int64_t NextEventNumber();
    // Appends one line; any thread.
    static void Append(const std::string& path, const engine::JsonValue& line);
    // Every line of the log that is a JSON object, in order; empty when there is no log.
    [[nodiscard]] static std::vector<engine::JsonValue> Read(const std::string& path);
};

// What the back-ends have in common: the behaviour, the upload thread and the log line.
class SandboxBackend {
public:
    SandboxBackend(std::string name, BackendBehaviour behaviour);
    virtual ~SandboxBackend();
    SandboxBackend(const SandboxBackend&) = delete;
    SandboxBackend& operator=(const SandboxBackend&) = delete;

    [[nodiscard]] const std::string& backendName() const { return name_; }
    [[nodiscard]] BackendBehaviour behaviour() const { return behaviour_; }
    void SetBehaviour(BackendBehaviour behaviour) { behaviour_ = behaviour; }
    // Waits until every event taken so far has been uploaded (or failed).
    void Flush();
    // The application is closing: uploads still in flight complete without their latency.
    void Hurry();

protected:
    // Main thread: takes the event now (device clock, data folder, network) and uploads it later.
    void Submit(const std::string& event, engine::JsonValue details);

private:
    std::string name_;
    BackendBehaviour behaviour_;
    std::unique_ptr<ServiceThread> thread_;
};

class SandboxCrashReports final : public engine::CrashReportService, public SandboxBackend {
public:
    explicit SandboxCrashReports(BackendBehaviour behaviour = {});
    void LogCustom(const std::string& eventName, const std::map<std::string, std::string>& attributes) override;
};

class SandboxEngineAnalytics final : public engine::EngineAnalytics, public SandboxBackend {
public:
    explicit SandboxEngineAnalytics(BackendBehaviour behaviour = {});
    void CustomEvent(const std::string& eventName, const engine::AnalyticsParameters& parameters) override;
    void Transaction(const std::string& productId, double amount, const std::string& currency) override;
};

class SandboxGameAnalytics final : public engine::GameAnalyticsService, public SandboxBackend {
public:
    explicit SandboxGameAnalytics(BackendBehaviour behaviour = {});
    void NewDesignEvent(const std::string& eventId) override;
    void NewDesignEvent(const std::string& eventId, double value) override;
    void NewBusinessEventGooglePlay(const std::string& currency, std::int32_t amount, const std::string& itemType,
                                    const std::string& itemId, const std::string& receipt, const std::string& signature) override;
};

// The Facebook client's app events. Until the client is initialised (the Facebook sign-in
// handler does that) it refuses events, as the real client does.
class SandboxFacebookAppEvents final : public engine::FacebookAppEvents, public SandboxBackend {
public:
    explicit SandboxFacebookAppEvents(BackendBehaviour behaviour = {}, bool initialized = false);
    [[nodiscard]] bool IsInitialized() override { return initialized_; }
    void SetInitialized(bool initialized) { initialized_ = initialized; }
    void LogAppEvent(const std::string& logEvent, float valueToSum, const engine::AnalyticsParameters& parameters) override;

private:
    bool initialized_;
};

// A parameter map as a JSON object.
[[nodiscard]] engine::JsonValue ToJson(const engine::AnalyticsParameters& parameters);

}  // namespace sandbox
