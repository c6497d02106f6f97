#pragma once
// What the device does around the game, for the stand-ins of the sandbox: the outside world's
// side of Application::OpenURL.
#include <functional>
#include <string>

namespace engine {

// Called on the caller's thread (the main loop) after every Application::OpenURL, with the
// address; empty: nothing happens beyond the record.
void SetOpenURLListener(std::function<void(const std::string&)> listener);

}  // namespace engine
