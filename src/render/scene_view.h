#pragma once
// What the player's camera sees of a world, as a list of things to draw. Collecting it only reads
// the world (objects, transforms, colliders, renderers, materials, lights, the render settings and
// the vehicles' wheels); drawing it is the renderer's business, so tests can check the list
// without a display.
//
// What is drawn:
//   - every solid collider that is switched on (boxes, spheres, capsules and static meshes: the
//     ground, ramps, walls and vehicle bodies), in its object's material colour, or a plain
//     surface colour when the object has no renderer; triggers are invisible
//   - every renderer without a collider as a unit cube scaled by its transform (props, clouds,
//     screens, signs)
//   - four wheels on every vehicle controller, where the simulation holds them
//   - the sky from the render settings' sky material, the ambient colour and the first shown
//     light as the sun
//   - 3D texts (signs, one bay's plate) as labels at their projected place
//   - built for the eye: vehicles as bodies with cabins, lights and wheels, the start line as a
//     chequered strip, ramps striped, the ground textured, and a soft shadow on the ground under
//     every vehicle (left out where the renderer draws the sun's shadow map instead)
#include <string>
#include <vector>

#include "platform/math.h"
#include "render/matrix.h"

namespace engine {
class World;
class Camera;
struct Mesh;
}  // namespace engine

namespace render {

enum class Shape { Box, Sphere, Capsule, Mesh, Wheel };

struct DrawItem {
    Shape shape = Shape::Box;
    Mat4 model;  // unit shape to world
    engine::Color color;
    const engine::Mesh* mesh = nullptr;                                     // Shape::Mesh
    float capsuleStretch = 0;                                               // Shape::Capsule: half the straight part, in radii
    bool ground = false;                                                    // a tiled surface (the ground has no material)
    enum class Pattern { None, Checker, Stripes } pattern = Pattern::None;  // a start line, a ramp
    bool textured = false;                                                  // the material has a texture: drawn as a moving film
    engine::Vector2 textureOffset;
    bool blobShadow = false;  // a soft patch under a vehicle (left out where the sun's shadows are drawn)
    std::string name;         // the object's, for tests and debugging
};

// A 3D text where the camera sees it.
struct WorldLabel {
    std::string text;
    engine::Vector3 position;
    float distance = 0;
};

struct SceneView {
    bool hasCamera = false;
    Mat4 view, projection;
    engine::Vector3 eye;
    engine::Color skyTop{0.35f, 0.55f, 0.85f, 1};
    engine::Color skyHorizon{0.75f, 0.85f, 0.95f, 1};
    engine::Color ambient{0.2f, 0.2f, 0.2f, 1};
    engine::Vector3 sunDirection{0.3f, -0.8f, 0.5f};  // toward which the light shines
    engine::Color sunColor{1, 1, 1, 1};
    std::vector<DrawItem> items;
    std::vector<WorldLabel> labels;
};

// The surface colour of solid colliders whose object has no renderer (the ground, plain walls).
inline constexpr engine::Color kPlainSurface{0.42f, 0.47f, 0.40f, 1};

// Where the picture is taken from. The scene's camera as it stands, except two that the drawing
// improves on without moving the game's camera: the vehicle rig's chase camera is pulled in
// along its line to the vehicle when something solid is in the way (and kept behind the vehicle's
// heading over the ground, a little above its roof line, looking at it, its height following the
// vehicle's with a short lag from one frame of the run to the next), and a character's camera
// looks over its right shoulder.
struct ViewPose {
    engine::Vector3 eye;
    engine::Quaternion rotation;
    bool adjusted = false;
};
[[nodiscard]] ViewPose DrawnView(const engine::Camera& camera);

// Whether a point is inside one of the scene's solid shapes (boxes, spheres, capsules, convex
// meshes).
[[nodiscard]] bool InsideSolid(const SceneView& view, const engine::Vector3& p);

// Collects the scene for a screen of `aspect` (width / height). Reads only. Of the parking bays'
// plates one is read out, floating over the vehicle it names: `facedVehicle`'s (the parked
// vehicle the game says the player faces, whose drive button or price its gate shows), or with
// none named, the bay nearest the middle of the view within a few metres.
[[nodiscard]] SceneView CollectScene(const engine::World& world, float aspect, const std::string& facedVehicle = {});

}  // namespace render
