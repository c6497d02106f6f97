// The sandbox profile.
#include "sandbox/profile.h"
#include "fuzz_support.h"

// Parsing must simply return for any input; its result is discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)sandbox::ParseProfile(fuzz::Text(data, size));
    return 0;
}
