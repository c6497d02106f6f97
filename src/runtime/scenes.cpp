/*
 * Forwards scene calls to the current World, looked up anew on each call and not kept. Without a
 * World, loads and removals do nothing and queries give an empty or false answer. Only
 * IsRegistered works without one, since it searches the registered scenes by exact name.
 */
#include "platform/scenes.h"

#include "runtime/world.h"

namespace engine {

void SceneManager::LoadScene(std::string_view name) {
    if (World* w = World::Current()) w->RequestLoad(std::string(name));
}
void SceneManager::LoadScene(int buildIndex) {
    if (World* w = World::Current()) w->RequestLoad(buildIndex);
}
SceneInfo SceneManager::GetActiveScene() {
    World* w = World::Current();
    return w ? w->activeScene() : SceneInfo{};
}
bool SceneManager::IsRegistered(std::string_view name) {
    for (const auto& [n, i] : RegisteredScenes())
        if (n == name) return true;
    return false;
}
bool SceneManager::IsLoadPending() {
    World* w = World::Current();
    return w && w->loadPending();
}
// Without a current World the listener is dropped and 0 comes back, so register once a World
// exists.
int SceneManager::AddSceneLoaded(std::function<void(const SceneInfo&)> l) {
    World* w = World::Current();
    return w ? w->AddSceneListener(true, std::move(l)) : 0;
}
int SceneManager::AddSceneUnloaded(std::function<void(const SceneInfo&)> l) {
    World* w = World::Current();
    return w ? w->AddSceneListener(false, std::move(l)) : 0;
}
void SceneManager::RemoveListener(int id) {
    if (World* w = World::Current()) w->RemoveSceneListener(id);
}

}  // namespace engine
