#pragma once
// The game's scene table: every authored scene with its build index.
#include <string>
#include <vector>

namespace content {

// Registers every scene builder with the engine's scene table (idempotent).
void RegisterScenes();
// The registered scenes' names, in build order.
std::vector<std::string> SceneNames();

}  // namespace content
