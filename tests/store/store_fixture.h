#pragma once
// A run whose service object also holds the reward dispatcher and the store handler with the
// authored catalogue, against the sandbox stand-ins (store included) of the case's profile; the
// store answers quickly.
// Relaunch() starts a new run on the same data folder, as the next launch of the game.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/scenes/store_catalogue.h"
#include "platform/prefs.h"
#include "sandbox/store.h"
#include "services/hub_fixture.h"
#include "services/settings.h"
#include "store/bridge_manager.h"
#include "store/inapp_purchase_handler.h"
#include "store/subscription_handler.h"

namespace store_test {

inline void BuildServiceObjectWithStore() {
    hub_test::BuildServiceObject();
    engine::GameObject* go = engine::GameObject::Find("PluginManager");
    go->AddComponent<BridgeManager_Quorin>();
    content::AddStoreHandler(go, *Settings::FromJson(R"({"InappPurchaseHandler": {"Base64Key": "TEST-KEY"}})"));
}

class StoreTest : public hub_test::HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        profile_.store.initDelay = 0.05;
        profile_.store.purchaseDelay = 0.05;
        profile_.store.consumeDelay = 0.05;
    }
    void TearDown() override {
        HubTest::TearDown();
        for (const std::string& dir : caseDirs_) testing_support::RemoveDataFolder(dir);
    }
    // The next boot starts on a data folder of its own (for each case of a table).
    void NewStoreCase() {
        caseDirs_.push_back(testing_support::MakeTempDir("stuntline-store-case"));
        caseDir_ = caseDirs_.back();
    }

    // Boots the service object (with the reference configuration, online) and, unless told
    // otherwise, starts the store and waits for its answer.
    void BootStore(bool startStore = true, std::function<void()> extraScene = {}) {
        services_ = sandbox::InstallServices(profile_);
        engine::SceneRegistry::Register("StoreServices", 92, [extraScene] {
            BuildServiceObjectWithStore();
            if (extraScene) extraScene();
        });
        engine::RunOptions options;
        sandbox::ApplyProfile(profile_, options);
        options.resourcesDir = std::string(STUNTLINE_CONTENT_DIR) + "/resources";
        if (!caseDir_.empty()) options.dataDir = caseDir_;
        if (clock_) options.clock = *clock_;
        StartRun({}, options);
        ASSERT_TRUE(run().Boot("StoreServices"));
        Frames(1);
        ASSERT_TRUE(InappPurchaseHandler::Instance && GameDataHandler::Instance && GameDataHandler::Instance->GameData);
        ServerDataHandler::Instance->CommonData = ReferenceCommonData(hub_test::Settings());
        ServerDataHandler::Instance->BaseData = ReferenceBaseData(hub_test::Settings());
        PluginManager::isInternetAvailable = true;
        // The time service answered with the device's time, unless the case has it down.
        PluginManager::Instance->currentDateTime = engine::DeviceClock::Now();
        PluginManager::Instance->hasNetworkTime = networkTime_;
        services_.native->ClearEvents();
        if (startStore) StartStore();
    }
    void StartStore() {
        InappPurchaseHandler::Instance->Initialize();
        Frames(6);
        ASSERT_TRUE(InappPurchaseHandler::Instance->isIntialized);
    }
    // The next launch on the same data folder; the record is saved as on going to the background.
    void Relaunch(bool startStore = true) {
        if (GameDataHandler::Instance) GameDataHandler::Instance->OnApplicationPause(true);
        BootStore(startStore);
    }

    InappPurchaseHandler& Store() { return *InappPurchaseHandler::Instance; }
    sandbox::SandboxStore& Sandbox() { return *services_.store; }
    std::vector<std::string> Toasts() { return services_.native->Texts(sandbox::DeviceEventKind::Toast); }
    // Buys through the hub's flow and lets the store answer.
    void Buy(int position, PluginManager::InAppPriceType type = PluginManager::InAppPriceType::Normal) {
        PluginManager::Instance->PurchaseProduct(position, type);
        Frames(8);
    }
    int PaymentSheets() { return engine::LogBook::Count("[device] store payment sheet"); }

    std::string caseDir_;
    std::optional<engine::DateTime> clock_;
    bool networkTime_ = true;

private:
    std::vector<std::string> caseDirs_;
};

}  // namespace store_test
