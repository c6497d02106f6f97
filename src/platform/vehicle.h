#pragma once
// The vehicle physics controller: a raycast-wheel car on a Rigidbody, driven by the player's
// injected input or by an autopilot, plus the settings shared by every vehicle of a run.
//
// A vehicle is an object with a Rigidbody (its mass is the vehicle's mass), solid colliders for
// its chassis, and this controller. Four wheels are cast as rays from the chassis (no wheel
// colliders), so only the chassis has contacts.
//
// When the runtime calls the game: never directly. The controller reads input in its FixedUpdate
// (every physics step) and acts through the physics step; the readouts (speed, gear, wheels on the
// ground) are refreshed after every step.
#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/run_static.h"

namespace engine {

namespace detail {
struct PhysicsAccess;
}

// Settings of all vehicles, reset to these values when a run starts.
class VehicleSettings {
public:
    static RunStatic<KeyCode> enterExitKey;   // the keyboard key for getting in and out (E)
    static RunStatic<bool> autoReset;         // put overturned vehicles back on their wheels (on)
    static RunStatic<bool> keepEnginesAlive;  // leaving a vehicle leaves its engine running (off)
};

class VehicleController final : public Component {
public:
    // Whether driver input (keys, axes or the autopilot) is accepted. Without it the vehicle only
    // rolls out: no engine, no brake, no steering; its rolling resistance brings it to rest.
    bool canControl = false;
    // Without a running engine throttle does nothing; brakes and steering still work.
    bool engineRunning = false;

    // Tuning: what makes vehicles differ (the mass is the Rigidbody's).
    float engineForce = 9000;       // N at full throttle, shared by the four wheels
    float brakeForce = 14000;       // N at full brake
    float rollingResistance = 900;  // N braking a vehicle that gets neither throttle nor brake
    float maxSpeed = 200;           // km/h; the engine stops pushing above it
    float maxSteerAngle = 32;       // degrees at standstill; less at speed
    float grip = 2.5f;              // tyre friction coefficient
    int gearCount = 5;

    // Wheel layout in the object's local space, read when the vehicle first simulates.
    float wheelRadius = 0.35f;
    float halfTrack = 0.8f;     // x of the right wheels (left ones at -x)
    float frontAxle = 1.3f;     // z of the front wheels
    float rearAxle = -1.3f;     // z of the rear wheels
    float wheelHeight = -0.1f;  // y where the suspension is attached
    float suspensionRestLength = 0.3f;
    float suspensionStiffness = 30;  // per unit of mass
    float suspensionDamping = 5;
    float suspensionCompression = 4;
    float rollInfluence = 0.1f;  // below 1 keeps the vehicle from rolling over in turns

    // The engine's loop; played by the "Engine Sound" player under the child "All Audio Sources"
    // while the engine runs. A placeholder clip is used when none is set.
    std::shared_ptr<AudioClip> engineClip;

    // Readouts.
    [[nodiscard]] float speed() const { return speed_; }                // km/h, along the vehicle's forward axis, >= 0
    [[nodiscard]] float forwardSpeed() const { return forwardSpeed_; }  // m/s, negative when reversing
    [[nodiscard]] int currentGear() const { return gear_; }             // -1 reverse, 0 neutral, 1..gearCount
    [[nodiscard]] float engineRPM() const { return rpm_; }
    // The throttle the driver gave in the last physics step, in [-1, 1] (below 0 reverses); 0 while
    // the engine is off or the driver has no control.
    [[nodiscard]] float throttle() const { return throttle_; }
    [[nodiscard]] int groundedWheels() const { return groundedWheels_; }
    [[nodiscard]] bool isGrounded() const { return groundedWheels_ > 0; }
    [[nodiscard]] bool isOverturned() const;
    [[nodiscard]] GameObject* audioSources() const;  // the child "All Audio Sources"

    // Autopilot: these values replace the player's keys and axes until cleared. They are driver
    // input, so `canControl` applies to them too. throttle in [-1, 1] (below 0 reverses), brake in
    // [0, 1], steer in [-1, 1] (positive turns right).
    void SetAutopilot(float throttle, float brake, float steer, bool handbrake = false);
    void ClearAutopilot();
    [[nodiscard]] bool autopilotActive() const { return autopilot_; }

    // Starts the engine (also the message "StartEngine").
    void StartEngine();

    void Awake() override;  // creates "All Audio Sources" and its players when missing
    void OnEnable() override;
    void OnDisable() override;
    void FixedUpdate() override;  // input to engine, brake and steering; overturn reset
    void Update() override;       // the engine sound follows `engineRunning`

private:
    friend struct detail::PhysicsAccess;
    void* proxy_ = nullptr;
    bool autopilot_ = false;
    float apThrottle_ = 0, apBrake_ = 0, apSteer_ = 0;
    bool apHandbrake_ = false;
    void AfterStep(float forwardSpeed, int groundedWheels);
    void ResetOverturned();
    // Decided in FixedUpdate, applied by the physics step (N, N, radians).
    float engine_ = 0, brake_ = 0, steer_ = 0, throttle_ = 0;
    bool handbrake_ = false;
    // Written after every physics step.
    float speed_ = 0, forwardSpeed_ = 0, rpm_ = 0;
    int gear_ = 0, groundedWheels_ = 0;
    float overturnedFor_ = 0;
    Ref<AudioSource> engineSound_;
};

}  // namespace engine
