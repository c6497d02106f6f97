/*
 * Adds the tween system to the given world, then the physics systems.
 */
#include "runtime/systems.h"

#include "runtime/physics_world.h"
#include "runtime/tween.h"

namespace engine {

void InstallBuiltInSystems(World& world) {
    world.AddSystem<TweenSystem>();
    InstallPhysicsSystems(world);
}

}  // namespace engine
