// The language table (tab-separated, a header of languages, one line per key).
#include "fuzz_support.h"
#include "social/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Localization::TextReader reader;
    reader.ReadText(std::string(fuzz::Text(data, size)));
    for (const auto& language : reader.allLanguages)
        for (const auto& [key, text] : language.keyValuePair) FUZZ_CHECK(language.ValueOfKey(key) == text);
    return 0;
}
