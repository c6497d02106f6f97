#include <random>

#include "platform/random.h"

namespace engine {
namespace {
std::mt19937_64& engine_() {
    static std::mt19937_64 e(0x5eed);
    return e;
}
// Uniform in [0, 1) from 53 random bits; independent of the standard library's distributions,
// whose results differ between library versions.
double unit() { return static_cast<double>(engine_()() >> 11) * (1.0 / 9007199254740992.0); }
}  // namespace

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    return static_cast<int>(minInclusive + static_cast<std::int64_t>(engine_()() % span));
}

float Random::Range(float min, float max) { return static_cast<float>(min + (max - min) * unit()); }

float Random::value() { return static_cast<float>(unit()); }

void Random::InitState(std::uint64_t seed) { engine_().seed(seed); }

}  // namespace engine
