#pragma once
// The runtime's own frame systems, installed into every new world.
#include "runtime/world.h"

namespace engine {

void InstallBuiltInSystems(World& world);

}  // namespace engine
