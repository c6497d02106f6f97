#pragma once
// A run whose start-up scene holds the service object with every hub component, against the
// sandbox stand-ins of a profile (native library, analytics back-ends, push service).
#include <gtest/gtest.h>
#include "reference_settings.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "progress/game_data_handler.h"
#include "sandbox/profile.h"
#include "services/analytics_handler.h"
#include "services/google_play_games_handler.h"
#include "services/local_notification_handler.h"
#include "services/main_thread.h"
#include "services/plugin_manager.h"
#include "services/push_notification_handler.h"
#include "services/quorin_lib_handler.h"
#include "services/server_data_handler.h"
#include "test_support.h"

namespace hub_test {

inline ReferenceDocumentSettings Settings() { return testing_support::ReferenceSettings(); }

inline const std::vector<std::string> kReminderTexts = {"Your ramps miss you!", "New stunts are waiting",
                                                        "Come back for your daily bonus"};

inline void BuildServiceObject() {
    engine::GameObject* go = engine::GameObject::Create("PluginManager");
    go->AddComponent<PluginManager>();
    go->AddComponent<ServerDataHandler>();
    go->AddComponent<GameDataHandler>();
    go->AddComponent<MainThread>();
    go->AddComponent<AnalyticsHandler_Quorin>();
    go->AddComponent<LocalNotificationHandler_Quorin>()->notificationTexts = kReminderTexts;
    go->AddComponent<PushNotificationHandler_Quorin>()->PushAppID = "0f5c1d9e-push-app-id";
    go->AddComponent<QuorinLibHandler_Quorin>();
    go->AddComponent<GooglePlayGamesHandler>();
    engine::GameObject::DontDestroyOnLoad(go);
}

class HubTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        profile_ = CaseProfile();
    }
    void TearDown() override {
        RunTest::TearDown();
        sandbox::UninstallServices();
        services_ = {};
        for (const std::string& dir : caseDirs_) testing_support::RemoveDataFolder(dir);
    }

    // The next Boot starts on a data folder of its own (for each case of a table).
    // `folder` starts the folder's name.
    void NewCase(const std::string& folder = "stuntline-hub-case") {
        caseDirs_.push_back(testing_support::MakeTempDir(folder));
        profile_ = CaseProfile();
    }
    // What each test starts from: dialogs wait for the test, answers come at once.
    static sandbox::Profile CaseProfile() {
        sandbox::Profile p;
        p.nativeAnswers.dialog = p.nativeAnswers.promoDialog = p.nativeAnswers.webPage = "wait";
        p.nativeAnswers.answerDelay = 0;
        p.store.accountKey = "test-account-key";
        return p;
    }

    // Installs the profile's stand-ins, starts a run on it whose first scene holds the service
    // object, and (unless told otherwise) loads the reference configuration and goes online.
    void Boot(bool withConfiguration = true) {
        services_ = sandbox::InstallServices(profile_);
        engine::SceneRegistry::Register("Services", 91, BuildServiceObject);
        engine::RunOptions options;
        sandbox::ApplyProfile(profile_, options);
        options.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
        if (!caseDirs_.empty()) options.dataDir = caseDirs_.back();
        StartRun({}, options);
        ASSERT_TRUE(run().Boot("Services"));
        Frames(1);
        ASSERT_TRUE(PluginManager::Instance && GameDataHandler::Instance && GameDataHandler::Instance->GameData);
        if (withConfiguration) {
            ServerDataHandler::Instance->CommonData = ReferenceCommonData(Settings());
            ServerDataHandler::Instance->BaseData = ReferenceBaseData(Settings());
            PluginManager::isInternetAvailable = true;
        }
        services_.native->ClearEvents();
    }

    ::BaseData& Base() { return *ServerDataHandler::Instance->BaseData; }
    ::CommonData& Common() { return *ServerDataHandler::Instance->CommonData; }
    ::GameData& Data() { return *GameDataHandler::Instance->GameData; }
    std::vector<sandbox::NativeDialog> Dialogs() { return services_.native->OpenDialogs(); }
    std::vector<std::string> Opened() { return engine::Application::OpenedURLs(); }
    // The service event log, once every service has caught up.
    std::vector<engine::JsonValue> EventLog() {
        services_.Flush();
        return sandbox::ServiceEventLog::Read(sandbox::ServiceEventLog::PathIn(engine::Application::persistentDataPath()));
    }

    sandbox::Profile profile_;
    sandbox::SandboxServices services_;

private:
    std::vector<std::string> caseDirs_;
};

}  // namespace hub_test
