/*
 * Turns integer and text arrays into single preference strings and back. Writers build a byte
 * block led by a type byte, encode it as Base64 and store it under the key; readers reverse those
 * steps and check the type byte before using the rest. Both text writers share one template, and
 * text decoding is kept apart from the store so that it can report a fault without logging it.
 */
#include "progress/pref_arrays.h"

#include "platform/log.h"
#include "platform/prefs.h"
#include "progress/base64.h"

using engine::Debug;
using engine::PlayerPrefs;

namespace {
constexpr std::uint8_t kIntArrayType = 1;
constexpr std::uint8_t kStringArrayType = 3;

void LogCorrupt(std::string_view key) { Debug::LogError("Corrupt preference file for " + std::string(key)); }

// These overloads let one template take plain and optional entries. The pointer refers to the
// caller's entry, so it must not outlive it.
const std::string* EntryOrNull(const std::string& s) { return &s; }
const std::string* EntryOrNull(const std::optional<std::string>& s) { return s ? &*s : nullptr; }

template <class Entry>
bool StoreStrings(std::string_view key, std::span<const Entry> values) {
    std::vector<std::uint8_t> block;
    block.reserve(values.size() + 1);
    block.push_back(kStringArrayType);
    std::size_t total = 0;
    for (const Entry& e : values) {
        const std::string* s = EntryOrNull(e);
        if (!s) {
            Debug::LogError("Can't save null entries in the string array when setting " + std::string(key));
            return false;
        }
        // The length has to fit one byte: 300 would be stored as 44 and shift every entry after
        // it.
        if (s->size() > 255) {
            Debug::LogError("Strings cannot be longer than 255 characters when setting " + std::string(key));
            return false;
        }
        block.push_back(static_cast<std::uint8_t>(s->size()));
        total += s->size();
    }
    std::string text = Base64Encode(block);
    text.reserve(text.size() + 1 + total);
    text += '|';
    for (const Entry& e : values) text += *EntryOrNull(e);
    // Reached only after every entry has passed, so a rejected array leaves the previously stored
    // value in place.
    PlayerPrefs::SetString(key, text);
    return true;
}
}  // namespace

void SetIntArray(std::string_view key, std::span<const std::int32_t> values) {
    std::vector<std::uint8_t> block;
    block.reserve(1 + 4 * values.size());
    block.push_back(kIntArrayType);
    for (std::int32_t v : values) {
        auto u = static_cast<std::uint32_t>(v);
        // 5000 becomes the bytes 136, 19, 0, 0.
        for (int b = 0; b < 4; ++b) block.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
    }
    PlayerPrefs::SetString(key, Base64Encode(block));
}

std::vector<std::int32_t> GetIntArray(std::string_view key) {
    if (!PlayerPrefs::HasKey(key)) return {};
    auto block = Base64Decode(PlayerPrefs::GetString(key));
    // The empty test must come before the subtraction, which is unsigned and would wrap. Fifty
    // values make a block of 201 bytes; a lone type byte is a valid empty array.
    if (!block || block->empty() || (block->size() - 1) % 4 != 0) {
        LogCorrupt(key);
        return {};
    }
    if ((*block)[0] != kIntArrayType) {
        Debug::LogError(std::string(key) + " is not a " + "Int32" + " array");
        return {};
    }
    std::vector<std::int32_t> values((block->size() - 1) / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t* p = block->data() + 1 + 4 * i;
        std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        values[i] = static_cast<std::int32_t>(u);
    }
    return values;
}

bool SetStringArray(std::string_view key, std::span<const std::string> values) { return StoreStrings(key, values); }

bool SetStringArray(std::string_view key, std::span<const std::optional<std::string>> values) {
    return StoreStrings(key, values);
}

DecodedStringArray DecodeStringArray(std::string_view text) {
    using Fault = DecodedStringArray::Fault;
    DecodedStringArray out;
    // Base64 text has no bar in it, so the first one is the separator and entries may contain bars
    // themselves.
    const std::size_t bar = text.find('|');
    if (bar == std::string_view::npos || bar < 4) return {{}, Fault::Corrupt};
    auto block = Base64Decode(text.substr(0, bar));
    if (!block || block->empty()) return {{}, Fault::Corrupt};
    if ((*block)[0] != kStringArrayType) return {{}, Fault::NotTextArray};
    out.entries.reserve(block->size() - 1);
    std::size_t pos = bar + 1;
    for (std::size_t i = 1; i < block->size(); ++i) {
        const std::size_t len = (*block)[i];
        // `pos` never passes the end of the text, so this subtraction cannot wrap. Lengths 3 and 2
        // over "C10C3" give "C10" and "C3"; text left after the last entry is ignored.
        if (len > text.size() - pos) return {{}, Fault::Corrupt};
        out.entries.emplace_back(text.substr(pos, len));
        pos += len;
    }
    return out;
}

std::vector<std::string> GetStringArray(std::string_view key, std::string_view defaultValue, std::size_t defaultSize) {
    if (!PlayerPrefs::HasKey(key)) return std::vector<std::string>(defaultSize, std::string(defaultValue));
    DecodedStringArray decoded = DecodeStringArray(PlayerPrefs::GetString(key));
    if (decoded.fault == DecodedStringArray::Fault::Corrupt) LogCorrupt(key);
    if (decoded.fault == DecodedStringArray::Fault::NotTextArray) Debug::LogError(std::string(key) + " is not a string array");
    // A member is not moved implicitly on return, so without the move the entries would be copied.
    return std::move(decoded.entries);
}
