/*
 * Holds one fixed table of scene names and builder functions, and either registers it with the
 * engine or lists its names, in table order.
 */
#include "content/scenes/registry.h"

#include "content/scenes/level_scenes.h"
#include "content/scenes/menu_scene.h"
#include "content/scenes/social_scenes.h"
#include "content/scenes/startup_scene.h"
#include "platform/object.h"
#include "platform/scenes.h"
#include "progress/scene_names.h"

namespace content {
namespace {

struct SceneEntry {
    const char* name;
    void (*build)();
};
// In build order: the index is the position.
constexpr SceneEntry kScenes[] = {
    {scenes::kStartup, BuildStartupScene}, {scenes::kBase, BuildBaseScene},
    {scenes::kMenu, BuildMenuScene},       {scenes::kStunt, BuildStuntScene},
    {scenes::kMission, BuildMissionScene}, {scenes::kAvatar, BuildAvatarScene},
    {scenes::kLogin, BuildLoginScene},     {scenes::kFacebookRequest, BuildFacebookRequestScene},
};

}  // namespace

void RegisterScenes() {
    int index = 0;
    // The index is passed before it is raised, so the first row gets 0 and the eighth gets 7;
    // moving a row renumbers the scenes around it.
    for (const SceneEntry& scene : kScenes) engine::SceneRegistry::Register(scene.name, index++, scene.build);
}

std::vector<std::string> SceneNames() {
    std::vector<std::string> names;
    for (const SceneEntry& scene : kScenes) names.emplace_back(scene.name);
    return names;
}

}  // namespace content
