// The sandbox profile.
#include "fuzz_support.h"
#include "sandbox/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)sandbox::ParseProfile(fuzz::Text(data, size));
    return 0;
}
