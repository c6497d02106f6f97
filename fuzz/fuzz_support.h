#pragma once
// Shared set-up for the fuzz targets: each target file defines LLVMFuzzerTestOneInput and
// includes this header once. Refused inputs log a line each; the log is kept short so that
// millions of runs do not fill memory with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/log.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    engine::LogBook::SetCapacity(8);
    engine::LogBook::SetEcho({});
    return 0;
}

namespace fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// A broken invariant: abort, so the fuzzer records the input as a finding.
[[noreturn]] inline void Fail(const char* what) {
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond)                  \
    do {                                  \
        if (!(cond)) ::fuzz::Fail(#cond); \
    } while (0)
