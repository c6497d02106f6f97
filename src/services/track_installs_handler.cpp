/*
 * Asks the publisher's counter with one GET and records a success in the player prefs, where the
 * stored key decides at each start whether to ask at all. Whether it skips, succeeds or fails, the
 * coroutine ends with isInitialized true, so that flag means "finished", not "counted".
 */
#include "services/track_installs_handler.h"

#include "platform/application.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/web.h"
#include "progress/pref_keys.h"
#include "services/plugin_manager.h"

void TrackInstallsHandler::Awake() { Instance = this; }

engine::Coroutine TrackInstallsHandler::Initialize() {
    // The key's presence decides; its text is never read.
    if (engine::PlayerPrefs::HasKey(PrefKeys::CountIncreasedOnInstall)) {
        co_await engine::NextFrame{};
        isInitialized = true;
        co_return;
    }
    const float timeOut = PluginManager::Instance ? PluginManager::Instance->requestTimeOut : 0.0f;
    auto request = engine::WebRequest::Get(
        TrackServer + "/gamedownload/installcount.php?gamesid=" + engine::Application::identifier(), timeOut);
    co_await request->Send();
    if (request->isNetworkError() || request->isHttpError()) {
        engine::Debug::LogError("Download count couldn't be increased");
    } else {
        engine::Debug::Log("Download count increased Successfully");
        engine::PlayerPrefs::SetString(PrefKeys::CountIncreasedOnInstall, "Increased");
    }
    isInitialized = true;
}
