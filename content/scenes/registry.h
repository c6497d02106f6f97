#pragma once
// The game's scene table: every authored scene with its build index.

namespace content {

// Registers every scene builder with the engine's scene table (idempotent).
void RegisterScenes();

}  // namespace content
