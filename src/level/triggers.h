#pragma once
// Behaviours of the level's trigger volumes and of the drivable vehicle's contacts: the stunt
// start line, fail volumes, camera-distance volumes, camera zones and the reward rules.
//
// The player's vehicle is recognised by the tag "Player" on the root of the entering collider's
// hierarchy; the on-foot character by the tag "MyChar" on the colliding object itself.
#include <array>

#include "platform/object.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/run_static.h"

// The stunt start line.
class EnterStartStunts : public engine::Component {
public:
    // The stunt-started flag: raised here, cleared by the result page on every way out of a level.
    static engine::RunStatic<bool> startedstunts;

    engine::Ref<engine::GameObject> SSS;        // the object tagged "Home", found at start
    engine::Ref<engine::GameObject> dashboard;  // the dashboard display, found at start (may be empty)

    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
};

// Fail volume for the vehicle: the fail page.
class FailCheck : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};

// Fail volume for the on-foot character: the level restarts.
class charFail : public engine::Component {
public:
    void OnTriggerEnter(engine::Collider& other) override;
};

// Camera-distance volume: the third-person follow distance becomes 6, 2 s after the entry.
class Exitttt : public engine::Component {
public:
    // The one that started last (the mission briefing calls its Delay()).
    inline static engine::Ref<Exitttt> instance;
    engine::Ref<engine::GameObject> Cameee;  // carries the camera rig

    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
    // Follow distance 6, now.
    void Delay();
};

// Camera-distance volume: the third-person follow distance becomes 0.8 at once.
class Triggerrrrrrr : public engine::Component {
public:
    engine::Ref<engine::GameObject> Camee;  // carries the camera rig
    void OnTriggerEnter(engine::Collider& other) override;
};

// On the drivable vehicle: ramp contacts ("Vuze") and falling off the course ("FallOut") change
// the level's reward.
class PlayerCarReverseFall : public engine::Component {
public:
    std::array<int, 3> scoreValArray{};  // 100, 150, 200 from start

    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnCollisionEnter(const engine::Collision& collision) override;

private:
    void Touched(engine::GameObject* other);
};

// On the drivable vehicle: the camera zones ("CamChange2" by name, "CamChange3" by tag).
class CheckTrigger : public engine::Component {
public:
    inline static engine::Ref<CheckTrigger> obj;

    void Start() override;
    void OnTriggerEnter(engine::Collider& other) override;
    // Back to the third-person camera (2.5 s after a "CamChange2" entry).
    void ResetCam();
};
