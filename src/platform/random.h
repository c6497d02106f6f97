#pragma once
// The game's random source. Seedable, so a whole session can be replayed.
#include <cstdint>

namespace engine {

class Random {
public:
    // Integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    static int Range(int minInclusive, int maxExclusive);
    // Real in [min, max] inclusive.
    static float Range(float min, float max);
    static float value();  // [0, 1]
    static void InitState(std::uint64_t seed);
};

}  // namespace engine
