#include "runtime/systems.h"

#include "runtime/tween.h"

namespace engine {

void InstallBuiltInSystems(World& world) {
    world.AddSystem<TweenSystem>();
}

}  // namespace engine
