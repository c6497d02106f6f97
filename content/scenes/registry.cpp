#include "content/scenes/registry.h"

#include "content/scenes/level_scenes.h"
#include "content/scenes/menu_scene.h"
#include "content/scenes/social_scenes.h"
#include "content/scenes/startup_scene.h"
#include "platform/object.h"
#include "platform/scenes.h"

namespace content {

void RegisterScenes() {
    using engine::SceneRegistry;
    SceneRegistry::Register("PluginManager", 0, BuildStartupScene);
    SceneRegistry::Register("BaseScene", 1, BuildBaseScene);
    SceneRegistry::Register("Menu", 2, BuildMenuScene);
    SceneRegistry::Register("GRGame", 3, BuildStuntScene);
    SceneRegistry::Register("GRGame_TaskMode", 4, BuildMissionScene);
    SceneRegistry::Register("Avatar1", 5, BuildAvatarScene);
    SceneRegistry::Register("LoginScene", 6, BuildLoginScene);
    SceneRegistry::Register("FacebookRequestScene", 7, BuildFacebookRequestScene);
}

}  // namespace content
