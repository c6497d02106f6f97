/*
 * Each LateUpdate resolves the chosen id to a look, redresses the body only when that id changes,
 * then advances the angle and places the plinth afresh from the camera's pose.
 */
#include "menus/turntable.h"

#include <algorithm>
#include <cmath>

#include "platform/time.h"
#include "progress/game_manager.h"

using engine::Quaternion;
using engine::Vector3;

void Turntable::Start() {
    angle_ = 200;  // the first view: a front three-quarter
    LateUpdate();
}

void Turntable::LateUpdate() {
    if (looks.empty()) return;
    const std::string& chosen = GameManager::SelectedVehicle.get();
    const auto it = std::find_if(looks.begin(), looks.end(), [&chosen](const Look& l) { return l.id == chosen; });
    // An empty or unknown id falls back to the first look, hence the empty check above.
    const Look& look = it != looks.end() ? *it : looks.front();
    if (look.id != shown_) Show(look);
    // Wrapping keeps the float small and precise: 350 plus 12 degrees becomes 2.
    angle_ = std::fmod(angle_ + degreesPerSecond * engine::Time::deltaTime(), 360.0f);
    Place();
}

void Turntable::Show(const Look& look) {
    shown_ = look.id;
    if (!body) return;
    if (auto* r = body->GetComponent<engine::Renderer>()) r->SetMaterial(look.paint);
    body->transform()->SetLocalScale(look.size);
    // Standing on its wheels on the plinth (the wheels reach a little below the chassis box).
    const float wheel = std::min(0.42f, 0.36f * look.size.y);
    // A height of 1 gives wheel 0.36 and a centre at 0.5 + 0.162 = 0.662.
    body->transform()->SetLocalPosition({0, look.size.y / 2 + wheel * 0.45f, 0});
}

void Turntable::Place() {
    if (!viewer) return;
    const engine::Transform& eye = *viewer->transform();
    Vector3 ahead = eye.forward();
    ahead.y = 0;
    // A camera looking straight up or down leaves almost no level heading to normalise.
    ahead = ahead.sqrMagnitude() > 1e-6f ? ahead.normalized() : Vector3::forward();
    transform()->SetPositionAndRotation(eye.position() + ahead * distance + Vector3::down() * drop,
                                        Quaternion::Euler(0, angle_, 0));
}
