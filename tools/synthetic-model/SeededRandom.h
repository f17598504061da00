#pragma once

#include <cstdint>

namespace vorlex::tools {

// splitmix64: the same values from the same seed on every machine, for made-up weights.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double symmetric() { return double(next() >> 11) * 0x1.0p-52 - 1.0; }

private:
    uint64_t m_state;
};

} // namespace vorlex::tools
