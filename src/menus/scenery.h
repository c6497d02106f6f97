#pragma once
// Scenery of the game scenes: the random ramp look and stunt layout, random decoration variants,
// rotating and swinging props, scrolling textures and drifting clouds.
#include <memory>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/ui.h"

// Gives the two ramp groups a random material, shows one random stunt layout and asks for an
// interstitial advert, in stunt scenes only; switches the police cars on when a drive starts.
class MaterialChange : public engine::Component {
public:
    inline static engine::Ref<MaterialChange> instance;

    std::vector<std::shared_ptr<engine::Material>> matAll;
    std::vector<engine::Ref<engine::GameObject>> vuzeAll, vuze2All;
    int matCount = 0, mat2Count = 0;
    int themeCount = 0;  // not used
    // Alternative stunt layouts, all hidden in the scene.
    std::vector<engine::Ref<engine::GameObject>> Thems;
    // Chasers, hidden until a drive starts.
    engine::Ref<engine::GameObject> PoliceCar1, PoliceCar2;

    void Start() override;
    // Called when the player gets into a vehicle.
    void AIStart();
};

// Shows one random variant of a decoration set and gives the shared material a random texture.
class RandomSelector : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> pipes;
    std::vector<std::shared_ptr<engine::Texture2D>> AllTextures;
    std::shared_ptr<engine::Material> Mat;

    void Start() override;
};

// Spins a prop by a fixed number of degrees every frame, or swings it as a pendulum.
class RotateObject : public engine::Component {
public:
    enum class Typee : int { Rotation = 0, Pendulum = 1 };
    enum class RotationAxis : int { X = 0, Y = 1, Z = 2 };

    Typee r_type = Typee::Rotation;
    RotationAxis axis = RotationAxis::Z;
    float speed = 0;          // degrees per frame, not scaled by frame time
    float pendulum_dist = 1;  // degrees each side of the starting angle
    float pendumum_time = 1;  // seconds for one swing

    void Start() override;
    void Update() override;

private:
    // One frame's turn, for the axis and speed it was worked out for (none yet while 0).
    engine::Quaternion spin_;
    RotationAxis spinAxis_ = RotationAxis::Z;
    float spinSpeed_ = 0;
};

// Scrolls the renderer's main texture along its second axis.
class UVMapping : public engine::Component {
public:
    float speedOfMapping = 0;  // texture units per second
    bool isXMapping = false;   // not used: scrolling is always along y
    float offstVal = 0;

    void Start() override;
    void Update() override;

private:
    std::shared_ptr<engine::Material> material_;
    engine::Vector2 startOffset_;
};

// Drifts a cloud along its own left direction.
class CloudMove : public engine::Component {
public:
    float Speed = 0;  // units per second
    void Update() override;
};

// Authored on some scenery objects; they do nothing.
class CloudMov : public engine::Component {};
class Re : public engine::Component {};
