/*
 * Turns bytes into Base64 text and back, three bytes to four symbols at a time. Both directions
 * rest on one alphabet: the encoder indexes it by six-bit value, and the decoder uses a reverse
 * table built from it at compile time, so the two cannot drift apart. Neither function keeps state
 * between calls.
 */
#include "progress/base64.h"

#include <array>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, '=' included, stay at -1, which is how Base64Decode spots them.
// There is a slot for each of the 256 unsigned char values, so a lookup cannot run out of range.
constexpr std::array<std::int8_t, 256> MakeReverse() {
    std::array<std::int8_t, 256> r{};
    for (auto& v : r) v = -1;
    for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return r;
}
constexpr auto kReverse = MakeReverse();
}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes can be left over. The single byte 0x4D gives n = 0x4D0000, so symbols 19
    // and 16 and two pads: "TQ==".
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    // An '=' anywhere before the counted padding fails at the reverse table below, so "====" is
    // refused at its first character.
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            int v;
            if (c == '=' && last && k >= 4 - pad) v = 0;
            else if ((v = kReverse[static_cast<unsigned char>(c)]) < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        // The bits after the last whole byte are zero in any text an encoder wrote; accepting
        // others would give one byte string many spellings ("AB==" beside "AA==").
        if (last && pad == 1 && (n & 0xFF) != 0) return std::nullopt;
        // "TR==" gives n = 0x4D1000, whose low 16 bits are not zero, so it is refused.
        if (last && pad == 2 && (n & 0xFFFF) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (!last || pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (!last || pad < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}
