#pragma once
// Starts the push-notification service when the game starts, on every device but the one
// model family it misbehaves on. Lives on the "PluginManager" service object.
#include <string>

#include "platform/object.h"
#include "platform/run_static.h"

class PushNotificationHandler_Quorin : public engine::Component {
public:
    // The push service's application id; a setting.
    std::string PushAppID;
    inline static engine::RunStatic<bool> requiresUserPrivacyConsent{false};

    void Start() override;
};
