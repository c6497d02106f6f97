#pragma once
// Rendering state the game sets: sky, ambient light, materials and their texture offsets,
// renderers, lights and cameras. Headless nothing is drawn; tests read the state.
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/ui.h"

namespace engine {

class Material {
public:
    explicit Material(std::string materialName = {}) : name(std::move(materialName)) {}
    std::string name;
    Color color = Color::white();
    std::shared_ptr<Texture2D> mainTexture;
    Vector2 mainTextureOffset;
};

class RenderSettings {
public:
    static std::shared_ptr<Material> skybox();
    static void SetSkybox(std::shared_ptr<Material> m);
    static Color ambientLight();
    static void SetAmbientLight(Color c);
    static void Reset();  // a new run starts with no sky and a grey ambient light
};

class Renderer final : public Component {
public:
    std::shared_ptr<Material> material() const { return materials.empty() ? nullptr : materials.front(); }
    void SetMaterial(std::shared_ptr<Material> m) {
        if (materials.empty()) materials.push_back(std::move(m));
        else materials.front() = std::move(m);
    }
    std::vector<std::shared_ptr<Material>> materials;
};

enum class LightShadows { None, Hard, Soft };

class Light final : public Component {
public:
    LightShadows shadows = LightShadows::Soft;
    float intensity = 1;
    Color color = Color::white();
};

class Camera final : public Component {
public:
    float fieldOfView = 60;
    // The first shown, enabled camera on an object tagged "MainCamera".
    static Camera* main();
};

}  // namespace engine
