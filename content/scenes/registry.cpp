#include "content/scenes/registry.h"

#include "content/scenes/menu_scene.h"
#include "platform/object.h"
#include "platform/scenes.h"

namespace content {

void RegisterScenes() {
    using engine::SceneRegistry;
    // Start-up scene and the scene between start-up and the menu; their service objects
    // arrive with the service layer.
    SceneRegistry::Register("PluginManager", 0, [] {});
    SceneRegistry::Register("BaseScene", 1, [] {});
    SceneRegistry::Register("Menu", 2, BuildMenuScene);
}

}  // namespace content
