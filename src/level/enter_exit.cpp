#include "level/enter_exit.h"

#include "level/level_complete.h"
#include "level/replay_rig.h"
#include "level/triggers.h"
#include "menus/scenery.h"
#include "menus/vehicle_gate.h"
#include "menus/vehicle_starter.h"
#include "platform/application.h"
#include "platform/camera_rig.h"
#include "platform/character.h"
#include "platform/dashboard.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "progress/game_manager.h"
#include "progress/pref_keys.h"
#include "progress/scene_names.h"
#include "services/native_enums.h"
#include "services/plugin_manager.h"

using engine::GameObject;
using engine::Vector3;

namespace {

// The vehicle settings may keep engines running when the driver leaves or crashes.
void StopEngineUnlessKeptAlive(engine::VehicleController& controller) {
    if (!engine::VehicleSettings::keepEnginesAlive) controller.engineRunning = false;
}

// Tests visibility in the hierarchy, so a fail page under a hidden parent does not count. A level
// without the page gives false.
bool FailPageShowing() {
    return LevelComplete::obj && LevelComplete::obj->LevelFailBg && LevelComplete::obj->LevelFailBg->activeInHierarchy();
}

// Drivable copies are tagged "Player" on their root; parked vehicles are not.
bool IsPlayersVehicle(const engine::Component& c) { return c.transform()->root()->gameObject()->CompareTag("Player"); }
bool IsPlayersVehicle(const GameObject& g) { return g.transform()->root()->gameObject()->CompareTag("Player"); }

// Gives null as long as no dashboard has registered itself, which is why EnterExitCar asks in
// Awake and again in Start.
GameObject* DashboardObject() {
    if (engine::Dashboard::Instance) return engine::Dashboard::Instance->gameObject();
    return nullptr;
}
}  // namespace

// ================================================================ EnterExitPlayer

void EnterExitPlayer::Start() {
    // This is the object that gets seated, hidden and moved, so by default it is the topmost one
    // and the whole character goes along.
    if (!rootOfPlayer) rootOfPlayer = transform()->root()->gameObject();
    // The vehicle camera stays off while the character is on foot.
    if (engine::CameraRig::Instance) engine::CameraRig::Instance->gameObject()->SetActive(false);
    // The panel that CheckStatus shows and hides is the drive button's parent; a button without a
    // parent leaves lockset as it was.
    if (auto* onFoot = gameObject()->GetComponent<engine::OnFootController>()) {
        StartDriveBtn = onFoot->startDriveButton;
        if (StartDriveBtn && StartDriveBtn->transform()->parent()) lockset = StartDriveBtn->transform()->parent()->gameObject();
    }
}

void EnterExitPlayer::OnEnable() { SetShown(TPSCamera, true); }
void EnterExitPlayer::OnDisable() {
    SetShown(TPSCamera, false);
    // The character is seated (or gone): the lock panel is a thing of the character on foot, so
    // nothing of it stays up for the rest of the drive (a focus change re-runs the gate).
    CheckStatus(false, std::string());
}

void EnterExitPlayer::Update() {
    if (!replayChecked_) {
        replayChecked_ = true;
        // A replay drive starts the level with the vehicle chosen last, the driver already in.
        const std::string& selected = GameManager::SelectedVehicle.get();
        if (GameManager::replay && !selected.empty()) {
            if (GameObject* parked = GameObject::Find(selected)) {
                hit = {};
                hit.transform = parked->transform();
                StartDrivePress();
                return;
            }
        }
    }

    const float lift = 0.2f + (playerType == PlayerType::TPS ? rayHeight : 0.0f);
    const Vector3 origin = transform()->position() + Vector3::up() * lift;
    engine::RaycastHit found;
    if (engine::Physics::Raycast(origin, transform()->forward(), maxRayDistance, found) && found.transform) {
        hit = found;
        if (auto* car = found.transform->gameObject()->GetComponentInParent<EnterExitCar>()) {
            // The lock panel belongs to a parked vehicle; the player's own vehicle, left
            // standing, is entered again with the key alone.
            const bool parked = !IsPlayersVehicle(*car);
            CheckStatus(parked, parked ? car->gameObject()->name() : std::string());
            if (engine::Input::GetKeyDown(engine::VehicleSettings::enterExitKey)) {
                engine::Debug::Log("V Locked");
                if (auto* controller = found.transform->gameObject()->GetComponentInParent<engine::VehicleController>())
                    EnterExitCar::SendAct(controller->gameObject(), rootOfPlayer.get());
                // A parked vehicle without a controller of its own (a shell): the key does what
                // the gate's drive button does, and only while the gate offers it.
                else if (StartDriveBtn && StartDriveBtn->activeInHierarchy()) StartDrivePress();
            }
            return;
        }
    } else {
        hit = {};
    }
    CheckStatus(false, std::string());
}

void EnterExitPlayer::CheckStatus(bool stat, const std::string& vvname) {
    // The gate refreshes when its panel is shown; turning from one vehicle straight to the next
    // keeps the panel up, so a new name refreshes it as well (else the previous vehicle's drive
    // button would stay in front of a locked one).
    const bool refresh = stat && lockset && lockset->activeSelf() && PurchaseChecr::vname.get() != vvname;
    // Written after refresh has compared the old name, and before the panel is shown, since
    // showing it refreshes the gate. Turning from A to B with the panel up gives refresh true for
    // one frame; in the next, B equals B and it is false.
    PurchaseChecr::vname = vvname;
    SetShown(lockset, stat);
    if (refresh && PurchaseChecr::obj) PurchaseChecr::obj->CheckLock();
}

void EnterExitPlayer::StartDrivePress() {
    // Only the character on foot, facing a vehicle still parked, is offered a drive.
    if (!hit.transform || !gameObject()->activeInHierarchy()) return;
    GameObject* parked = hit.transform->gameObject();
    RVehicleStarter* starter = RVehicleStarter::obj.get();
    if (!starter) return;
    // The collider is authored on the object named by the vehicle id; one on a child of it still
    // finds its vehicle.
    if (!starter->vehvalues.count(parked->name()))
        if (auto* car = parked->GetComponentInParent<EnterExitCar>()) parked = car->gameObject();
    if (!parked->activeInHierarchy() || IsPlayersVehicle(*parked)) return;
    const engine::Prefab* model = starter->PrefabFor(parked->name());
    if (!model) {
        engine::Debug::LogError("No drivable model for vehicle " + parked->name());
        return;
    }
    // The gate hides the drive button in front of a locked vehicle; whatever path reaches this
    // press, a locked vehicle is not driven.
    if (!GameManager::IsVUnLocked(parked->name())) {
        engine::Debug::LogError("Vehicle " + parked->name() + " is locked");
        return;
    }

    parked->SetActive(false);
    SetShown(starter->carcamera, true);
    GameObject* copy = SpawnDrivable(parked);
    GameManager::SelectedVehicle = parked->name();

    SetShown(StartDriveBtn, false);
    if (auto* onFoot = gameObject()->GetComponent<engine::OnFootController>()) SetShown(onFoot->characterControls, false);
    SetShown(starter->mobilecontrols, true);
    engine::VehicleSettings::autoReset = true;
    engine::Transform* sounds = copy->transform()->Find("All Audio Sources");
    LevelComplete::playercarsounds = sounds ? sounds->gameObject() : nullptr;
}

// Uses the starter and the prefab without testing them, so the caller must have checked both, as
// StartDrivePress does. A model without a vehicle controller is still returned, but nobody is
// seated in it.
GameObject* EnterExitPlayer::SpawnDrivable(GameObject* parked) {
    const engine::Prefab* model = RVehicleStarter::obj->PrefabFor(parked->name());
    GameObject* copy = GameObject::Instantiate(*model, parked->transform()->position(), parked->transform()->rotation());
    if (auto* controller = copy->transform()->root()->gameObject()->GetComponentInParent<engine::VehicleController>())
        EnterExitCar::SendAct(controller->gameObject(), rootOfPlayer.get());
    return copy;
}

namespace {
bool Reachable() { return engine::Application::internetReachability() != engine::NetworkReachability::NotReachable; }
void NoInternet() {
    Toast("Check Your Internet...!");
    engine::Debug::LogError("Check Your Internet...!");
}
// The player may have turned to another vehicle during the second since the press, so the gate
// decides again for the vehicle faced now: with the flag stored, the social vehicle gets its drive
// button, and a locked one keeps its lock panel.
void SwapForDrive(engine::Ref<GameObject> PurchaseChecr::*button) {
    if (!PurchaseChecr::obj) return;
    SetShown(PurchaseChecr::obj.get()->*button, false);
    PurchaseChecr::obj->CheckLock();
}
}  // namespace

// The four social unlocks share these steps: without a connection they show a message and store
// nothing; otherwise they store their flag at once and swap the buttons a second later, when
// CheckLock can find the flag.
void EnterExitPlayer::ShareFbPressUnlock() {
    if (!Reachable()) return NoInternet();
    if (PluginManager::Instance) PluginManager::Instance->NativeShare(NativeShare::FACEBOOK);
    engine::PlayerPrefs::SetInt(PrefKeys::SharedFB, 1);
    Invoke(
        "OffDelayShare", [this] { OffDelayShare(); }, 1);
}

void EnterExitPlayer::ShareTwitterPressUnlock() {
    if (!Reachable()) return NoInternet();
    if (PluginManager::Instance) PluginManager::Instance->NativeShare(NativeShare::TWITTER);
    engine::PlayerPrefs::SetInt(PrefKeys::SharedTwitter, 1);
    Invoke(
        "OffDelayTwitterShare", [this] { OffDelayTwitterShare(); }, 1);
}

// Works like the shares, but opens a page instead of the native share dialog.
void EnterExitPlayer::followInstaPressUnlock() {
    if (!Reachable()) return NoInternet();
    engine::Application::OpenURL(followInstaUrl);
    engine::PlayerPrefs::SetInt(PrefKeys::FollowInsta, 1);
    Invoke(
        "OffDelayFollowInsta", [this] { OffDelayFollowInsta(); }, 1);
}

void EnterExitPlayer::SubYoutubePressUnlock() {
    if (!Reachable()) return NoInternet();
    engine::Application::OpenURL(subYoutubeUrl);
    engine::PlayerPrefs::SetInt(PrefKeys::SubYoutube, 1);
    Invoke(
        "OffDelaySubYoutube", [this] { OffDelaySubYoutube(); }, 1);
}

void EnterExitPlayer::OffDelayShare() { SwapForDrive(&PurchaseChecr::sharebtn); }
void EnterExitPlayer::OffDelayTwitterShare() { SwapForDrive(&PurchaseChecr::twitterSharebtn); }
void EnterExitPlayer::OffDelayFollowInsta() { SwapForDrive(&PurchaseChecr::FollowInsta); }
void EnterExitPlayer::OffDelaySubYoutube() { SwapForDrive(&PurchaseChecr::SubYoutubebtn); }

// ================================================================ EnterExitCar

void EnterExitCar::Awake() {
    carController = gameObject()->GetComponent<engine::VehicleController>();
    dashboard = DashboardObject();
    // An authored position wins; otherwise one is made 1.5 units along the vehicle's negative x
    // axis. GetOut uses it without a test, so it must exist from here on.
    if (!getOutPosition) {
        GameObject* out = GameObject::Create("Get Out Position", transform());
        out->transform()->SetLocalPosition({-1.5f, 0, 0});
        out->transform()->SetLocalRotation(engine::Quaternion::identity());
        getOutPosition = out->transform();
    }
    // Gives the first CheckComplete a real position to compare with.
    prepos = standing_.Of(*transform());
    if (GameObject* light = GameObject::FindWithTag("ShadowLight"))
        if (auto* l = light->GetComponent<engine::Light>()) {
            // The light is kept because its shadows follow the driver: hard on foot, none while
            // driving.
            ShadowLight = l;
            l->shadows = engine::LightShadows::Hard;
        }
}

void EnterExitCar::Start() {
    // Vehicles may wake before the scene's dashboard does.
    if (!dashboard) dashboard = DashboardObject();
    if (dashboard) DisableDashboard();
    obj = this;
}

// True means that at least one EnterExitCar received the request, not that the character was
// seated: ActSequence may still turn it down. Null and hidden vehicles give false.
bool EnterExitCar::SendAct(GameObject* vehicle, GameObject* fpsplayer) {
    if (!vehicle || !vehicle->activeInHierarchy()) return false;
    bool taken = false;
    for (EnterExitCar* car : vehicle->GetComponents<EnterExitCar>()) {
        car->Act(fpsplayer);
        taken = true;
    }
    return taken;
}

void EnterExitCar::Act(GameObject* fpsplayer) { StartCoroutine(ActSequence(fpsplayer)); }

engine::Coroutine EnterExitCar::ActSequence(engine::Ref<GameObject> fpsplayer) {
    player = fpsplayer;
    // opened means that someone is seated, and temp marks the waitTime seconds after getting in.
    // Update ignores the exit key during temp, so the press that seated the character cannot also
    // take it out.
    if (opened || temp) co_return;
    GetIn();
    opened = true;
    temp = true;
    co_await engine::WaitForSeconds{waitTime};
    temp = false;
}

void EnterExitCar::GetIn() {
    // Must be set for the control given below to last, because Update takes control away in every
    // frame in which this is false.
    isPlayerIn = true;
    if (LevelComplete* page = LevelComplete::obj.get()) {
        SetShown(page->HomeButton, false);
        SetShown(page->pausebtn, true);
    }
    if (ShadowLight) ShadowLight->shadows = engine::LightShadows::None;
    if (RVehicleStarter::obj) carCamera = RVehicleStarter::obj->carcamera;
    SetShown(carCamera, true);
    engine::CameraRig* rig = carCamera ? carCamera->GetComponent<engine::CameraRig>() : nullptr;
    if (rig) {
        rig->cameraSwitchCount = 10;
        rig->ChangeCamera();
    } else {
        // Without a rig on the car camera, the scene's own rig is pointed at this vehicle instead.
        rig = engine::CameraRig::Instance.get();
    }
    if (rig) rig->playerCar = carController;
    if (MaterialChange::instance) MaterialChange::instance->AIStart();
    if (player) {
        // Parented at the vehicle's origin, the hidden character travels along until GetOut
        // detaches it.
        player->transform()->SetParent(transform());
        player->transform()->SetLocalPosition(Vector3::zero());
        player->transform()->SetLocalRotation(engine::Quaternion::identity());
        player->SetActive(false);
    }
    if (carController) carController->canControl = true;
    if (dashboard) {
        dashboard->SetActive(true);
        if (auto* display = dashboard->GetComponent<engine::Dashboard>()) display->Bind(carController.get());
    }
    // An engine that is still running, as keepEnginesAlive allows, is not started again.
    if (carController && !carController->engineRunning) gameObject()->SendMessage("StartEngine");
    engine::PointerLock::SetLocked(false);
}

void EnterExitCar::GetOut() {
    isPlayerIn = false;
    if (LevelComplete::obj) SetShown(LevelComplete::obj->pausebtn, false);
    if (ShadowLight) ShadowLight->shadows = engine::LightShadows::Hard;
    if (player) {
        engine::Transform* t = player->transform();
        // Detached first, so the vehicle's later movement no longer carries the character.
        t->SetParent(nullptr);
        t->SetPositionAndRotation(getOutPosition->position(), getOutPosition->rotation());
        // Only the heading is kept, so the character stands upright beside a tilted vehicle:
        // angles of (10, 90, 30) become (0, 90, 0).
        t->SetEulerAngles({0, t->eulerAngles().y, 0});
    }
    SetShown(carCamera, false);
    // Shown only after it has been moved, so it appears at the get-out position.
    SetShown(player, true);
    if (carController) {
        carController->canControl = false;
        StopEngineUnlessKeptAlive(*carController);
    }
    SetShown(dashboard, false);
    engine::PointerLock::SetLocked(true);
}

void EnterExitCar::Update() {
    // The key is looked at last: only the vehicle the character sits in can be left.
    if (opened && !temp && engine::Input::GetKeyDown(engine::VehicleSettings::enterExitKey)) {
        GetOut();
        opened = false;
        temp = false;
    }
    // Enforced every frame, so an empty vehicle does not answer the controls, whatever else
    // switched them on.
    if (!isPlayerIn && carController) carController->canControl = false;
    CheckComplete();
}

void EnterExitCar::CheckComplete() {
    // A frame in which no game time passed (the pause page holds the time scale at 0) says nothing
    // about whether the vehicle came to rest; judging it would end every paused run.
    if (engine::Time::deltaTime() <= 0) return;
    if (EnterStartStunts::startedstunts && isPlayerIn) {
        if (ActiveLevelKind() == LevelKind::Mission) return;
        const Vector3 d = standing_.Of(*transform()) - prepos;
        if (!stundcompleted && (d.magnitude() == 0 || d.y == 0)) {
            stundcompleted = true;
            Complete();
        }
    }
    prepos = standing_.Of(*transform());
}

void EnterExitCar::Complete() {
    // The position check and the thief's delayed call can both arrive here; this lets the page be
    // shown once per vehicle.
    if (alreadyShownLevelComplete) return;
    if (dashboard) DisableDashboard();
    if (LevelComplete::obj) LevelComplete::obj->ShowLCPage();
    engine::Debug::Log("Stund Completed success..");
    alreadyShownLevelComplete = true;
}

void EnterExitCar::CompleteOnMissions() {
    // Set here too, so that CheckComplete does not report the same run again.
    stundcompleted = true;
    Complete();
}

void EnterExitCar::DisableDashboard() { StartCoroutine(DisableDashboardSequence()); }

engine::Coroutine EnterExitCar::DisableDashboardSequence() {
    // The dashboard stays as it is for the rest of the frame and is hidden at its end.
    co_await engine::WaitForEndOfFrame{};
    SetShown(dashboard, false);
}

void EnterExitCar::OnCollisionEnter(const engine::Collision&) {
    if (showReplay::HoldsLevelRules()) return;
    // Bumps before the stunt starts cost nothing. After it, any contact ends control, but
    // isPlayerIn stays true, so CheckComplete goes on judging the vehicle.
    if (!EnterStartStunts::startedstunts) return;
    SetShown(dashboard, false);
    if (carController) {
        carController->canControl = false;
        StopEngineUnlessKeptAlive(*carController);
    }
}

void EnterExitCar::OnTriggerEnter(engine::Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    // A run that has already failed cannot be won by touching the thief afterwards.
    if (!other.gameObject()->CompareTag("Thief") || FailPageShowing()) return;
    // With its capsule off, the same thief does not set off the trigger again during the two
    // seconds before completion.
    if (auto* capsule = other.gameObject()->GetComponent<engine::CapsuleCollider>()) capsule->SetEnabled(false);
    // The thief's walk is authored animation; its player stops on this message.
    other.gameObject()->SendMessage("AnimatorOff");
    Invoke(
        "CompleteOnMissions", [this] { CompleteOnMissions(); }, 2);
}
