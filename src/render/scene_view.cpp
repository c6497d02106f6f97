#include "render/scene_view.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "platform/vehicle.h"
#include "runtime/physics_world.h"
#include "runtime/world.h"

namespace render {
namespace {

using engine::Color;
using engine::Quaternion;
using engine::Vector3;

constexpr float kNear = 0.1f;
constexpr float kFar = 1500.0f;
constexpr float kLabelRange = 60.0f;  // 3D texts farther than this are too small to read
constexpr float kPlateRange = 14.0f;  // a bay's plate is read out from this close
constexpr float kPlateCone = 25.0f;   // degrees off the camera's axis

Color Lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The colour an object shows: its renderer's first material, or `fallback`.
bool MaterialOf(const engine::GameObject& o, DrawItem& item, const Color& fallback) {
    const auto* r = o.GetComponent<engine::Renderer>();
    const std::shared_ptr<engine::Material> m = r && r->enabled() ? r->material() : nullptr;
    if (!m) {
        item.color = fallback;
        return r != nullptr && r->enabled();
    }
    item.color = m->color;
    if (m->mainTexture) {
        item.textured = true;
        item.textureOffset = m->mainTextureOffset;
    }
    return true;
}

Mat4 WorldOf(const engine::Transform& t) { return Mat4::TRS(t.position(), t.rotation(), t.lossyScale()); }

// A collider's shape as a unit shape's placement in the world.
bool AddCollider(const engine::Collider& c, const engine::GameObject& o, SceneView& view) {
    DrawItem item;
    item.name = o.name();
    const engine::Transform& t = *o.transform();
    const Mat4 world = WorldOf(t);
    const Mat4 offset = Mat4::Translate(c.center);
    const bool dressed = MaterialOf(o, item, kPlainSurface);
    if (const auto* box = dynamic_cast<const engine::BoxCollider*>(&c)) {
        item.shape = Shape::Box;
        item.model = world * offset * Mat4::Scale(box->size);
    } else if (const auto* sphere = dynamic_cast<const engine::SphereCollider*>(&c)) {
        item.shape = Shape::Sphere;
        item.model = world * offset * Mat4::Scale(Vector3::one() * sphere->radius);
    } else if (const auto* capsule = dynamic_cast<const engine::CapsuleCollider*>(&c)) {
        item.shape = Shape::Capsule;
        // The unit capsule stands along y; turn it onto the collider's axis.
        Quaternion axis = Quaternion::identity();
        if (capsule->direction == 0) axis = Quaternion::Euler(0, 0, 90);
        else if (capsule->direction == 2) axis = Quaternion::Euler(90, 0, 0);
        const float r = std::max(capsule->radius, 1e-3f);
        item.capsuleStretch = std::max(0.0f, capsule->height / 2 - r) / r;
        item.model = world * offset * Mat4::TRS({}, axis, Vector3::one() * r);
    } else if (const auto* mesh = dynamic_cast<const engine::MeshCollider*>(&c)) {
        if (!mesh->sharedMesh || mesh->sharedMesh->triangles.empty()) return false;
        item.shape = Shape::Mesh;
        item.mesh = mesh->sharedMesh.get();
        item.model = world;
        item.ground = !dressed;
    } else {
        return false;
    }
    view.items.push_back(std::move(item));
    return true;
}

void AddWheels(const engine::VehicleController& v, const engine::GameObject& o, const engine::PhysicsWorld* physics,
               SceneView& view) {
    std::array<engine::WheelPose, 4> wheels{};
    if (!physics || !physics->WheelPoses(v, wheels)) {
        // Not simulated yet: the wheels hang at the suspension's rest length.
        const float xs[4] = {-v.halfTrack, v.halfTrack, -v.halfTrack, v.halfTrack};
        const float zs[4] = {v.frontAxle, v.frontAxle, v.rearAxle, v.rearAxle};
        for (int i = 0; i < 4; ++i)
            wheels[static_cast<std::size_t>(i)] = {
                {xs[i], v.wheelHeight - v.suspensionRestLength, zs[i]}, v.wheelRadius, 0, 0, false};
    }
    const Mat4 world = WorldOf(*o.transform());
    for (const engine::WheelPose& w : wheels) {
        DrawItem item;
        item.shape = Shape::Wheel;
        item.name = o.name() + " Wheel";
        item.color = {0.08f, 0.08f, 0.09f, 1};
        // The unit wheel is a disc about the x axis (the axle): steer about y, roll about x.
        const Quaternion turn = Quaternion::Euler(0, w.steerDeg, 0) * Quaternion::Euler(w.spinDeg, 0, 0);
        item.model = world * Mat4::TRS(w.center, turn, {0.32f, w.radius, w.radius});
        view.items.push_back(std::move(item));
    }
}

bool HasSolidCollider(const engine::GameObject& o) {
    for (const auto* c : o.GetComponents<engine::Collider>())
        if (c->enabled()) return true;
    return false;
}

}  // namespace

SceneView CollectScene(const engine::World& world, float aspect) {
    SceneView view;
    if (const auto sky = engine::RenderSettings::skybox()) {
        // A sky material's colour is the zenith; the horizon is the same sky hazed toward white.
        view.skyTop = sky->color;
        view.skyHorizon = Lerp(sky->color, Color::white(), 0.55f);
    }
    view.ambient = engine::RenderSettings::ambientLight();

    const engine::Camera* camera = engine::Camera::main();
    if (camera) {
        const engine::Transform& t = *camera->transform();
        view.hasCamera = true;
        view.eye = t.position();
        view.view = Mat4::View(view.eye, t.rotation());
        view.projection = Mat4::Perspective(camera->fieldOfView, aspect, kNear, kFar);
    }

    const engine::PhysicsWorld* physics = world.GetSystem<engine::PhysicsWorld>();
    bool sunFound = false;
    const Vector3 forward = camera ? camera->transform()->forward() : Vector3{0, 0, 1};
    float bestFacing = std::cos(kPlateCone * engine::Mathf::Deg2Rad);
    WorldLabel plate;
    for (engine::GameObject* o : world.AllObjects()) {
        if (!o->activeInHierarchy()) continue;
        if (!sunFound)
            if (const auto* light = o->GetComponent<engine::Light>(); light && light->enabled()) {
                sunFound = true;
                view.sunDirection = o->transform()->forward();
                const float k = light->intensity;
                view.sunColor = {light->color.r * k, light->color.g * k, light->color.b * k, 1};
            }
        bool drawn = false;
        for (const auto* c : o->GetComponents<engine::Collider>())
            if (c->enabled() && !c->isTrigger) drawn = AddCollider(*c, *o, view) || drawn;
        // A renderer with no shape of its own: a prop, a unit cube under its transform's scale.
        if (!drawn && !HasSolidCollider(*o))
            if (const auto* r = o->GetComponent<engine::Renderer>(); r && r->enabled() && r->material()) {
                DrawItem item;
                item.name = o->name();
                item.shape = Shape::Box;
                MaterialOf(*o, item, kPlainSurface);
                item.model = WorldOf(*o->transform());
                view.items.push_back(std::move(item));
            }
        if (const auto* v = o->GetComponent<engine::VehicleController>(); v && v->enabled()) AddWheels(*v, *o, physics, view);
        if (view.hasCamera)
            if (const auto* text = o->GetComponent<engine::TextMesh>(); text && text->enabled() && !text->text.empty()) {
                const Vector3 p = o->transform()->position();
                const float d = Vector3::Distance(p, view.eye);
                if (o->name().ends_with(" Plate")) {
                    // A parking bay's name plate: only the one the camera faces is read out.
                    const Vector3 to = p - view.eye;
                    const float facing = d > 1e-3f ? Vector3::Dot(to * (1 / d), forward) : 0;
                    if (d < kPlateRange && facing > bestFacing) {
                        bestFacing = facing;
                        plate = {text->text, p + Vector3{0, 1.2f, 0}, d};
                    }
                } else if (d < kLabelRange) {
                    view.labels.push_back({text->text, p, d});
                }
            }
    }
    if (!plate.text.empty()) view.labels.push_back(plate);
    if (view.sunDirection.magnitude() < 1e-6f) view.sunDirection = {0, -1, 0};
    view.sunDirection = view.sunDirection.normalized();
    return view;
}

}  // namespace render
