#pragma once
// Pieces of drivable levels for scene builders and tests: ground, ramps, walls, trigger boxes,
// loose crates, vehicles and the on-foot character. Each call creates an active object in the scene
// being built (or the active scene) and returns it; angles are degrees about the vertical.
#include <memory>
#include <string>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/physics.h"

namespace engine {

// What a built vehicle is made of; the controller's other tuning keeps its defaults.
struct VehicleParams {
    float mass = 1200;
    float engineForce = 9000;
    float maxSpeed = 200;
    float grip = 2.5f;
    Vector3 chassisSize{1.8f, 0.9f, 4.2f};  // the box on "Chassis" (see ChassisCenterHeight)
};

class LevelBuilder {
public:
    // Flat static ground of sizeX by sizeZ centred on `center`, its top at center.y.
    static GameObject* Ground(std::string name, const Vector3& center, float sizeX, float sizeZ);
    // A wedge rising from `start` (middle of its low edge, on the ground) along the yaw direction:
    // `length` long, `width` wide, `height` high at its far end, which drops vertically.
    static GameObject* Ramp(std::string name, const Vector3& start, float yawDeg, float width, float length, float height);
    // A static box; `center` is its middle.
    static GameObject* Wall(std::string name, const Vector3& center, const Vector3& size, float yawDeg = 0);
    // A trigger volume; `center` is its middle.
    static GameObject* TriggerBox(std::string name, const Vector3& center, const Vector3& size, float yawDeg = 0);
    // A loose box body; `center` is its middle.
    static GameObject* Crate(std::string name, const Vector3& center, const Vector3& size, float mass);
    // A drivable vehicle standing with its wheels on the point `ground`; its chassis collider sits on
    // the child "Chassis". Engine off, no driver.
    static GameObject* Vehicle(std::string name, const Vector3& ground, float yawDeg, const VehicleParams& params = {});
    // How far above a vehicle's origin the middle of its chassis box sits: 0.25, or higher for a
    // tall box, so that its floor stays 0.3 below the origin and clear of the ground even with the
    // springs fully compressed.
    static float ChassisCenterHeight(const Vector3& chassisSize);
    // Fills a fresh root object with a vehicle (for templates): body, chassis, controller.
    static void BuildVehicle(GameObject& root, const VehicleParams& params = {});
    // The on-foot character with its feet on `feet` (its origin half its height above), tagged "MyChar".
    static GameObject* Character(std::string name, const Vector3& feet, float yawDeg);

    // The meshes behind Ground and Ramp, in their objects' local space.
    static std::shared_ptr<Mesh> GroundMesh(float sizeX, float sizeZ);
    static std::shared_ptr<Mesh> RampMesh(float width, float length, float height);
};

}  // namespace engine
