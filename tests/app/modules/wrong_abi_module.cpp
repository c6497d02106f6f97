// A server module built for another ABI than the program's: the loader must refuse it without
// calling anything of it but the entry point.
#include "app/server_module.h"

extern "C" __attribute__((visibility("default"))) const app::server_module::Entry* stuntline_server_module() {
    static constexpr app::server_module::Entry entry{app::server_module::kAbiVersion + 1, nullptr};
    return &entry;
}
