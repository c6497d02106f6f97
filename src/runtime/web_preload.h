#pragma once
// The network's library is loaded when first needed (runtime/curl_library.h); a program that will
// play a session online opens the network thread early, and the thread loads it at once, so the
// session's first transfer does not wait. The thread is made before the load: while a library
// loads, the loader holds a lock that the making of any thread waits for.
namespace engine {
void PreloadWebLibrary();
// Loads it now, waiting for a load already under way (a process that will fork wants no load in
// progress on another thread when it does).
void LoadWebLibrary();
}  // namespace engine
