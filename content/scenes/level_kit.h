#pragma once
// The parts every vehicle level shares: the vehicle table with its 35 drivable models, the car
// park, the on-foot character with the lock panel, the camera rig, dashboard, shadow light and
// music, the level page with all its pages and popups, the trigger volumes and the small scenery
// behaviours. The level scenes (level_scenes.cpp) place them and add their own course.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "content/scenes/level_pieces.h"
#include "platform/level_builder.h"
#include "platform/object.h"
#include "platform/render.h"

class LevelComplete;
class MaterialChange;

namespace content::level {

// One vehicle of the table: its id (the parked object's name), its model and what makes it drive
// differently from the others.
struct VehicleModel {
    const char* id;
    const char* model;
    float mass;         // kg
    float engineForce;  // N at full throttle
    float grip;         // tyre friction
    float maxSpeed;     // km/h
    Vector3 size;       // chassis box
    Color paint;
};

// The 35 vehicles in the model table's order: "C1" to "C33", "C35", "C36".
const std::array<VehicleModel, 35>& VehicleModels();
const VehicleModel* FindVehicleModel(const std::string& id);
// The drivable copy of a model: tagged "Player" (root and chassis), with the enter/exit, reward and
// camera-zone behaviours and a replay marker; `recordDrive` starts the replay's recording when the
// copy starts (levels without a start line).
engine::Prefab DrivableModel(const VehicleModel& model, bool recordDrive = false);
// What the drivable copy of a model is built from.
engine::VehicleParams VehicleParamsOf(const VehicleModel& model);

// Height of a vehicle's origin above the ground it stands on (wheels just touching).
float VehicleRideHeight();

// Where the car park and the character are.
struct ParkLayout {
    Vector3 firstBay;      // ground point of the first bay
    Vector3 bayStep;       // from one bay to the next
    float vehicleYaw = 0;  // the way the parked vehicles face
    // Bay order: the vehicle ids from the first bay on (cheap ones near the character).
    std::vector<std::string> order;
    Vector3 characterFeet;
    float characterYaw = 0;
};

// What the shared parts hand back to a level builder.
struct LevelRig {
    Transform* canvas = nullptr;
    GameObject* carCamera = nullptr;  // carries the camera rig
    GameObject* dashboard = nullptr;
    GameObject* mobileControls = nullptr;
    GameObject* character = nullptr;
    LevelComplete* page = nullptr;
};

struct LevelLook {
    std::string sky;
    Color ambient;
    Color sunColor;
    float sunIntensity = 1;
    std::string music;  // the background loop's clip name
    float musicLength = 96;
    Color skyColor{0.42f, 0.62f, 0.9f, 1};  // the sky material's colour: the zenith
};

enum class LevelMode { Stunt, Mission };

// Everything but the course: light, music, camera rig, dashboard, controls, character, lock panel,
// car park, vehicle table, replay recorder and the level page.
LevelRig BuildLevelRig(const ParkLayout& park, const LevelLook& look, LevelMode mode);

// ---------------------------------------------------------------- trigger volumes

// The stunt start line: a gate across the course.
GameObject* StartLine(Transform* parent, Vector3 center, Vector3 size, float yawDeg = 0);
GameObject* VehicleFailVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size);
GameObject* CharacterFailVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size);
GameObject* FallOutVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size);
// Camera zones: the wheel-camera cut ("CamChange2") and the side-view rotation ("CamChange3").
GameObject* WheelCameraCut(Transform* parent, Vector3 center, Vector3 size);
GameObject* SideViewRotation(Transform* parent, Vector3 center, Vector3 size);
// Camera-distance volumes: far (6, after 2 s) and near (0.8, at once).
GameObject* FarCameraVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size, GameObject* rig);
GameObject* NearCameraVolume(const std::string& name, Transform* parent, Vector3 center, Vector3 size, GameObject* rig);

// ---------------------------------------------------------------- scenery

// A ramp piece (solid, tagged "Vuze") as a wedge or a box.
GameObject* RampPiece(const std::string& name, Transform* parent, Vector3 start, float yawDeg, float width, float length,
                      float height, std::shared_ptr<engine::Material> look);
GameObject* RailPiece(const std::string& name, Transform* parent, Vector3 center, Vector3 size,
                      std::shared_ptr<engine::Material> look);
// The side-view anchor of the camera zones, with its camera.
GameObject* SideViewAnchor(Transform* parent);
// Trackside cameras that keep the player's vehicle in view.
GameObject* TrackCamera(const std::string& name, Transform* parent, Vector3 position, bool engineCamera);
// A windmill whose rotor turns `degreesPerFrame` about its own z.
GameObject* Windmill(const std::string& name, Transform* parent, Vector3 base, float degreesPerFrame);
// A hanging sign that swings `degrees` each side in `seconds`.
GameObject* SwingingSign(const std::string& name, Transform* parent, Vector3 position, float degrees, float seconds,
                         const std::string& key);
// A screen or belt whose texture scrolls.
GameObject* ScrollingScreen(const std::string& name, Transform* parent, Vector3 center, Vector3 size, float speed,
                            float startOffsetY);
// A cloud drifting along its left at `speed`.
GameObject* Cloud(const std::string& name, Transform* parent, Vector3 position, float yawDeg, float speed);
// The two chaser cars, hidden until a drive starts, each patrolling its route.
void PoliceCars(MaterialChange* look, Transform* parent, const std::vector<Vector3>& route1, const std::vector<Vector3>& route2);

}  // namespace content::level
