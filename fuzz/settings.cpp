// The settings file, and the readers game code calls on it.
#include "services/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = Settings::FromJson(fuzz::Text(data, size));
    if (!settings) return 0;
    // Settings the program reads, whatever their kind in this document.
    for (const char* key : {"server", "PluginManager.NextScene", "PluginManager.requestTimeOut", "PluginManager"}) {
        (void)settings->String(key);
        (void)settings->Bool(key);
        (void)settings->Float(key);
        (void)settings->Strings(key);
    }
    return 0;
}
