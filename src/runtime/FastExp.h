#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorlex::runtime {

// e^x for x ≤ 0 (softmax scores less their largest) within a few units in the last place, in
// plain arithmetic the compiler vectorises, where std::exp is a call per value (Cephes' expf:
// x = n·ln 2 + r, e^r by a polynomial, 2^n through the exponent bits).
[[gnu::always_inline]] inline float fastExp(float x)
{
    x = std::max(x, -87.0f); // e^-87 is about the smallest normal float
    const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f; // x / ln 2, rounded
    const float r = x - n * 0.693359375f - n * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    return p * std::bit_cast<float>((int32_t(n) + 127) << 23);
}

// out[i] = e^((x[i] − top)·scale) for x ≤ top, and their sum: float sums of blocks, so that
// the loop vectorises, added up in double. Inlined into each instruction set's caller.
[[gnu::always_inline]] inline double exponentiateBlocks(const float* x, size_t n, float top, float scale, float* out)
{
    double total = 0.0;
    for (size_t begin = 0; begin < n; begin += 1024) {
        const size_t end = std::min(n, begin + 1024);
        float lanes[16] = {};
        size_t i = begin;
        for (; i + 16 <= end; i += 16) {
            for (size_t k = 0; k < 16; ++k) {
                out[i + k] = fastExp((x[i + k] - top) * scale);
                lanes[k] += out[i + k];
            }
        }
        float block = 0.0f;
        for (float lane : lanes)
            block += lane;
        for (; i < end; ++i) {
            out[i] = fastExp((x[i] - top) * scale);
            block += out[i];
        }
        total += block;
    }
    return total;
}

} // namespace vorlex::runtime
