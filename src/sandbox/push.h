#pragma once
// Stand-in for the push-notification service. StartInit registers the device in the
// background (after the profile's delay, needing network and, when required, the player's
// consent); the outcome is written to the service event log ("push" lines) and printed. A
// profile can make registration fail. Notifications sent by the publisher are simulated with
// Receive; one arriving while the game is in front is shown the way StartInit asked.
// The application id is never written out in full.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/push.h"

namespace sandbox {

class ServiceThread;

struct PushBehaviour {
    bool enabled = true;            // part of the build: installed, so the game reaches it
    bool failRegistration = false;  // the service's servers refuse the device
    double registrationDelay = 0;   // seconds until registration completes
    bool operator==(const PushBehaviour&) const = default;
};

class SandboxPushService final : public engine::PushService {
public:
    enum class Registration { NotStarted, Pending, WaitingForConsent, WaitingForNetwork, Registered, Failed };
    struct State {
        bool started = false;
        std::string appId;
        LogLevel logLevel = LogLevel::WARN, visualLevel = LogLevel::NONE;
        bool requiresConsent = false;
        bool consentGiven = false;
        InFocusDisplay inFocusDisplaying = InFocusDisplay::InAppAlert;
        Registration registration = Registration::NotStarted;
        std::string playerId;  // the service's id for this device, once registered
    };

    explicit SandboxPushService(PushBehaviour behaviour = {});
    ~SandboxPushService() override;

    void SetLogLevel(LogLevel logLevel, LogLevel visualLevel) override;
    void SetRequiresUserPrivacyConsent(bool required) override;
    void StartInit(const std::string& appId, InFocusDisplay inFocusDisplaying) override;

    // The player answers the consent question; with consent a waiting registration goes on.
    void ProvideUserConsent(bool granted);
    // A notification from the publisher arrives while the game is in front. Returns how it was
    // shown: "system tray", "in-app alert", "silent", or "" when the device is not registered.
    std::string Receive(const std::string& title, const std::string& message);

    [[nodiscard]] State state();
    [[nodiscard]] PushBehaviour behaviour() const { return behaviour_; }
    void SetBehaviour(PushBehaviour behaviour) { behaviour_ = behaviour; }
    void Flush();
    // The application is closing: a registration in flight completes without its latency.
    void Hurry();

private:
    void Register();
    PushBehaviour behaviour_;
    std::mutex mutex_;
    State state_;
    std::unique_ptr<ServiceThread> thread_;
};

[[nodiscard]] const char* ToString(SandboxPushService::Registration registration);

}  // namespace sandbox
