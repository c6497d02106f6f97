// The on-foot character: a capsule body walked and turned by the input axes.
#include "platform/character.h"

#include "platform/input.h"
#include "platform/physics.h"
#include "platform/run_static.h"
#include "platform/time.h"

namespace engine {

namespace {
RunStatic<bool> g_pointerLocked{false};
}

bool PointerLock::locked() { return g_pointerLocked.get(); }
void PointerLock::SetLocked(bool locked) { g_pointerLocked = locked; }

void OnFootController::Awake() {
    if (!gameObject()->GetComponent<CapsuleCollider>()) {
        auto* capsule = gameObject()->AddComponent<CapsuleCollider>();
        capsule->height = height;
        capsule->radius = radius;
        capsule->friction = 0;  // slides along walls instead of sticking to them
    }
    if (!gameObject()->GetComponent<Rigidbody>()) {
        auto* body = gameObject()->AddComponent<Rigidbody>();
        body->mass = mass;
        body->freezeRotation = true;
    }
}

void OnFootController::FixedUpdate() {
    Rigidbody* body = gameObject()->GetComponent<Rigidbody>();
    if (!body) return;
    const float walk = Input::GetAxis("Vertical");
    const float turn = Input::GetAxis("Horizontal");
    if (turn != 0) transform()->Rotate({0, turn * turnSpeed * Time::fixedDeltaTime(), 0}, Space::World);
    Vector3 f = transform()->forward();
    f.y = 0;
    f = f.normalized();
    const Vector3 v = body->velocity();
    // Only touch the body when there is something to change, so a character standing still can sleep.
    if (walk != 0 || v.x != 0 || v.z != 0) body->SetVelocity({f.x * walk * walkSpeed, v.y, f.z * walk * walkSpeed});
}

}  // namespace engine
