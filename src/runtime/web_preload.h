#pragma once
// The network's library is loaded when first needed (runtime/curl_library.h); a program that will
// play a session starts loading it at once, on a helper thread, so the session does not wait.
namespace engine {
void PreloadWebLibrary();
}  // namespace engine
