#include "content/scenes/registry.h"

#include "content/scenes/menu_scene.h"
#include "content/scenes/startup_scene.h"
#include "platform/object.h"
#include "platform/scenes.h"

namespace content {

void RegisterScenes() {
    using engine::SceneRegistry;
    SceneRegistry::Register("PluginManager", 0, BuildStartupScene);
    SceneRegistry::Register("BaseScene", 1, BuildBaseScene);
    SceneRegistry::Register("Menu", 2, BuildMenuScene);
}

}  // namespace content
