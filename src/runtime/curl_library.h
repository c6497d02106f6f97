#pragma once
// libcurl, for what our own client does not carry: https:// (TLS is not ours to write), and
// http:// through a proxy the environment configures. It brings some thirty libraries of its own
// (TLS, Kerberos, LDAP, SSH...), whose load costs several milliseconds and holds the loader's lock
// meanwhile, so it is loaded only when such a request first comes: a session that speaks only
// http:// and file:// never loads it. The network thread loads it at that request, or as soon as
// a program that will need it opens the thread (runtime/web_preload.h).
#include <curl/curl.h>

namespace engine::curl {

struct Library {
    bool loaded = false;
    char error[256] = {};  // why it could not be loaded (empty when loaded)
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The library, loaded and initialised (curl_global_init) on the first call, which waits for a
// load already under way. Never unloaded.
const Library& Get();

}  // namespace engine::curl
