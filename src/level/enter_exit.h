#pragma once
// Getting into and out of vehicles, and the end of a stunt run.
//
// EnterExitPlayer sits on the on-foot character: every frame it looks ahead for a vehicle and
// shows the lock panel, and its drive button swaps the parked vehicle for a drivable copy.
// EnterExitCar sits on every vehicle, parked or drivable: it seats and unseats the character,
// switches the camera rig, dashboard, shadow light and in-level buttons, takes control away after
// a crash during a stunt run, and opens the result page when the run is over.
#include <cstdint>
#include <string>

#include "level/world_position_cache.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/render.h"

namespace engine {
class VehicleController;
}

class EnterExitPlayer : public engine::Component {
public:
    enum class PlayerType : int { FPS = 0, TPS = 1 };

    PlayerType playerType = PlayerType::FPS;
    // Handed to the vehicle on entry; the root of the character's own hierarchy when empty at start.
    engine::Ref<engine::GameObject> rootOfPlayer;
    float maxRayDistance = 2;
    float rayHeight = 1;  // extra ray height with TPS
    // The on-foot third-person camera; follows this component's enabled state.
    engine::Ref<engine::GameObject> TPSCamera;
    // Taken at start from the on-foot controller on the same object.
    engine::Ref<engine::GameObject> StartDriveBtn;
    // StartDriveBtn's parent: the lock panel (the lock gate lives on it).
    engine::Ref<engine::GameObject> lockset;
    // The last look ray's result.
    engine::RaycastHit hit;

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // Puts `vvname` into the lock gate and shows or hides the lock panel.
    void CheckStatus(bool stat, const std::string& vvname);
    // The drive button: spawns the drivable copy of the looked-at vehicle and seats the character.
    void StartDrivePress();
    // The lock panel's social buttons; each stores its flag at once when the device is online.
    void ShareFbPressUnlock();
    void ShareTwitterPressUnlock();
    void followInstaPressUnlock();
    void SubYoutubePressUnlock();
    // 1 s after the matching press: hide that button on the gate and show its drive button.
    void OffDelayShare();
    void OffDelayTwitterShare();
    void OffDelayFollowInsta();
    void OffDelaySubYoutube();

    // Addresses the follow and channel buttons open. Settings.
    std::string followInstaUrl;
    std::string subYoutubeUrl;

private:
    // Spawns the drivable copy of `parked` at its pose and sends the enter request.
    engine::GameObject* SpawnDrivable(engine::GameObject* parked);
    bool replayChecked_ = false;
};

class EnterExitCar : public engine::Component {
public:
    // The vehicle whose start ran last: from the first drive on, the driven vehicle.
    inline static engine::Ref<EnterExitCar> obj;

    engine::Ref<engine::VehicleController> carController;
    engine::Ref<engine::GameObject> carCamera;
    engine::Ref<engine::GameObject> player;
    engine::Ref<engine::GameObject> dashboard;
    engine::Ref<engine::Light> ShadowLight;
    engine::Ref<engine::Transform> getOutPosition;
    bool isPlayerIn = false;
    bool opened = false;
    bool temp = false;  // exit refused while set (the first waitTime seconds)
    float waitTime = 1;
    bool alreadyShownLevelComplete = false;
    engine::Vector3 prepos;
    bool stundcompleted = false;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnCollisionEnter(const engine::Collision& collision) override;
    void OnTriggerEnter(engine::Collider& other) override;

    // The enter request ("Act"): a timed entry sequence; ignored while `opened` or `temp` is set.
    // Messages cannot carry objects here, so senders use SendAct below.
    void Act(engine::GameObject* fpsplayer);
    // Delivers the enter request to every EnterExitCar of an active vehicle object; vehicles
    // without one ignore it. Returns whether one took it.
    static bool SendAct(engine::GameObject* vehicle, engine::GameObject* fpsplayer);
    void GetIn();
    void GetOut();
    // The stunt-end rule, every frame.
    void CheckComplete();
    // Opens the result page once.
    void Complete();
    // Mission completion (thief caught).
    void CompleteOnMissions();
    // Hides the dashboard at the end of the current frame.
    void DisableDashboard();

private:
    engine::Coroutine ActSequence(engine::Ref<engine::GameObject> fpsplayer);
    engine::Coroutine DisableDashboardSequence();

    // Where this vehicle stands, read by the stunt-end rule every frame; a parked vehicle does
    // not move, so its position is only worked out again when it or a parent has.
    WorldPositionCache standing_;
};
