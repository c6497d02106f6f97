#include "menus/scenery.h"

#include "platform/log.h"
#include "platform/random.h"
#include "platform/scenes.h"
#include "platform/time.h"
#include "platform/tween.h"
#include "progress/scene_names.h"
#include "services/plugin_manager.h"

namespace {
// Gives every piece of a ramp group the material at `index`. The index is drawn over the group's
// pieces but names a material; a list shorter than the group wraps around instead of reading
// past its end.
void Dress(const std::vector<engine::Ref<engine::GameObject>>& pieces,
           const std::vector<std::shared_ptr<engine::Material>>& materials, int index) {
    if (pieces.empty()) return;
    if (materials.empty()) {
        engine::Debug::LogWarning("MaterialChange: no materials for the ramps");
        return;
    }
    if (static_cast<std::size_t>(index) >= materials.size())
        engine::Debug::LogWarning("MaterialChange: fewer materials than ramp pieces; the draw wraps around");
    const auto& material = materials[static_cast<std::size_t>(index) % materials.size()];
    for (const auto& piece : pieces) {
        if (!piece) continue;
        if (auto* renderer = piece->GetComponent<engine::Renderer>()) renderer->SetMaterial(material);
    }
}

void ShowOneOf(const std::vector<engine::Ref<engine::GameObject>>& objects) {
    if (objects.empty()) return;
    const auto& pick = objects[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(objects.size())))];
    if (pick) pick->SetActive(true);
}
}  // namespace

void MaterialChange::Start() {
    instance = this;
    // Every level, missions included, ends on the result page's interstitial: one is asked for
    // now, so that it is ready when the run ends.
    if (PluginManager::Instance) PluginManager::Instance->RequestInterstitial();
    if (ActiveLevelKind() == LevelKind::Mission) return;
    matCount = engine::Random::Range(0, static_cast<int>(vuzeAll.size()));
    Dress(vuzeAll, matAll, matCount);
    mat2Count = engine::Random::Range(0, static_cast<int>(vuze2All.size()));
    Dress(vuze2All, matAll, mat2Count);
    ShowOneOf(Thems);
}

void MaterialChange::AIStart() {
    if (PoliceCar1) PoliceCar1->SetActive(true);
    if (PoliceCar2) PoliceCar2->SetActive(true);
}

void RandomSelector::Start() {
    for (const auto& pipe : pipes)
        if (pipe) pipe->SetActive(false);
    ShowOneOf(pipes);
    if (Mat && !AllTextures.empty())
        Mat->mainTexture = AllTextures[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(AllTextures.size())))];
}

namespace {
engine::Vector3 AxisVector(RotateObject::RotationAxis axis) {
    switch (axis) {
        case RotateObject::RotationAxis::X: return engine::Vector3::right();
        case RotateObject::RotationAxis::Y: return engine::Vector3::up();
        case RotateObject::RotationAxis::Z: break;
    }
    return engine::Vector3::forward();
}
float& AxisValue(engine::Vector3& v, RotateObject::RotationAxis axis) {
    switch (axis) {
        case RotateObject::RotationAxis::X: return v.x;
        case RotateObject::RotationAxis::Y: return v.y;
        case RotateObject::RotationAxis::Z: break;
    }
    return v.z;
}
}  // namespace

void RotateObject::Start() {
    if (r_type != Typee::Pendulum) return;
    engine::Vector3 euler = transform()->localEulerAngles();
    const float start = AxisValue(euler, axis);
    AxisValue(euler, axis) = start - pendulum_dist;
    transform()->SetLocalEulerAngles(euler);
    engine::TweenArgs args;
    const float target = start + pendulum_dist;
    switch (axis) {
        case RotationAxis::X: args.x = target; break;
        case RotationAxis::Y: args.y = target; break;
        case RotationAxis::Z: args.z = target; break;
    }
    args.time = pendumum_time;
    args.ease = engine::EaseType::easeInOutSine;
    args.loop = engine::LoopType::pingPong;
    args.isLocal = true;
    engine::Tween::RotateTo(gameObject(), args);
}

void RotateObject::Update() {
    // Degrees per frame, as authored: the spin follows the frame rate.
    if (r_type != Typee::Rotation || speed == 0) return;
    // Transform::Rotate(AxisVector(axis) * speed, Space::Self), with the turn's quaternion worked
    // out once per axis and speed instead of every frame: the local rotation times that turn.
    // (Equal non-zero speeds are the same number, so the turn is the very one Rotate would make.)
    if (speed != spinSpeed_ || axis != spinAxis_) {
        spin_ = engine::Quaternion::Euler(AxisVector(axis) * speed);
        spinSpeed_ = speed;
        spinAxis_ = axis;
    }
    engine::Transform* t = transform();
    t->SetLocalRotation(t->localRotation() * spin_);
}

void UVMapping::Start() {
    if (auto* renderer = gameObject()->GetComponent<engine::Renderer>()) material_ = renderer->material();
    if (material_) startOffset_ = material_->mainTextureOffset;
}

void UVMapping::Update() {
    offstVal += engine::Time::deltaTime() * speedOfMapping;
    if (material_) material_->mainTextureOffset = {startOffset_.x, offstVal};
}

void CloudMove::Update() {
    transform()->Translate(engine::Vector3::left() * (Speed * engine::Time::deltaTime()), engine::Space::Self);
}
