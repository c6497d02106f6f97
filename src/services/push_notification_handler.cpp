#include "services/push_notification_handler.h"

#include "platform/application.h"
#include "platform/log.h"
#include "platform/push.h"

void PushNotificationHandler_Quorin::Start() {
    if (engine::Application::deviceModel().find("LAVA") != std::string::npos) return;
    engine::PushService* push = engine::PushService::Installed();
    if (!push) {
        engine::Debug::Log("PushNotificationHandler_Quorin: no push service on this device");
        return;
    }
    using Level = engine::PushService::LogLevel;
    push->SetLogLevel(Level::VERBOSE, Level::NONE);
    push->SetRequiresUserPrivacyConsent(requiresUserPrivacyConsent);
    push->StartInit(PushAppID, engine::PushService::InFocusDisplay::Notification);
}
