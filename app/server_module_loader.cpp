#include "app/server_module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace app::server_module {
namespace {

// The module from one place, or null with `why` set.
const Entry* Open(const std::string& path, std::string& why) {
    // Lazy binding is safe: the module is linked with --no-undefined, so every symbol it uses
    // is found in it or in the libraries it names.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        why = error ? error : path + ": cannot be loaded";
        return nullptr;
    }
    const auto entryPoint = reinterpret_cast<EntryPoint>(::dlsym(handle, kEntryPoint));
    const Entry* entry = entryPoint ? entryPoint() : nullptr;
    if (!entry) {
        why = path + " has no entry point " + kEntryPoint;
    } else if (entry->abiVersion != kAbiVersion) {
        why = path + " is a server module of ABI " + std::to_string(entry->abiVersion) + ", the program's is " +
              std::to_string(kAbiVersion);
    } else if (!entry->start) {
        why = path + " has no start function";
    } else {
        return entry;
    }
    ::dlclose(handle);
    return nullptr;
}

}  // namespace

std::vector<std::string> Candidates() {
    std::vector<std::string> places;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) places.push_back((program.parent_path() / kFileName).string());
    const std::string built = std::string(STUNTLINE_SERVER_MODULE_DIR) + "/" + kFileName;
    if (places.empty() || places.front() != built) places.push_back(built);
    return places;
}

Loaded Load(const std::vector<std::string>& candidates) {
    Loaded loaded;
    for (const std::string& path : candidates) {
        std::string why;
        if (const Entry* entry = Open(path, why)) {
            loaded.entry = entry;
            loaded.path = path;
            loaded.error.clear();
            return loaded;
        }
        loaded.error += (loaded.error.empty() ? "" : "; ") + why;
    }
    if (candidates.empty()) loaded.error = "no place to look for it";
    return loaded;
}

const Loaded& Get() {
    // dlopen holds glibc's loader lock for the whole load (the module brings the HTTP library,
    // TLS and compression with it, and runs their initialisers), and every pthread_create in the
    // process waits for that lock. The program starts its local config server (app/cli.cpp)
    // before the services start their worker threads and before the network thread loads
    // libcurl, so this load neither waits for them nor holds them up: keep that order.
    static const Loaded loaded = Load(Candidates());
    return loaded;
}

}  // namespace app::server_module
