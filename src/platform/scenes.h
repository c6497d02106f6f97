#pragma once
// Scenes by name and build index. A load asked for during a frame takes effect at the end of
// that frame: every object not kept across loads is destroyed, then the new scene is built and
// woken; its components start at the beginning of the next frame.
#include <functional>
#include <string>
#include <string_view>

namespace engine {

struct SceneInfo {
    std::string name;
    int buildIndex = -1;
    bool operator==(const SceneInfo&) const = default;
};

class SceneManager {
public:
    static void LoadScene(std::string_view name);
    static void LoadScene(int buildIndex);
    [[nodiscard]] static SceneInfo GetActiveScene();
    [[nodiscard]] static bool IsRegistered(std::string_view name);
    [[nodiscard]] static bool IsLoadPending();

    // Scene notifications; the returned id removes the listener.
    static int AddSceneLoaded(std::function<void(const SceneInfo&)> listener);
    static int AddSceneUnloaded(std::function<void(const SceneInfo&)> listener);
    static void RemoveListener(int id);
};

// The scene table. A builder creates the scene's objects with GameObject::Create.
class SceneRegistry {
public:
    static void Register(std::string name, int buildIndex, std::function<void()> builder);
    static void Clear();
};

}  // namespace engine
