#pragma once
// Arrays kept in the preference store as text values.
//
// Integer array: Base64 of a block holding the type byte 1, then each value as 4 bytes, least
// significant first. Text array: Base64 of a block holding the type byte 3, then one length
// byte per entry; then "|"; then the entries back to back. Lengths count bytes of the UTF-8
// text, so entries are limited to 255 bytes.
//
// Readers never fail loudly: a value that does not parse is logged and reads as an empty array.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

void SetIntArray(std::string_view key, std::span<const std::int32_t> values);
// Empty when the key is missing or its value does not parse.
std::vector<std::int32_t> GetIntArray(std::string_view key);

// Returns false (logged, nothing stored) when an entry is longer than 255 bytes or absent.
bool SetStringArray(std::string_view key, std::span<const std::string> values);
bool SetStringArray(std::string_view key, std::span<const std::optional<std::string>> values);
// How a stored text-array value reads, without logging: its entries, or why it does not parse
// (then no entries).
struct DecodedStringArray {
    enum class Fault { None, Corrupt, NotTextArray };
    std::vector<std::string> entries;
    Fault fault = Fault::None;
};
DecodedStringArray DecodeStringArray(std::string_view text);

// A missing key gives `defaultSize` entries of `defaultValue`; a value that does not parse gives
// an empty array.
std::vector<std::string> GetStringArray(std::string_view key, std::string_view defaultValue = {}, std::size_t defaultSize = 0);
