#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string Base64Encode(std::span<const std::uint8_t> bytes);

// Strict: the length must be a multiple of 4, "=" may only close the text, and the padding
// bits of the last symbol before "=" must be zero, so every byte string has one spelling.
// Anything else (stray characters, whitespace, misplaced padding, non-zero padding bits) gives
// nullopt rather than a guess.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);
