#include "render/scene_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "platform/camera_rig.h"
#include "platform/character.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/time.h"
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
// The chase camera's line of sight: to this height above the vehicle's origin, from at least
// this much above it, never nearer than kChaseMinDistance, kChaseMargin short of what blocks it.
constexpr float kChaseLookHeight = 0.8f;
constexpr float kChaseMinRise = 1.6f;
constexpr float kChaseMinDistance = 1.2f;
constexpr float kChaseMargin = 0.35f;
// The chase shot stays at least this far behind the vehicle over the ground and at most this
// high over the line of sight's end, so a rig brought in close (over a ramp) does not look down
// onto the roof and the ground ahead stays in the picture.
constexpr float kChaseMinBack = 4.5f;
constexpr float kChaseMaxRise = 2.4f;
// The wheel cut's low shot: behind and beside the vehicle.
constexpr float kWheelShotBack = 4.5f;
constexpr float kWheelShotSide = 2.5f;
// On foot: the camera behind the right shoulder.
constexpr float kShoulderHeight = 1.55f;
constexpr float kShoulderSide = 1.1f;
constexpr float kShoulderBack = 3.0f;
constexpr float kShoulderLookAhead = 8.0f;
constexpr float kLabelRange = 60.0f;  // 3D texts farther than this are too small to read
constexpr float kPlateRange = 14.0f;  // a bay's plate is read out from this close
constexpr float kPlateCone = 25.0f;   // degrees off the camera's axis

// Blends alpha as well as the colour channels; t is not clamped, so callers keep it within 0 to 1.
Color Lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The colour an object shows: its renderer's first material, or `fallback`.
bool MaterialOf(const engine::GameObject& o, DrawItem& item, const Color& fallback) {
    const auto* r = o.GetComponent<engine::Renderer>();
    const std::shared_ptr<engine::Material> m = r && r->enabled() ? r->material() : nullptr;
    if (!m) {
        item.color = fallback;
        // An enabled renderer without a material still gives true, along with the fallback colour;
        // false means the renderer is absent or switched off.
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

// A vehicle's body: a box in a vehicle paint (the paints are named "<model> Paint").
bool IsVehicleBody(const engine::GameObject& o) {
    const auto* r = o.GetComponent<engine::Renderer>();
    const std::shared_ptr<engine::Material> m = r && r->enabled() ? r->material() : nullptr;
    return m && m->name.ends_with(" Paint");
}

bool HasVehicleController(const engine::GameObject& o) {
    for (const engine::Transform* t = o.transform(); t; t = t->parent())
        if (t->gameObject()->GetComponent<engine::VehicleController>()) return true;
    return false;
}

// A box `box` (unit cube to world) drawn as a vehicle: the lower body in its paint, a cabin of
// dark glass set back on it with a painted roof, bumpers, lights, and, for a parked vehicle
// without a simulation, four wheels at its corners.
void AddVehicleShape(const Mat4& box, const DrawItem& paint, bool wheels, SceneView& view) {
    auto part = [&](const Vector3& centre, const Vector3& size, const Color& color, Shape shape = Shape::Box,
                    Quaternion turn = Quaternion::identity()) {
        DrawItem item = paint;
        item.shape = shape;
        item.color = color;
        item.textured = false;
        item.model = box * Mat4::TRS(centre, turn, size);
        view.items.push_back(std::move(item));
    };
    const Color body = paint.color;
    const Color glass{0.12f, 0.16f, 0.22f, 1};
    const Color dark{0.07f, 0.07f, 0.08f, 1};
    // In the unit box's frame: x across, y up, z along (forward +z), from -0.5 to 0.5.
    part({0, -0.12f, 0}, {1, 0.56f, 1}, body);               // lower body
    part({0, 0.27f, -0.06f}, {0.84f, 0.34f, 0.52f}, glass);  // cabin glass
    part({0, 0.46f, -0.08f}, {0.86f, 0.06f, 0.46f}, body);   // roof
    part({0, 0.27f, -0.06f}, {0.86f, 0.3f, 0.08f}, body);    // pillar between the windows
    part({0, -0.3f, 0.5f}, {0.96f, 0.14f, 0.04f}, dark);     // front bumper
    part({0, -0.3f, -0.5f}, {0.96f, 0.14f, 0.04f}, dark);    // rear bumper
    for (float side : {-0.36f, 0.36f}) {
        part({side, -0.04f, 0.505f}, {0.18f, 0.1f, 0.02f}, {1, 0.95f, 0.75f, 1});       // head lights
        part({side, -0.04f, -0.505f}, {0.18f, 0.1f, 0.02f}, {0.85f, 0.08f, 0.06f, 1});  // tail lights
    }
    if (!wheels) return;
    for (float x : {-0.5f, 0.5f})
        for (float z : {-0.32f, 0.32f}) {
            DrawItem w = paint;
            w.shape = Shape::Wheel;
            w.color = {0.08f, 0.08f, 0.09f, 1};
            w.textured = false;
            w.name = paint.name + " Wheel";
            // The unit wheel (radius 1 about the x axis), round whatever the box's proportions.
            const Vector3 ax{box.at(0, 0), box.at(1, 0), box.at(2, 0)}, ay{box.at(0, 1), box.at(1, 1), box.at(2, 1)},
                az{box.at(0, 2), box.at(1, 2), box.at(2, 2)};
            const float height = ay.magnitude();
            if (height < 1e-4f || ax.magnitude() < 1e-4f || az.magnitude() < 1e-4f) continue;
            const float radius = std::min(0.42f, 0.36f * height);
            const Vector3 centre = box.Point({x * 0.96f, -0.5f + radius / height * 0.55f, z});
            w.model = Mat4::FromAxes(ax.normalized() * 0.26f, ay.normalized() * radius, az.normalized() * radius, centre);
            view.items.push_back(std::move(w));
        }
}

void AddShadow(const Mat4& box, const engine::GameObject& o, SceneView& view);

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
        if (IsVehicleBody(o)) {
            AddVehicleShape(item.model, item, !HasVehicleController(o), view);
            AddShadow(item.model, o, view);
            return true;
        }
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
        if (o.CompareTag("Vuze")) item.pattern = DrawItem::Pattern::Stripes;
    } else {
        return false;
    }
    view.items.push_back(std::move(item));
    return true;
}

void AddWheels(const engine::VehicleController& v, const engine::GameObject& o, const engine::PhysicsWorld* physics,
               SceneView& view) {
    std::array<engine::WheelPose, 4> wheels{};
    // Both sources give poses in the vehicle's own space, so the loop below can place them with
    // the same world matrix.
    if (!physics || !physics->WheelPoses(v, wheels)) {
        // Not simulated yet: the wheels hang at the suspension's rest length.
        const float xs[4] = {-v.halfTrack, v.halfTrack, -v.halfTrack, v.halfTrack};
        // Paired with xs, this gives left front, right front, left rear, right rear. With
        // halfTrack 0.8 and rearAxle -1.2, wheel 2 sits at x -0.8, z -1.2.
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

// The first solid collider between `from` and `to` that is not part of `ignore`'s hierarchy: how
// far along the line it is, or the line's length when nothing is in the way.
float ClearDistance(const Vector3& from, const Vector3& to, const engine::Transform* ignore) {
    Vector3 dir = to - from;
    const float length = dir.magnitude();
    if (length < 1e-4f) return 0;
    dir = dir * (1 / length);
    Vector3 start = from;
    float travelled = 0;
    // A hit on the followed object itself (a wheel, a second body) is stepped past.
    for (int guard = 0; guard < 4; ++guard) {
        engine::RaycastHit hit;
        if (!engine::Physics::Raycast(start, dir, length - travelled, hit)) return length;
        const engine::Transform* hitRoot = hit.transform ? hit.transform->root() : nullptr;
        if (!ignore || hitRoot != ignore) return travelled + hit.distance;
        travelled += hit.distance + 0.05f;
        start = from + dir * travelled;
        if (travelled >= length) return length;
    }
    return length;
}

// The start line's gate: a chequered strip across the course where its trigger stands.
void AddStartLine(const engine::BoxCollider& gate, const engine::GameObject& o, SceneView& view) {
    DrawItem item;
    item.name = o.name() + " Strip";
    item.shape = Shape::Box;
    item.color = {0.95f, 0.95f, 0.95f, 1};
    item.pattern = DrawItem::Pattern::Checker;
    const Vector3 bottom = gate.center - Vector3{0, gate.size.y / 2, 0};
    item.model = WorldOf(*o.transform()) * Mat4::Translate(bottom + Vector3{0, 0.02f, 0}) *
                 Mat4::Scale({gate.size.x, 0.04f, std::max(1.5f, std::min(gate.size.z, 3.0f))});
    view.items.push_back(std::move(item));
}

// A soft dark patch on the ground under a vehicle: where a ray down from its middle meets
// something solid other than the vehicle itself.
void AddShadow(const Mat4& box, const engine::GameObject& o, SceneView& view) {
    const Vector3 middle = box.Point({0, 0, 0});
    const Vector3 ax{box.at(0, 0), box.at(1, 0), box.at(2, 0)}, az{box.at(0, 2), box.at(1, 2), box.at(2, 2)};
    engine::Transform* own = const_cast<engine::GameObject&>(o).transform()->root();
    engine::RaycastHit hit;
    Vector3 start = middle;
    for (int guard = 0; guard < 4; ++guard) {
        if (!engine::Physics::Raycast(start, Vector3::down(), 30, hit)) return;
        if (!hit.transform || hit.transform->root() != own) break;
        start = hit.point + Vector3::down() * 0.05f;
    }
    if (hit.distance > 25) return;
    Vector3 flatX{ax.x, 0, ax.z}, flatZ{az.x, 0, az.z};
    if (flatX.sqrMagnitude() < 1e-6f || flatZ.sqrMagnitude() < 1e-6f) return;
    DrawItem item;
    item.name = o.name() + " Shadow";
    item.shape = Shape::Sphere;
    item.blobShadow = true;
    const float fade = std::clamp(1 - hit.distance / 12, 0.2f, 1.0f);  // fainter the higher it flies
    item.color = {0, 0, 0, 0.42f * fade};
    item.model = Mat4::FromAxes(flatX * 0.62f, Vector3{0, 0.01f, 0}, flatZ * 0.6f, hit.point + Vector3{0, 0.04f, 0});
    view.items.push_back(std::move(item));
}

// The chase shot's height follows the vehicle's with a lag, so that a bump or a hard landing
// does not jolt the picture; the lag is short and bounded, so the vehicle stays in view. Kept per
// rig between the frames of one run: a new rig, a scene load or a pause of more than a moment
// starts afresh, and a frame drawn twice (the same game time) moves nothing.
constexpr float kChaseHeightLag = 0.15f;   // seconds to close most (63 %) of a change in height
constexpr float kChaseHeightSlack = 0.9f;  // metres the damped height may trail the wanted one
struct DampedHeight {
    const engine::CameraRig* rig = nullptr;
    double at = -1;
    float height = 0;
};
DampedHeight& LastChaseHeight() {
    static DampedHeight last;
    return last;
}
// Where the lagging height cannot be used (the line to the vehicle is blocked there), it starts
// again from the height drawn.
void ResetChaseHeight(float height) { LastChaseHeight().height = height; }
float DampedChaseHeight(const engine::CameraRig& rig, float wanted, float targetY) {
    DampedHeight& last = LastChaseHeight();
    const double now = engine::Time::time();
    const double dt = now - last.at;
    if (last.rig != &rig || dt < 0 || dt > 0.5) {
        last = {&rig, now, wanted};
        return wanted;
    }
    if (dt > 0) {
        const float k = 1 - std::exp(-static_cast<float>(dt) / kChaseHeightLag);
        last.height += (wanted - last.height) * k;
        last.at = now;
    }
    last.height = std::clamp(last.height, std::max(wanted - kChaseHeightSlack, targetY + 0.4f), wanted + kChaseHeightSlack);
    return last.height;
}

// Counts any enabled collider, triggers included, so a trigger volume that has a renderer is not
// drawn as a cube.
bool HasSolidCollider(const engine::GameObject& o) {
    for (const auto* c : o.GetComponents<engine::Collider>())
        if (c->enabled()) return true;
    return false;
}

// A bay's plate is named after the vehicle parked in the bay: "<id> Plate" beside "<id>".
constexpr std::string_view kPlateSuffix = " Plate";

// The vehicle a bay's plate names, when it still stands in its bay.
const engine::GameObject* BayVehicle(const engine::GameObject& plate) {
    const std::string_view name = plate.name();
    const std::string_view id = name.substr(0, name.size() - kPlateSuffix.size());
    const engine::Transform* bay = plate.transform()->parent();
    if (!bay) return nullptr;
    for (const engine::Transform* t : bay->children())
        if (t->gameObject()->name() == id && t->gameObject()->activeInHierarchy()) return t->gameObject();
    return nullptr;
}

// Where a plate's name is shown: over the roof of the vehicle it names, or, with the bay empty,
// over the plate.
Vector3 PlateLabelPlace(const engine::GameObject& plate, const engine::GameObject* vehicle) {
    if (!vehicle) return plate.transform()->position() + Vector3{0, 2.4f, 0};
    float top = 1.5f;
    if (const auto* box = vehicle->GetComponent<engine::BoxCollider>()) top = box->center.y + box->size.y / 2;
    return vehicle->transform()->position() + Vector3{0, top + 0.9f, 0};
}

// The one bay plate read out: the faced vehicle's when the game names one (its gate shows that
// vehicle's drive button or price), else the bay whose vehicle is nearest the middle of the view.
// Either way the name floats over the vehicle it names.
std::optional<WorldLabel> BayPlateLabel(const std::vector<const engine::GameObject*>& plates, const Vector3& eye,
                                        const Vector3& forward, const std::string& facedVehicle) {
    float bestFacing = std::cos(kPlateCone * engine::Mathf::Deg2Rad);
    std::optional<WorldLabel> best;
    for (const engine::GameObject* plate : plates) {
        const engine::GameObject* vehicle = BayVehicle(*plate);
        const std::string& text = plate->GetComponent<engine::TextMesh>()->text;
        const Vector3 at = PlateLabelPlace(*plate, vehicle);
        const float d = Vector3::Distance(at, eye);
        if (!facedVehicle.empty()) {
            if (vehicle && vehicle->name() == facedVehicle) return WorldLabel{text, at, d};
            continue;
        }
        // The bay's middle: its vehicle, or the plate of an empty bay.
        const Vector3 to = (vehicle ? vehicle->transform()->position() : plate->transform()->position()) - eye;
        const float reach = to.magnitude();
        const float facing = reach > 1e-3f ? Vector3::Dot(to * (1 / reach), forward) : 0;
        if (reach < kPlateRange && facing > bestFacing) {
            bestFacing = facing;
            best = WorldLabel{text, at, d};
        }
    }
    return best;
}

}  // namespace

ViewPose DrawnView(const engine::Camera& camera) {
    const engine::Transform& t = *camera.transform();
    ViewPose pose{t.position(), t.rotation(), false};
    const engine::CameraRig* rig = engine::CameraRig::Instance.get();
    const engine::VehicleController* car = rig ? rig->playerCar.get() : nullptr;
    const bool chase =
        rig && (rig->cameraMode == engine::CameraMode::ThirdPerson || rig->cameraMode == engine::CameraMode::Wheel);
    if (chase && car && rig->isActiveAndEnabled() && rig->gameObject() == camera.gameObject() &&
        car->gameObject()->activeInHierarchy()) {
        // The chase camera: at the rig's place, but never below the vehicle's roof line, pulled in
        // towards the vehicle where something solid stands between them, and looking at it. The
        // wheel camera's cut becomes a low shot from beside the rear wheel, looking at the vehicle
        // (from the wheel itself a jump shows only the ramp ahead).
        const engine::Transform& body = *car->transform();
        const Vector3 target = body.position() + Vector3::up() * kChaseLookHeight;
        Vector3 wanted = pose.eye;
        // The heading over the ground, not the body's pitch: nose up off a kicker or down onto
        // the landing, the shot stays behind the vehicle.
        Vector3 ahead = body.forward();
        ahead.y = 0;
        ahead = ahead.sqrMagnitude() > 1e-6f ? ahead.normalized() : Vector3::forward();
        if (rig->cameraMode == engine::CameraMode::Wheel) {
            const Vector3 side = Vector3::Cross(Vector3::up(), ahead).normalized();
            wanted = body.position() - ahead * kWheelShotBack - side * kWheelShotSide;
        } else {
            const Vector3 offset = wanted - body.position();
            const float back = -Vector3::Dot(Vector3{offset.x, 0, offset.z}, ahead);
            if (back < kChaseMinBack) {
                const Vector3 across = Vector3{offset.x, 0, offset.z} + ahead * back;
                wanted = body.position() + across - ahead * kChaseMinBack + Vector3::up() * offset.y;
            }
        }
        wanted.y = std::clamp(wanted.y, target.y + kChaseMinRise, target.y + kChaseMaxRise);
        // Where the line is blocked (a gate's banner overhead), a lower line may be clear; only
        // when none is does the camera come in along the highest.
        engine::Transform* own = const_cast<engine::Transform&>(body).root();
        const float rises[] = {wanted.y - target.y, 0.9f, 0.4f};
        Vector3 chosen = wanted;
        float distance = -1;
        for (float rise : rises) {
            const Vector3 candidate{wanted.x, target.y + rise, wanted.z};
            const float reach = Vector3::Distance(target, candidate);
            if (ClearDistance(target, candidate, own) >= reach) {
                chosen = candidate;
                distance = reach;
                break;
            }
        }
        if (distance < 0) {
            const float clear = ClearDistance(target, wanted, own);
            distance = std::max(kChaseMinDistance, clear - kChaseMargin);
        }
        pose.eye = target + (chosen - target).normalized() * distance;
        // The height follows with a lag where the line to the vehicle stays clear at it.
        Vector3 damped = pose.eye;
        damped.y = DampedChaseHeight(*rig, pose.eye.y, target.y);
        if (damped.y != pose.eye.y && ClearDistance(target, damped, own) >= Vector3::Distance(target, damped)) pose.eye = damped;
        else ResetChaseHeight(pose.eye.y);
        pose.rotation = Quaternion::LookRotation((target - pose.eye).normalized(), Vector3::up());
        pose.adjusted = true;
        return pose;
    }
    const engine::Transform* holder = t.parent();
    if (holder && holder->gameObject()->GetComponent<engine::OnFootController>()) {
        // On foot: over the character's right shoulder, looking where it faces.
        Vector3 ahead = holder->forward();
        ahead.y = 0;
        ahead = ahead.sqrMagnitude() > 1e-6f ? ahead.normalized() : Vector3::forward();
        const Vector3 right = Vector3::Cross(Vector3::up(), ahead).normalized();
        const Vector3 head = holder->position() + Vector3::up() * kShoulderHeight;
        const Vector3 wanted = head + right * kShoulderSide - ahead * kShoulderBack;
        const float reach = Vector3::Distance(head, wanted);
        const float clear = ClearDistance(head, wanted, const_cast<engine::Transform*>(holder)->root());
        const float distance = clear >= reach ? reach : std::max(0.3f, clear - kChaseMargin);
        pose.eye = head + (wanted - head).normalized() * distance;
        const Vector3 look = head + ahead * kShoulderLookAhead - Vector3::up() * 0.4f;
        pose.rotation = Quaternion::LookRotation((look - pose.eye).normalized(), Vector3::up());
        pose.adjusted = true;
    }
    return pose;
}

bool InsideSolid(const SceneView& view, const Vector3& p) {
    for (const DrawItem& item : view.items) {
        if (item.shape == Shape::Wheel) continue;
        const Vector3 local = item.model.AffineInverse().Point(p);
        switch (item.shape) {
            case Shape::Box:
                if (std::fabs(local.x) < 0.5f && std::fabs(local.y) < 0.5f && std::fabs(local.z) < 0.5f) return true;
                break;
            case Shape::Sphere:
                if (local.magnitude() < 1) return true;
                break;
            case Shape::Capsule: {
                const float y = std::max(0.0f, std::fabs(local.y) - item.capsuleStretch);
                if (local.x * local.x + y * y + local.z * local.z < 1) return true;
                break;
            }
            case Shape::Mesh: {
                // Authored solids are convex (wedges, blocks): inside when behind every face.
                // A flat mesh (the ground) has no inside.
                if (!item.mesh || item.mesh->triangles.size() < 12) break;
                bool inside = true;
                const auto& v = item.mesh->vertices;
                const auto& tri = item.mesh->triangles;
                Vector3 centre;
                for (const Vector3& q : v) centre = centre + q;
                centre = centre * (1.0f / static_cast<float>(v.size()));
                for (std::size_t i = 0; i + 2 < tri.size() && inside; i += 3) {
                    const Vector3 a = v[static_cast<std::size_t>(tri[i])], b = v[static_cast<std::size_t>(tri[i + 1])],
                                  c = v[static_cast<std::size_t>(tri[i + 2])];
                    Vector3 n = Vector3::Cross(b - a, c - a);
                    if (n.sqrMagnitude() < 1e-10f) continue;
                    if (Vector3::Dot(n, centre - a) > 0) n = n * -1;  // outward
                    if (Vector3::Dot(n, local - a) > 0) inside = false;
                }
                if (inside) return true;
                break;
            }
            default: break;
        }
    }
    return false;
}

SceneView CollectScene(const engine::World& world, float aspect, const std::string& facedVehicle) {
    SceneView view;
    if (const auto sky = engine::RenderSettings::skybox()) {
        // A sky material's colour is the zenith; the horizon is the same sky hazed toward white.
        view.skyTop = sky->color;
        view.skyHorizon = Lerp(sky->color, Color::white(), 0.55f);
    }
    view.ambient = engine::RenderSettings::ambientLight();

    const engine::Camera* camera = engine::Camera::main();
    Vector3 viewForward{0, 0, 1};  // where the drawn view looks
    if (camera) {
        const ViewPose pose = DrawnView(*camera);
        view.hasCamera = true;
        view.eye = pose.eye;
        viewForward = pose.rotation * Vector3::forward();
        view.view = Mat4::View(view.eye, pose.rotation);
        view.projection = Mat4::Perspective(camera->fieldOfView, aspect, kNear, kFar);
    }

    const engine::PhysicsWorld* physics = world.GetSystem<engine::PhysicsWorld>();
    bool sunFound = false;
    // Bay plates are read out after the walk, one at most (see BayPlateLabel).
    std::vector<const engine::GameObject*> plates;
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
        for (const auto* c : o->GetComponents<engine::Collider>()) {
            if (c->enabled() && !c->isTrigger) drawn = AddCollider(*c, *o, view) || drawn;
            if (const auto* gate = dynamic_cast<const engine::BoxCollider*>(c); gate && c->isTrigger && o->name() == "StartLine")
                AddStartLine(*gate, *o, view);
        }
        // A renderer with no shape of its own: a prop, a unit cube under its transform's scale.
        if (!drawn && !HasSolidCollider(*o))
            if (const auto* r = o->GetComponent<engine::Renderer>(); r && r->enabled() && r->material()) {
                DrawItem item;
                item.name = o->name();
                item.shape = Shape::Box;
                MaterialOf(*o, item, kPlainSurface);
                item.model = WorldOf(*o->transform());
                if (IsVehicleBody(*o)) AddVehicleShape(item.model, item, !HasVehicleController(*o), view);
                else view.items.push_back(std::move(item));
            }
        if (const auto* v = o->GetComponent<engine::VehicleController>(); v && v->enabled()) AddWheels(*v, *o, physics, view);
        if (view.hasCamera)
            if (const auto* text = o->GetComponent<engine::TextMesh>(); text && text->enabled() && !text->text.empty()) {
                const Vector3 p = o->transform()->position();
                const float d = Vector3::Distance(p, view.eye);
                if (o->name().ends_with(kPlateSuffix)) plates.push_back(o);
                else if (d < kLabelRange) view.labels.push_back({text->text, p, d});
            }
    }
    if (view.hasCamera)
        if (auto plate = BayPlateLabel(plates, view.eye, viewForward, facedVehicle)) view.labels.push_back(std::move(*plate));
    if (view.sunDirection.magnitude() < 1e-6f) view.sunDirection = {0, -1, 0};
    view.sunDirection = view.sunDirection.normalized();
    return view;
}

}  // namespace render
