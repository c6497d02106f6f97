/*
 * Holds the contact rules of a level: colliders entering a volume or touching a ramp piece change
 * the stunt flag, the camera, the reward or the outcome of the run. Each contact is first dropped
 * while a replay holds the rules, then filtered by tag or name. Results go to shared objects,
 * chiefly LevelComplete::obj and the camera rig, which are tested for null because a scene may
 * lack them.
 */
#include "level/triggers.h"

#include "level/level_complete.h"
#include "level/replay_rig.h"
#include "menus/camera_behaviours.h"
#include "platform/camera_rig.h"
#include "platform/dashboard.h"
#include "platform/random.h"
#include "platform/scenes.h"
#include "platform/vehicle.h"
#include "progress/scene_names.h"

using engine::Collider;
using engine::GameObject;

engine::RunStatic<bool> EnterStartStunts::startedstunts{false};

namespace {
// Tests the root's tag, because the collider that enters may belong to a part deep inside the
// vehicle.
bool IsPlayersVehicle(const Collider& other) { return other.transform()->root()->gameObject()->CompareTag("Player"); }

bool InMissionScene() { return ActiveLevelKind() == LevelKind::Mission; }

// The rig authored on a camera-distance volume's object, or else the scene's rig.
engine::CameraRig* RigOn(const engine::Ref<GameObject>& object) {
    // An object without a rig falls through to the scene's rig, which may itself be empty, so
    // callers test the result.
    if (object)
        if (auto* rig = object->GetComponent<engine::CameraRig>()) return rig;
    return engine::CameraRig::Instance.get();
}
}  // namespace

void EnterStartStunts::Start() {
    SSS = GameObject::FindWithTag("Home");
    if (engine::Dashboard::Instance) dashboard = engine::Dashboard::Instance->gameObject();
}

void EnterStartStunts::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    if (InMissionScene() || !IsPlayersVehicle(other)) return;
    // Stays true across scene loads until LevelComplete::ClearLevelStatics resets it.
    startedstunts = true;
    engine::VehicleSettings::autoReset = false;
    if (dashboard) dashboard->SetActive(false);
    if (SSS) SSS->SetActive(false);
    // Parked out of sight, so a later show of the dashboard does not bring it back on screen.
    if (dashboard) dashboard->transform()->SetPosition({2000, 0, 0});
}

void FailCheck::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    // Contacts after the result page has opened do no harm to the outcome: ShowLevelFail refuses
    // them.
    if (IsPlayersVehicle(other) && LevelComplete::obj) LevelComplete::obj->ShowLevelFail();
}

void charFail::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    // Looks at the collider's own object, not its root, so the tag must sit on the object that
    // carries the collider.
    if (!other.gameObject()->CompareTag("MyChar")) return;
    LevelComplete::ClearLevelStatics();
    engine::SceneManager::LoadScene(engine::SceneManager::GetActiveScene().name);
}

void Exitttt::Start() { instance = this; }

void Exitttt::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    if (IsPlayersVehicle(other))
        Invoke(
            "Delay", [this] { Delay(); }, 2);
}

// Sets the follow distance to 6, undoing the 0.8 of Triggerrrrrrr. The rig is looked up now, 2 s
// after the contact, not remembered from it.
void Exitttt::Delay() {
    if (auto* rig = RigOn(Cameee)) rig->TPSDistance = 6;
}

void Triggerrrrrrr::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    if (!IsPlayersVehicle(other)) return;
    if (auto* rig = RigOn(Camee)) rig->TPSDistance = 0.8f;
}

void PlayerCarReverseFall::Start() { scoreValArray = {100, 150, 200}; }

// Ramp pieces are solid and fall-out volumes are triggers, but either kind of contact counts.
void PlayerCarReverseFall::OnTriggerEnter(Collider& other) { Touched(other.gameObject()); }
void PlayerCarReverseFall::OnCollisionEnter(const engine::Collision& collision) { Touched(collision.gameObject.get()); }

void PlayerCarReverseFall::Touched(GameObject* other) {
    if (showReplay::HoldsLevelRules()) return;
    if (!other) return;
    LevelComplete* page = LevelComplete::obj.get();
    // A vehicle still rolling after the run has been paid changes nothing: the double reward
    // pays what the page showed.
    if (!page || page->RewardPaid()) return;
    int& reward = page->earnedStuntCash;
    if (other->CompareTag("Vuze")) {
        // From the default 800, thirty contacts bring the reward to 200, where it stays. A reward
        // of 210 still drops once, to 190.
        if (reward > 200) reward -= 20;
    } else if (other->CompareTag("FallOut")) {
        // Replaces the reward instead of lowering it, with an index from 0 to 2. The drawn 100,
        // 150 or 200 is not above 200, so later ramp contacts leave it alone, while another
        // fall-out contact draws again.
        reward = scoreValArray[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(scoreValArray.size())))];
    }
}

void CheckTrigger::Start() { obj = this; }

void CheckTrigger::OnTriggerEnter(Collider& other) {
    if (showReplay::HoldsLevelRules()) return;
    engine::CameraRig* rig = engine::CameraRig::Instance.get();
    if (!rig) return;
    engine::VehicleController* car = rig->playerCar.get();
    // This zone is known by its object's name, the other one below by its tag, so renaming the
    // object would switch the wheel view off.
    if (other.gameObject()->name() == "CamChange2") {
        rig->ChangeCamera(engine::CameraMode::Wheel);
        if (stopChildRotation::obj && car) stopChildRotation::obj->position = car->transform()->position();
        Invoke(
            "ResetCam", [this] { ResetCam(); }, 2.5f);
    } else if (other.gameObject()->CompareTag("CamChange3")) {
        // The child count is checked first because GetChild(0) needs a child to return.
        if (stopChildRotation::obj && car && car->transform()->childCount() > 0)
            stopChildRotation::obj->rotation = car->transform()->GetChild(0)->rotation();
    }
}

// Fetches the rig again, since it may have gone in the 2.5 s since the contact, and goes to third
// person whatever mode was active before.
void CheckTrigger::ResetCam() {
    if (engine::CameraRig::Instance) engine::CameraRig::Instance->ChangeCamera(engine::CameraMode::ThirdPerson);
}
