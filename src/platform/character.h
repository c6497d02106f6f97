#pragma once
// The on-foot character controller and the pointer lock.
//
// The character is an upright capsule body around its object's origin (the middle of the capsule,
// half its height above its feet, where a look ray from the character starts). Every physics step
// (its FixedUpdate) it walks along its forward direction by the "Vertical" axis and turns about the
// vertical by the "Horizontal" axis; walls, vehicles and ramps stop it, and gravity keeps it down.
// While its object is hidden (seated in a vehicle) it neither moves nor collides.
#include "platform/object.h"
#include "platform/ref.h"

namespace engine {

// Whether the pointer is captured for looking around. Starts released with every run.
class PointerLock {
public:
    [[nodiscard]] static bool locked();
    static void SetLocked(bool locked);
};

class OnFootController final : public Component {
public:
    float walkSpeed = 4;    // m/s at full "Vertical"
    float turnSpeed = 120;  // degrees per second at full "Horizontal"
    // Body created at Awake when the object has none: a capsule of this height and radius centred
    // on the origin, and its mass.
    float height = 1.8f;
    float radius = 0.35f;
    float mass = 70;

    // Authored with the scene: the drive button the lock panel shows, and the on-screen walking
    // controls, which the game hides while driving.
    Ref<GameObject> startDriveButton;
    Ref<GameObject> characterControls;

    void Awake() override;        // adds the capsule collider and body when missing
    void FixedUpdate() override;  // walk and turn
};

}  // namespace engine
