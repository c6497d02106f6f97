/*
 * Loads libcurl at run time with dlopen and gathers the addresses of its functions in one Library.
 * Get runs Load once; Load opens the library, binds the symbols and calls curl_global_init, and
 * sets loaded only after all of that has worked. A failure is reported through loaded and error,
 * so loaded must be checked before a pointer is used.
 */
#include "runtime/curl_library.h"
#include "runtime/web_preload.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace engine::curl {
namespace {

// The soname of the libcurl the program is built against (curl/curl.h): the Debian package
// libcurl4 provides it.
constexpr const char* kSoname = "libcurl.so.4";

template <class F>
bool Bind(void* handle, const char* name, F& out, Library& lib) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    // Keeps the first missing name: once error holds text, later failures leave it alone.
    if (!out && !lib.error[0]) std::snprintf(lib.error, sizeof lib.error, "%s has no %s", kSoname, name);
    return out != nullptr;
}

Library Load() {
    Library lib;
    // Lazily bound: of the thirty libraries' functions, a session calls few.
    void* handle = ::dlopen(kSoname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which must not reach %s.
        const char* why = ::dlerror();
        std::snprintf(lib.error, sizeof lib.error, "%s cannot be loaded: %s", kSoname, why ? why : "unknown error");
        return lib;
    }
    bool ok = Bind(handle, "curl_global_init", lib.global_init, lib);
    // Bind stands left of && so that it runs even after an earlier symbol was missing; the other
    // way round, the first failure would leave the remaining pointers null.
    ok = Bind(handle, "curl_easy_init", lib.easy_init, lib) && ok;
    ok = Bind(handle, "curl_easy_cleanup", lib.easy_cleanup, lib) && ok;
    ok = Bind(handle, "curl_easy_setopt", lib.easy_setopt, lib) && ok;
    ok = Bind(handle, "curl_easy_getinfo", lib.easy_getinfo, lib) && ok;
    ok = Bind(handle, "curl_easy_strerror", lib.easy_strerror, lib) && ok;
    ok = Bind(handle, "curl_multi_init", lib.multi_init, lib) && ok;
    ok = Bind(handle, "curl_multi_cleanup", lib.multi_cleanup, lib) && ok;
    ok = Bind(handle, "curl_multi_setopt", lib.multi_setopt, lib) && ok;
    ok = Bind(handle, "curl_multi_add_handle", lib.multi_add_handle, lib) && ok;
    ok = Bind(handle, "curl_multi_remove_handle", lib.multi_remove_handle, lib) && ok;
    ok = Bind(handle, "curl_multi_perform", lib.multi_perform, lib) && ok;
    ok = Bind(handle, "curl_multi_info_read", lib.multi_info_read, lib) && ok;
    ok = Bind(handle, "curl_multi_poll", lib.multi_poll, lib) && ok;
    ok = Bind(handle, "curl_multi_wakeup", lib.multi_wakeup, lib) && ok;
    ok = Bind(handle, "curl_slist_append", lib.slist_append, lib) && ok;
    ok = Bind(handle, "curl_slist_free_all", lib.slist_free_all, lib) && ok;
    if (!ok) return lib;
    // Runs inside the initialisation of Get's static, hence once, before a caller can reach the
    // other pointers.
    if (const CURLcode code = lib.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        std::snprintf(lib.error, sizeof lib.error, "libcurl could not start (curl_global_init: %d)", static_cast<int>(code));
        return lib;
    }
    lib.loaded = true;
    return lib;
}

}  // namespace

const Library& Get() {
    static const Library library = Load();  // a second caller waits for the first
    return library;
}

}  // namespace engine::curl

// A failure is not reported here: it stays in the Library that later Get calls return, and the
// load is not tried again.
void engine::LoadWebLibrary() { (void)engine::curl::Get(); }
