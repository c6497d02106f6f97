#pragma once
// The network's library is loaded when first needed (runtime/curl_library.h); a program that will
// play a session starts loading it at once, on a helper thread, so the session does not wait.
namespace engine {
void PreloadWebLibrary();
// Loads it now, waiting for a load already under way (a process that will fork wants no load in
// progress on another thread when it does).
void LoadWebLibrary();
}  // namespace engine
