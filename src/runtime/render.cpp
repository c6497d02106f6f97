/*
 * Holds one skybox and ambient colour for the whole process, kept across worlds until Reset
 * restores no skybox and a dark grey, and looks up the main camera in the current world.
 */
#include "platform/render.h"
#include "runtime/world.h"

namespace engine {
namespace {
struct RenderState {
    std::shared_ptr<Material> skybox;
    Color ambient{0.2f, 0.2f, 0.2f, 1};
};
RenderState& state() {
    static RenderState s;
    return s;
}
}  // namespace

std::shared_ptr<Material> RenderSettings::skybox() { return state().skybox; }
void RenderSettings::SetSkybox(std::shared_ptr<Material> m) { state().skybox = std::move(m); }
Color RenderSettings::ambientLight() { return state().ambient; }
void RenderSettings::SetAmbientLight(Color c) { state().ambient = c; }
void RenderSettings::Reset() { state() = RenderState{}; }

// Nothing is cached: each call searches again, and the first match in AllObjects order wins.
Camera* Camera::main() {
    World* world = World::Current();
    if (!world) return nullptr;
    for (GameObject* o : world->AllObjects())
        if (o->activeInHierarchy() && o->CompareTag("MainCamera"))
            if (Camera* c = o->GetComponent<Camera>(); c && c->enabled()) return c;
    return nullptr;
}

}  // namespace engine
