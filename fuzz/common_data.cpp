// The common configuration document: a record read from any text writes out and reads back
// the same.
#include "fuzz_support.h"
#include "services/server_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = CommonData::FromJson(fuzz::Text(data, size));
    if (!record) return 0;
    auto again = CommonData::FromJson(record->ToJson());
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->ToJson() == record->ToJson());
    return 0;
}
