#pragma once
// The game's scenes by name, and the kind of level a scene is. The scene table that builds them,
// with their build indices, is content/scenes/registry.cpp; every other place names a scene
// through these.
#include <string_view>

#include "platform/scenes.h"

namespace scenes {

inline constexpr const char* kStartup = "PluginManager";  // build index 0: the long-lived service object
inline constexpr const char* kBase = "BaseScene";         // the opening advert, online
inline constexpr const char* kMenu = "Menu";
inline constexpr const char* kStunt = "GRGame";             // the city stunt course
inline constexpr const char* kMission = "GRGame_TaskMode";  // missions in four themes
inline constexpr const char* kAvatar = "Avatar1";           // the avatar theme's stunt course
inline constexpr const char* kLogin = "LoginScene";
inline constexpr const char* kFacebookRequest = "FacebookRequestScene";  // the Facebook friends screen
// The engine's template scene: not built into this game, but the web view stays down in it should
// a build ever boot there.
inline constexpr const char* kSample = "SampleScene";

}  // namespace scenes

// What kind of level a scene is: none (the start-up, menu and social scenes), a free stunt course
// or the mission mode.
enum class LevelKind { None, Stunt, Mission };

[[nodiscard]] inline LevelKind LevelKindOf(std::string_view scene) {
    if (scene == scenes::kMission) return LevelKind::Mission;
    if (scene == scenes::kStunt || scene == scenes::kAvatar) return LevelKind::Stunt;
    return LevelKind::None;
}

// The kind of the active scene.
[[nodiscard]] inline LevelKind ActiveLevelKind() { return LevelKindOf(engine::SceneManager::GetActiveScene().name); }
