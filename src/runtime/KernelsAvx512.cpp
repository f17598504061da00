// The AVX-512 build of the quantised matrix-vector products: the same arithmetic as the AVX2
// kernels, sixteen lanes at a time, which a decoded token needs to keep pace with memory.
// Every function carries the target attribute and runs only after the CPU check.
#include "runtime/Kernels.h"

// GCC 12's AVX-512 headers fill unused lanes from a self-initialised "undefined" vector,
// which its own flow analysis then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>

#define VORLEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

namespace vorlex::runtime::kernels {
namespace {

constexpr size_t kPrefetchBytes = 4096;

template <DType S>
VORLEX_AVX512 inline float scalar(const void* base, size_t index)
{
    if constexpr (S == DType::F32)
        return static_cast<const float*>(base)[index];
    else if constexpr (S == DType::BF16)
        return bf16ToFloat(static_cast<const uint16_t*>(base)[index]);
    else
        return _cvtsh_ss(static_cast<const uint16_t*>(base)[index]);
}

// 4 bits, in the value order of VectorOperand::nibbleOrder: per run of 32 values the 16 low
// nibbles (the even values), then the 16 high ones.
template <DType S>
VORLEX_AVX512 void matvec4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t cols = size_t(w.cols);
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    const auto* bytes = static_cast<const uint8_t*>(w.data);
    const float* x = v.nibbleOrder.data();
    const __m128i low = _mm_set1_epi8(0x0f);
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = bytes + size_t(r) * cols / 2;
        const size_t groupBase = size_t(r) * groups;
        __m512 total = _mm512_setzero_ps();
        float biasTerm = 0.0f;
        for (size_t g = 0; g < groups; ++g) {
            __m512 a0 = _mm512_setzero_ps(), a1 = a0;
            for (size_t j = g * groupSize; j < (g + 1) * groupSize; j += 32) {
                _mm_prefetch(reinterpret_cast<const char*>(row + j / 2 + kPrefetchBytes), _MM_HINT_T0);
                const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j / 2));
                const __m128i even = _mm_and_si128(packed, low);
                const __m128i odd = _mm_and_si128(_mm_srli_epi16(packed, 4), low);
                a0 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(even)), _mm512_loadu_ps(x + j), a0);
                a1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(odd)), _mm512_loadu_ps(x + j + 16), a1);
            }
            total = _mm512_fmadd_ps(_mm512_set1_ps(scalar<S>(w.scales, groupBase + g)), _mm512_add_ps(a0, a1), total);
            biasTerm += scalar<S>(w.biases, groupBase + g) * v.sums[g];
        }
        y[r] = _mm512_reduce_add_ps(total) + biasTerm;
    }
}

template <DType S>
VORLEX_AVX512 void matvec8(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t cols = size_t(w.cols);
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    const auto* bytes = static_cast<const uint8_t*>(w.data);
    const float* x = v.x;
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = bytes + size_t(r) * cols;
        const size_t groupBase = size_t(r) * groups;
        __m512 total = _mm512_setzero_ps();
        float biasTerm = 0.0f;
        for (size_t g = 0; g < groups; ++g) {
            __m512 a0 = _mm512_setzero_ps(), a1 = a0;
            for (size_t j = g * groupSize; j < (g + 1) * groupSize; j += 32) {
                _mm_prefetch(reinterpret_cast<const char*>(row + j + kPrefetchBytes), _MM_HINT_T0);
                const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
                const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j + 16));
                a0 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(q0)), _mm512_loadu_ps(x + j), a0);
                a1 = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(q1)), _mm512_loadu_ps(x + j + 16), a1);
            }
            total = _mm512_fmadd_ps(_mm512_set1_ps(scalar<S>(w.scales, groupBase + g)), _mm512_add_ps(a0, a1), total);
            biasTerm += scalar<S>(w.biases, groupBase + g) * v.sums[g];
        }
        y[r] = _mm512_reduce_add_ps(total) + biasTerm;
    }
}

template <DType S>
VORLEX_AVX512 void quantizedMatvec(const WeightMatrix& w, const VectorOperand& v, float* y, int b, int e)
{
    if (w.bits == 4)
        matvec4<S>(w, v, y, b, e);
    else
        matvec8<S>(w, v, y, b, e);
}

} // namespace

VORLEX_AVX512 void matvecAvx512(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    if (!w.isQuantized())
        return matvecAvx2(w, v, y, rowBegin, rowEnd);
    switch (w.scaleType) {
    case DType::BF16:
        return quantizedMatvec<DType::BF16>(w, v, y, rowBegin, rowEnd);
    case DType::F16:
        return quantizedMatvec<DType::F16>(w, v, y, rowBegin, rowEnd);
    default:
        return quantizedMatvec<DType::F32>(w, v, y, rowBegin, rowEnd);
    }
}

} // namespace vorlex::runtime::kernels
