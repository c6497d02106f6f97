#pragma once
// A small stunt level for scenario tests: ground, the on-foot character with its lock panel,
// parked vehicles, the vehicle camera rig, dashboard, shadow light, home button, driving
// controls and the table of drivable models. Built the way a level designer would author it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "level/enter_exit.h"
#include "level/level_complete.h"
#include "level/triggers.h"
#include "menus/vehicle_gate.h"
#include "menus/vehicle_starter.h"
#include "platform/camera_rig.h"
#include "platform/character.h"
#include "platform/dashboard.h"
#include "platform/level_builder.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scenes.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "sandbox/native_library.h"
#include "services/plugin_manager.h"
#include "services/quorin_lib_handler.h"
#include "test_support.h"

namespace level_test {

using namespace engine;

using testing_support::Named;
using testing_support::Shown;

inline GameObject* Child(GameObject* parent, const std::string& name) {
    GameObject* g = GameObject::Create(name, parent->transform());
    return g;
}

inline GameObject* ButtonObject(GameObject* parent, const std::string& name, std::function<void()> onClick) {
    GameObject* g = Child(parent, name);
    g->AddComponent<Button>()->onClick.AddListener(std::move(onClick));
    return g;
}

// A drivable model of a vehicle id, as RVehicleStarter's table holds it.
inline Prefab DrivableModel(const std::string& id) {
    return Prefab{"Drivable " + id, [](GameObject& root) {
                      root.SetTag("Player");
                      LevelBuilder::BuildVehicle(root);
                      root.AddComponent<EnterExitCar>();
                      root.AddComponent<PlayerCarReverseFall>();
                      root.AddComponent<CheckTrigger>();
                  }};
}

// Parked vehicle: standing sideways (yaw 90) with its middle at `middle` on the ground.
struct Parked {
    std::string id;
    Vector3 middle;
};

struct LevelLayout {
    std::vector<Parked> parked{{"C1", {0, 0, 2.5f}}};
    float characterYaw = 0;
    float maxRayDistance = 2;
    bool services = true;
    // A small level page (LevelComplete with result and fail pages, home and pause buttons);
    // levels that bring their own page leave it off.
    bool page = false;
    std::function<void()> extra;  // more authored pieces
};

inline EnterExitPlayer* Player() {
    GameObject* g = Named("Player1");
    return g ? g->GetComponent<EnterExitPlayer>() : nullptr;
}
inline PurchaseChecr* Gate() { return PurchaseChecr::obj.get(); }

inline void BuildLevel(const LevelLayout& layout) {
    LevelBuilder::Ground("Ground", {0, 0, 0}, 300, 300);
    if (layout.services) {
        GameObject* services = GameObject::Create("PluginManager");
        services->AddComponent<PluginManager>();
        services->AddComponent<QuorinLibHandler_Quorin>();
    }
    GameObject* camera = GameObject::Create("CarCamera");
    camera->AddComponent<CameraRig>();
    GameObject::Create("Dashboard")->AddComponent<Dashboard>();
    GameObject* sun = GameObject::Create("Sun");
    sun->SetTag("ShadowLight");
    sun->AddComponent<Light>();
    GameObject* home = GameObject::Create("HomeBtn");
    home->SetTag("Home");

    // The level's pages: result and fail pages hidden, home shown, pause hidden.
    if (layout.page) {
        auto* page = GameObject::Create("LevelPage")->AddComponent<LevelComplete>();
        page->LCPage = GameObject::Create("ResultPage");
        page->LevelFailBg = GameObject::Create("FailPage");
        page->LevelFailBg->SetActive(false);
        page->HomeButton = home;
        page->pausebtn = GameObject::Create("PauseBtn");
        page->pausebtn->SetActive(false);
        page->bonuscash = GameObject::Create("BonusCash", page->LCPage->transform())->AddComponent<Text>();
    }
    GameObject* mobile = GameObject::Create("MobileControls");
    mobile->SetActive(false);
    GameObject* walking = GameObject::Create("CharControls");

    // The lock panel: the gate and its buttons.
    GameObject* panel = GameObject::Create("LockPanel");
    auto* gate = panel->AddComponent<PurchaseChecr>();
    auto player = [] { return Player(); };
    GameObject* drive = ButtonObject(panel, "Drive", [player] {
        if (auto* p = player()) p->StartDrivePress();
    });
    GameObject* lockset = Child(panel, "Lockset");
    GameObject* cost = Child(lockset, "Cost");
    GameObject* videos = Child(lockset, "Videos");
    GameObject* cash = Child(lockset, "Cash");
    gate->vehiclecost = cost->AddComponent<Text>();
    gate->videocount = videos->AddComponent<Text>();
    gate->totalcash = cash->AddComponent<Text>();
    ButtonObject(lockset, "Buy", [] {
        if (Gate()) Gate()->OnBuyClick();
    });
    ButtonObject(lockset, "Watch", [] {
        if (Gate()) Gate()->OnWatchVidClick();
    });
    gate->drivebutton = drive;
    gate->Lockset = lockset;
    gate->sharebtn = ButtonObject(panel, "ShareBtn", [player] {
        if (auto* p = player()) p->ShareFbPressUnlock();
    });
    gate->twitterSharebtn = ButtonObject(panel, "TwitterBtn", [player] {
        if (auto* p = player()) p->ShareTwitterPressUnlock();
    });
    gate->SubYoutubebtn = ButtonObject(panel, "YoutubeBtn", [player] {
        if (auto* p = player()) p->SubYoutubePressUnlock();
    });
    gate->FollowInsta = ButtonObject(panel, "InstaBtn", [player] {
        if (auto* p = player()) p->followInstaPressUnlock();
    });

    for (const Parked& p : layout.parked) {
        GameObject* v = LevelBuilder::Vehicle(p.id, p.middle, 90);
        v->AddComponent<EnterExitCar>();
    }

    GameObject* character = LevelBuilder::Character("Player1", {0, 0, 0}, layout.characterYaw);
    auto* onFoot = character->GetComponent<OnFootController>();
    onFoot->startDriveButton = drive;
    onFoot->characterControls = walking;
    auto* enterExit = character->AddComponent<EnterExitPlayer>();
    enterExit->maxRayDistance = layout.maxRayDistance;
    enterExit->followInstaUrl = "https://pages.test/follow";
    enterExit->subYoutubeUrl = "https://pages.test/channel";

    GameObject* starterObject = GameObject::Create("RVehicleStarter");
    auto* starter = starterObject->AddComponent<RVehicleStarter>();
    std::vector<std::pair<std::string, int>> order(starter->vehvalues.begin(), starter->vehvalues.end());
    starter->vehicleprefabs.resize(order.size());
    for (const auto& [id, index] : order) starter->vehicleprefabs[static_cast<std::size_t>(index)] = DrivableModel(id);
    starter->carcamera = camera;
    starter->mobilecontrols = mobile;
    starter->character = character;

    if (layout.extra) layout.extra();
}

// Scenario fixture: a run with the sandbox device (toasts) and a level built from a layout.
class LevelTest : public testing_support::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        device_ = std::make_shared<sandbox::NativeSupportLibrary>();
        sandbox::InstallNativeLibrary(device_);
    }
    void TearDown() override {
        RunTest::TearDown();
        sandbox::InstallNativeLibrary(nullptr);
    }
    // Opens the level under `sceneName` ("Test" by default) and runs its first frame.
    // `before` runs before the scene is built (earlier progress, statics).
    void OpenLevel(LevelLayout layout = {}, const std::string& sceneName = "Test", std::function<void()> before = {}) {
        layout.page = true;
        StartRun();
        if (before) before();
        SceneRegistry::Register(sceneName, 70, [layout] { BuildLevel(layout); });
        ASSERT_TRUE(run().Boot(sceneName));
        Frames(1);
    }
    std::vector<std::string> Toasts() {
        device_->Flush();
        return device_->Texts(sandbox::DeviceEventKind::Toast);
    }
    // The gate's visible choice: which of its five buttons and the lock panel are shown.
    std::vector<std::string> GateShows() {
        std::vector<std::string> out;
        for (const char* name : {"Drive", "ShareBtn", "TwitterBtn", "YoutubeBtn", "InstaBtn", "Lockset"})
            if (Named(name)->activeSelf()) out.emplace_back(name);
        return out;
    }
    std::shared_ptr<sandbox::NativeSupportLibrary> device_;
};

}  // namespace level_test
