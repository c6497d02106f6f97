// The vehicle controller's driver side: input to engine, brake and steering; readouts; sound.
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/time.h"
#include "platform/vehicle.h"
#include "runtime/physics_world.h"

namespace engine {

// Each FixedUpdate turns pedal input or stored autopilot values into an engine force, a brake
// force and a steering angle in radians. AfterStep takes the resulting forward speed and derives
// speed, gear and rpm from it. The next FixedUpdate reads those speeds back, so its choices rest
// on the last reported motion. Update carries rpm_ into the pitch of the engine sound that Awake
// found or made.
RunStatic<KeyCode> VehicleSettings::enterExitKey{KeyCode::E};
RunStatic<bool> VehicleSettings::autoReset{true};
RunStatic<bool> VehicleSettings::keepEnginesAlive{false};

namespace {
constexpr float kIdleRpm = 900, kMaxRpm = 7000;
constexpr float kReverseShare = 0.5f;  // reverse pushes with half the engine
constexpr float kMaxReverseKmh = 30;
constexpr float kOverturnedUp = 0.3f;  // the roof side is this close to level or lower
constexpr float kResetAfter = 3;       // seconds overturned and nearly still
constexpr float kResetBelowKmh = 5;
}  // namespace

// Children are looked up by name first, so a prepared hierarchy is reused. An AudioSource already
// there keeps its own clip and loop setting; only a newly added one is configured.
void VehicleController::Awake() {
    Transform* group = transform()->Find("All Audio Sources");
    GameObject* sounds = group ? group->gameObject() : GameObject::Create("All Audio Sources", transform());
    Transform* engineObject = sounds->transform()->Find("Engine Sound");
    GameObject* e = engineObject ? engineObject->gameObject() : GameObject::Create("Engine Sound", sounds->transform());
    AudioSource* source = e->GetComponent<AudioSource>();
    if (!source) {
        source = e->AddComponent<AudioSource>();
        source->loop = true;
        source->clip = engineClip ? engineClip : std::make_shared<AudioClip>("Engine", 1.0f);
    }
    engineSound_ = source;
    OnMessage("StartEngine", [this] { StartEngine(); });
}

void VehicleController::OnEnable() {
    if (PhysicsWorld* p = PhysicsWorld::Get()) p->Add(*this);
}

void VehicleController::OnDisable() { PhysicsWorld::Remove(*this); }

GameObject* VehicleController::audioSources() const {
    Transform* t = transform()->Find("All Audio Sources");
    return t ? t->gameObject() : nullptr;
}

bool VehicleController::isOverturned() const { return transform()->up().y < kOverturnedUp; }

// The values hold until replaced or cleared. Negative throttle goes straight to reverse drive,
// without the pedal's brake-first step, and canControl still gates everything.
void VehicleController::SetAutopilot(float throttle, float brake, float steer, bool handbrake) {
    autopilot_ = true;
    apThrottle_ = Mathf::Clamp(throttle, -1.0f, 1.0f);
    apBrake_ = Mathf::Clamp01(brake);
    apSteer_ = Mathf::Clamp(steer, -1.0f, 1.0f);
    apHandbrake_ = handbrake;
}

void VehicleController::ClearAutopilot() {
    autopilot_ = false;
    apThrottle_ = apBrake_ = apSteer_ = 0;
    apHandbrake_ = false;
}

// The flag is set even when the source cannot play yet; Update starts the sound once it can.
void VehicleController::StartEngine() {
    engineRunning = true;
    if (AudioSource* s = engineSound_.get(); s && s->isActiveAndEnabled() && !s->isPlaying()) s->Play();
}

void VehicleController::FixedUpdate() {
    float throttle = 0, brake = 0, steer = 0;
    bool handbrake = false;
    if (canControl) {
        if (autopilot_) {
            throttle = apThrottle_;
            brake = apBrake_;
            steer = apSteer_;
            handbrake = apHandbrake_;
        } else {
            // One pedal axis: pushing against the direction of travel brakes first, then reverses.
            const float pedal = Input::GetAxis("Vertical");
            if (pedal > 0) {
                // Speeds here are in metres per second. Within 0.3 of standstill the pedal drives
                // at once, so slight rolling does not count as travel to be braked.
                if (forwardSpeed_ < -0.3f) brake = pedal;
                else throttle = pedal;
            } else if (pedal < 0) {
                if (forwardSpeed_ > 0.3f) brake = -pedal;
                else throttle = pedal;
            }
            steer = Input::GetAxis("Horizontal");
            handbrake = Input::GetKey(KeyCode::Space);
        }
    }
    float engine = 0;
    if (engineRunning && throttle > 0 && speed_ < maxSpeed) engine = throttle * engineForce;
    // The reverse limit applies only when not rolling forward; otherwise a fast vehicle under
    // negative autopilot throttle would get no reverse push.
    if (engineRunning && throttle < 0 && (forwardSpeed_ > 0 || speed_ < kMaxReverseKmh))
        engine = throttle * engineForce * kReverseShare;
    engine_ = engine;
    throttle_ = engineRunning ? throttle : 0;
    // Rolling resistance also applies when the engine force was cut at a speed limit, not just
    // with the pedal released.
    brake_ = brake > 0 ? brake * brakeForce : (engine == 0 ? rollingResistance : 0);
    // Less lock at speed keeps fast vehicles from spinning out.
    const float steerScale = 1 - 0.6f * Mathf::Clamp01(maxSpeed > 0 ? speed_ / maxSpeed : 0);
    // At half of maxSpeed the scale is 0.7, so a 30 degree lock becomes 21; from maxSpeed up it
    // stays at 0.4.
    steer_ = steer * maxSteerAngle * steerScale * Mathf::Deg2Rad;
    handbrake_ = handbrake;

    if (VehicleSettings::autoReset.get() && isOverturned() && speed_ < kResetBelowKmh) {
        overturnedFor_ += Time::fixedDeltaTime();
        if (overturnedFor_ >= kResetAfter) ResetOverturned();
    } else {
        // The time must be unbroken: one step upright or moving faster starts the count again.
        overturnedFor_ = 0;
    }
}

void VehicleController::ResetOverturned() {
    overturnedFor_ = 0;
    Vector3 f = transform()->forward();
    Vector3 flat{f.x, 0, f.z};
    if (flat.sqrMagnitude() < 1e-4f) {  // nose straight up or down: take the roof's heading
        Vector3 u = transform()->up();
        flat = {u.x, 0, u.z};
    }
    const float yaw = flat.sqrMagnitude() < 1e-8f ? 0 : std::atan2(flat.x, flat.z) * Mathf::Rad2Deg;
    transform()->SetPositionAndRotation(transform()->position() + Vector3{0, 1, 0}, Quaternion::Euler(0, yaw, 0));
    if (auto* rb = gameObject()->GetComponent<Rigidbody>()) {
        // Otherwise the old motion would carry on in the new pose.
        rb->SetVelocity(Vector3::zero());
        rb->SetAngularVelocity(Vector3::zero());
    }
}

void VehicleController::AfterStep(float forwardSpeed, int groundedWheels) {
    forwardSpeed_ = forwardSpeed;
    speed_ = std::abs(forwardSpeed) * 3.6f;
    groundedWheels_ = groundedWheels;
    const int gears = std::max(1, gearCount);
    // With maxSpeed 200 and 5 gears each spans 40 km/h: 90 km/h gives gear 3, a quarter through
    // it, so 2425 rpm.
    const float span = (maxSpeed > 0 ? maxSpeed : 200) / static_cast<float>(gears);
    if (forwardSpeed < -0.3f) gear_ = -1;
    else if (speed_ < 1 && engine_ == 0) gear_ = 0;
    else gear_ = 1 + std::min(gears - 1, static_cast<int>(speed_ / span));
    if (!engineRunning) {
        rpm_ = 0;
    } else {
        const float inGear = gear_ > 0 ? (speed_ - span * static_cast<float>(gear_ - 1)) / span : speed_ / span;
        rpm_ = kIdleRpm + Mathf::Clamp01(inGear) * (kMaxRpm - kIdleRpm);
    }
}

void VehicleController::Update() {
    AudioSource* s = engineSound_.get();
    if (!s) return;
    if (engineRunning) {
        if (s->isActiveAndEnabled() && !s->isPlaying()) s->Play();
        s->pitch = 0.8f + rpm_ / kMaxRpm;
    } else if (s->isPlaying()) {
        s->Stop();
    }
}

}  // namespace engine
