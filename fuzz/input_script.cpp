// The input-script reader.
#include "app/script_player.h"
#include "fuzz_support.h"

// Only a crash or a hang counts here; script and error text are dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    (void)app::ScriptPlayer::Parse(std::string(fuzz::Text(data, size)), &error);
    return 0;
}
