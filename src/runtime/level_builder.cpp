// Level pieces: static meshes and boxes, triggers, crates, vehicles and the character.
#include "platform/level_builder.h"

#include <algorithm>
#include <cmath>

#include "platform/character.h"
#include "platform/vehicle.h"

namespace engine {

namespace {
constexpr float kGroundTile = 50;  // long thin triangles make poor contacts; keep them square-ish

GameObject* Placed(std::string name, const Vector3& at, float yawDeg) {
    GameObject* g = GameObject::Create(std::move(name));
    g->transform()->SetPositionAndRotation(at, Quaternion::Euler(0, yawDeg, 0));
    return g;
}
}  // namespace

// Builds a flat grid at y = 0, centred on the origin, each side cut into equal tiles of at most
// kGroundTile. A side of 120 gives ceil(2.4) = 3 tiles of 40, so its vertices lie at -60, -20, 20
// and 60.
std::shared_ptr<Mesh> LevelBuilder::GroundMesh(float sizeX, float sizeZ) {
    auto mesh = std::make_shared<Mesh>();
    // At least one tile, so a size of zero does not lead to a division by zero in the vertex
    // positions.
    const int nx = std::max(1, static_cast<int>(std::ceil(sizeX / kGroundTile)));
    const int nz = std::max(1, static_cast<int>(std::ceil(sizeZ / kGroundTile)));
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i)
            mesh->vertices.push_back({-sizeX / 2 + sizeX * static_cast<float>(i) / static_cast<float>(nx), 0,
                                      -sizeZ / 2 + sizeZ * static_cast<float>(j) / static_cast<float>(nz)});
    // Vertices are stored row by row along x, nx + 1 to a row: with nx = 3, at(1, 2) is 2 * 4 + 1
    // = 9.
    auto at = [nx](int i, int j) { return j * (nx + 1) + i; };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            mesh->triangles.insert(mesh->triangles.end(), {a, c, b, b, c, d});  // facing up
        }
    return mesh;
}

// The origin is the middle of the low edge and the slope climbs along +z, so Ramp places and turns
// the mesh by that edge. The corner order of each triangle makes its normal point out of the ramp;
// swapping two corners would turn that face inward. There is no face underneath.
std::shared_ptr<Mesh> LevelBuilder::RampMesh(float width, float length, float height) {
    auto mesh = std::make_shared<Mesh>();
    const float w = width / 2;
    mesh->vertices = {
        {-w, 0, 0},           {w, 0, 0},            // 0 1: the low edge
        {-w, height, length}, {w, height, length},  // 2 3: the top edge
        {-w, 0, length},      {w, 0, length},       // 4 5: the foot of the drop
    };
    mesh->triangles = {
        0, 2, 1, 1, 2, 3,  // slope
        4, 5, 3, 4, 3, 2,  // the drop at the far end
        0, 4, 2,           // left side
        1, 3, 5,           // right side
    };
    return mesh;
}

// The mesh has no height of its own, so center.y is the height of the surface.
GameObject* LevelBuilder::Ground(std::string name, const Vector3& center, float sizeX, float sizeZ) {
    GameObject* g = Placed(std::move(name), center, 0);
    g->AddComponent<MeshCollider>()->sharedMesh = GroundMesh(sizeX, sizeZ);
    return g;
}

GameObject* LevelBuilder::Ramp(std::string name, const Vector3& start, float yawDeg, float width, float length, float height) {
    GameObject* g = Placed(std::move(name), start, yawDeg);
    g->AddComponent<MeshCollider>()->sharedMesh = RampMesh(width, length, height);
    return g;
}

GameObject* LevelBuilder::Wall(std::string name, const Vector3& center, const Vector3& size, float yawDeg) {
    GameObject* g = Placed(std::move(name), center, yawDeg);
    g->AddComponent<BoxCollider>()->size = size;
    return g;
}

GameObject* LevelBuilder::TriggerBox(std::string name, const Vector3& center, const Vector3& size, float yawDeg) {
    GameObject* g = Placed(std::move(name), center, yawDeg);
    auto* box = g->AddComponent<BoxCollider>();
    box->size = size;
    box->isTrigger = true;
    return g;
}

// Unlike a wall it gets a Rigidbody, which is what lets physics move it.
GameObject* LevelBuilder::Crate(std::string name, const Vector3& center, const Vector3& size, float mass) {
    GameObject* g = Placed(std::move(name), center, 0);
    g->AddComponent<BoxCollider>()->size = size;
    g->AddComponent<Rigidbody>()->mass = mass;
    return g;
}

// From a height of 1.1 up, the underside ends 0.3 below the vehicle's origin: a chassis 1.4 high
// has its centre at 0.4 and its underside at 0.4 - 0.7 = -0.3. For lower ones the centre stays at
// 0.25.
float LevelBuilder::ChassisCenterHeight(const Vector3& chassisSize) { return std::max(0.25f, chassisSize.y / 2 - 0.3f); }

// Body and controller go on the root and the box on a child, so the box can be raised without
// shifting the root's origin.
void LevelBuilder::BuildVehicle(GameObject& root, const VehicleParams& params) {
    auto* body = root.AddComponent<Rigidbody>();
    body->mass = params.mass;
    body->angularDrag = 0.1f;
    body->centerOfMass = {0, -0.25f, 0};  // low, so it lands on its wheels more often than not
    body->interpolate = true;             // moves in every frame, also between physics steps
    GameObject* chassis = GameObject::Create("Chassis", root.transform());
    chassis->transform()->SetLocalPosition({0, ChassisCenterHeight(params.chassisSize), 0});
    auto* box = chassis->AddComponent<BoxCollider>();
    box->size = params.chassisSize;
    box->friction = 0.4f;
    auto* controller = root.AddComponent<VehicleController>();
    controller->engineForce = params.engineForce;
    controller->maxSpeed = params.maxSpeed;
    controller->grip = params.grip;
    // The wheels sit 0.1 inside the chassis sides: a width of 1.8 gives 0.8. The lower bound keeps
    // left and right wheels apart on a chassis narrower than 0.8.
    controller->halfTrack = std::max(0.3f, params.chassisSize.x / 2 - 0.1f);
    // Each axle lies 0.8 in from its end: a length of 4 gives 1.2 in front and -1.2 behind. Below
    // a length of 2.6 the bound of 0.5 applies, so the axles cannot meet or swap.
    controller->frontAxle = std::max(0.5f, params.chassisSize.z / 2 - 0.8f);
    controller->rearAxle = -controller->frontAxle;
}

// Built first and placed afterwards, because the height of the origin above `ground` is worked out
// from the new controller's own wheel fields.
GameObject* LevelBuilder::Vehicle(std::string name, const Vector3& ground, float yawDeg, const VehicleParams& params) {
    GameObject* g = GameObject::Create(std::move(name));
    BuildVehicle(*g, params);
    const auto* c = g->GetComponent<VehicleController>();
    // Wheels just touching the ground at full suspension length: it settles onto its springs.
    const float height = c->wheelRadius + c->suspensionRestLength - c->wheelHeight;
    g->transform()->SetPositionAndRotation(ground + Vector3{0, height, 0}, Quaternion::Euler(0, yawDeg, 0));
    return g;
}

GameObject* LevelBuilder::Character(std::string name, const Vector3& feet, float yawDeg) {
    // Not attached to anything: it is read only for its default sizes and mass, so that capsule
    // and body match the controller added at the end.
    const OnFootController defaults;
    // The object's origin is the middle of the body, half its height above the feet.
    GameObject* g = Placed(std::move(name), feet + Vector3{0, defaults.height / 2, 0}, yawDeg);
    g->SetTag("MyChar");
    auto* capsule = g->AddComponent<CapsuleCollider>();
    capsule->height = defaults.height;
    capsule->radius = defaults.radius;
    capsule->friction = 0;
    auto* body = g->AddComponent<Rigidbody>();
    body->mass = defaults.mass;
    // Keeps the capsule upright: contacts can push it but not tip it over.
    body->freezeRotation = true;
    g->AddComponent<OnFootController>();  // last: it would add a body of its own when it wakes without one
    return g;
}

}  // namespace engine
