// The JSON reader: whatever it accepts, the writer's text reads back to the same text.
#include "platform/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = engine::JsonValue::Parse(fuzz::Text(data, size));
    if (!value) return 0;
    const std::string text = value->Dump();
    auto again = engine::JsonValue::Parse(text);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->Dump() == text);
    return 0;
}
