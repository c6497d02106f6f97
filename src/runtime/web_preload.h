#pragma once
// libcurl carries only https:// (and http:// through a proxy); it is loaded when such a request
// first comes (runtime/curl_library.h). A program that will play a session against such a server
// opens the network thread early, and the thread loads it at once, so the session's first
// transfer does not wait. The thread is made before the load: while a library loads, the loader
// holds a lock that the making of any thread waits for.
#include <string>

namespace engine {
void PreloadWebLibrary();
// Loads it now, waiting for a load already under way (a process that will fork wants no load in
// progress on another thread when it does).
void LoadWebLibrary();
// Whether requests to `url` need libcurl: https://, http:// with a user and password, or http://
// through a proxy the environment configures for it (http_proxy, all_proxy, and their upper-case
// forms, unless no_proxy excludes the host). Requests to anything else never load it.
bool WebNeedsLibrary(const std::string& url);
}  // namespace engine
