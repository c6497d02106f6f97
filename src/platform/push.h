#pragma once
// The push-notification service: a client library that registers the device with the
// service's servers (in the background, after StartInit) so that the publisher can send it
// notifications, and shows the notifications that arrive.
//
// Installed by the program or a test (the sandbox provides a stand-in); with none installed
// Installed() gives null and there is no push service on the device. Main thread only.
#include <string>

#include "platform/service_slot.h"

namespace engine {

class PushService : public ServiceSlot<PushService> {
public:
    enum class LogLevel { NONE, FATAL, ERROR, WARN, INFO, DEBUG, VERBOSE };
    // How a notification that arrives while the game is in front is shown.
    enum class InFocusDisplay { None, InAppAlert, Notification };

    virtual ~PushService() = default;
    // What the library writes to the device log, and what it shows on screen as alerts.
    virtual void SetLogLevel(LogLevel logLevel, LogLevel visualLevel) = 0;
    // With consent required the library registers nothing until consent is given.
    virtual void SetRequiresUserPrivacyConsent(bool required) = 0;
    // Starts the service for the publisher's application id; registration completes later.
    virtual void StartInit(const std::string& appId, InFocusDisplay inFocusDisplaying) = 0;
};

}  // namespace engine
