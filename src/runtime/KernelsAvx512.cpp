// The AVX-512 build of the quantised matrix-vector products: the same arithmetic as the AVX2
// kernels, sixteen lanes at a time, which a decoded token needs to keep pace with memory.
// Every function carries the target attribute and runs only after the CPU check.
#include "runtime/Kernels.h"
#include "runtime/FastExp.h"

// GCC 12's AVX-512 headers fill unused lanes from a self-initialised "undefined" vector,
// which its own flow analysis then reports.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

// Multiplies a range of rows of a weight matrix by a prepared vector, choosing the kernel by
// storage form: dense weights go back to the AVX2 path, MXFP4 has its own loop, and the other
// quantised forms are picked by scale type and then by bits. The kernels sum raw integer codes
// against x within a group and apply that group's scale once to the sum. They read the operand in
// different forms, nibbleOrder for 4 bits and MXFP4 and plain x for 8 bits, so the matching one
// must be filled beforehand. Results land in y at the absolute row number, so callers with
// disjoint row ranges write disjoint elements.
#define VORLEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

namespace vorlex::runtime::kernels {
namespace {

// In bytes, so 16384 weights ahead at 4 bits and 8192 at 8 bits. Near the end of the data the
// address runs past it, which is harmless because a prefetch does not fault.
constexpr size_t kPrefetchBytes = 8192;

// The index counts elements, not bytes. Any type other than F32 and BF16 is read as half
// precision.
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
// nibbles (the even values), then the 16 high ones. Two rows go side by side, so each core
// keeps two streams of weights in flight.
template <DType S>
VORLEX_AVX512 inline __m512 dot32(const uint8_t* packed, const float* x, __m512 acc)
{
    const __m128i low = _mm_set1_epi8(0x0f);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed));
    const __m128i even = _mm_and_si128(bytes, low);
    // There is no shift for single bytes, so the shift works on 16-bit lanes and drags bits across
    // from the neighbouring byte; the mask removes them. Bytes 0x21 and 0x43 form 0x4321, shifted
    // 0x0432, masked to 2 and 4, the two high nibbles.
    const __m128i odd = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
    // Value 2k of the run meets x[k], and value 2k+1 meets x[16 + k] below.
    acc = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(even)), _mm512_loadu_ps(x), acc);
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(odd)), _mm512_loadu_ps(x + 16), acc);
}

// A weight is scale·q + bias, so a group contributes scale·Σqx + bias·Σx, with Σx taken from
// v.sums. For scale 0.5, bias -1, codes 2 and 6 and x of 1 and 3, that is 0.5·20 - 1·4 = 6, the
// same as 0·1 + 2·3. groupSize must be a multiple of 32, the step of the inner loop.
template <DType S>
VORLEX_AVX512 void matvec4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    const float* x = v.nibbleOrder.data();
    int r = rowBegin;
    // Rows 3 to 7 run as the pairs 3,4 and 5,6, leaving 7 to the loop below; an empty range enters
    // neither.
    for (; r + 1 < rowEnd; r += 2) {
        const uint8_t* row0 = w.rowData(size_t(r));
        const uint8_t* row1 = w.rowData(size_t(r) + 1);
        const unsigned char *scales0 = w.rowScales(size_t(r)), *scales1 = w.rowScales(size_t(r) + 1);
        const unsigned char *biases0 = w.rowBiases(size_t(r)), *biases1 = w.rowBiases(size_t(r) + 1);
        __m512 total0 = _mm512_setzero_ps(), total1 = total0;
        float bias0 = 0.0f, bias1 = 0.0f;
        for (size_t g = 0; g < groups; ++g) {
            __m512 a0 = _mm512_setzero_ps(), a1 = a0;
            for (size_t j = g * groupSize; j < (g + 1) * groupSize; j += 32) {
                _mm_prefetch(reinterpret_cast<const char*>(row0 + j / 2 + kPrefetchBytes), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(row1 + j / 2 + kPrefetchBytes), _MM_HINT_T0);
                a0 = dot32<S>(row0 + j / 2, x + j, a0);
                a1 = dot32<S>(row1 + j / 2, x + j, a1);
            }
            // Scaling the whole vector postpones the horizontal sum to the end of the row, one per
            // row instead of one per group.
            total0 = _mm512_fmadd_ps(_mm512_set1_ps(scalar<S>(scales0, g)), a0, total0);
            total1 = _mm512_fmadd_ps(_mm512_set1_ps(scalar<S>(scales1, g)), a1, total1);
            bias0 += scalar<S>(biases0, g) * v.sums[g];
            bias1 += scalar<S>(biases1, g) * v.sums[g];
        }
        y[r] = _mm512_reduce_add_ps(total0) + bias0;
        y[r + 1] = _mm512_reduce_add_ps(total1) + bias1;
    }
    for (; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        __m512 total = _mm512_setzero_ps();
        float bias = 0.0f;
        for (size_t g = 0; g < groups; ++g) {
            __m512 a = _mm512_setzero_ps();
            for (size_t j = g * groupSize; j < (g + 1) * groupSize; j += 32)
                a = dot32<S>(row + j / 2, x + j, a);
            total = _mm512_fmadd_ps(_mm512_set1_ps(scalar<S>(w.rowScales(size_t(r)), g)), a, total);
            bias += scalar<S>(w.rowBiases(size_t(r)), g) * v.sums[g];
        }
        y[r] = _mm512_reduce_add_ps(total) + bias;
    }
}

// One byte holds one value, so no nibbles need separating and x stays in column order. Two
// accumulators let neighbouring multiply-adds proceed without waiting for each other.
template <DType S>
VORLEX_AVX512 void matvec8(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    const float* x = v.x;
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        const unsigned char* scalesOfRow = w.rowScales(size_t(r));
        const unsigned char* biasesOfRow = w.rowBiases(size_t(r));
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
            total = _mm512_fmadd_ps(_mm512_set1_ps(scalar<S>(scalesOfRow, g)), _mm512_add_ps(a0, a1), total);
            biasTerm += scalar<S>(biasesOfRow, g) * v.sums[g];
        }
        y[r] = _mm512_reduce_add_ps(total) + biasTerm;
    }
}

// One MXFP4 group of 32 codes (16 bytes) against x in nibble order: the codes' doubled
// values through a table lookup, the even ones' against x's first 16 values.
VORLEX_AVX512 inline __m512 mxfp4Dot(const uint8_t* packed, const float* x)
{
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMxfp4Doubled));
    const __m128i low = _mm_set1_epi8(0x0f);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed));
    // The mask also keeps bit 7 of each index clear; with it set, the shuffle would yield zero
    // instead of a table entry.
    const __m128i even = _mm_shuffle_epi8(table, _mm_and_si128(bytes, low));
    const __m128i odd = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
    // The table entries are signed, hence the sign-extending conversion where the other kernels
    // zero-extend. Their doubling is undone by the halved scale.
    const __m512 sum = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(even)), _mm512_loadu_ps(x));
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(odd)), _mm512_loadu_ps(x + 16), sum);
}

// Half the powers of two of up to 16 consecutive MXFP4 groups (see mxfp4HalfScale), into out.
VORLEX_AVX512 inline void halfScales(const uint8_t* exponents, size_t count, float* out)
{
    // A count of 5 gives mask 0x1f. Masked-off bytes are not accessed, so a short last block
    // cannot read beyond the row's exponents.
    const __mmask16 mask = count >= 16 ? __mmask16(0xffff) : __mmask16((1u << count) - 1);
    const __m512i e = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(mask, exponents));
    // Computes 0.5·2^(e - 127): an exponent byte of 127 gives 0.5 and 130 gives 4. All 16 floats
    // are stored whatever the count, so out needs room for 16.
    _mm512_storeu_ps(out, _mm512_scalef_ps(_mm512_set1_ps(0.5f), _mm512_cvtepi32_ps(_mm512_sub_epi32(e, _mm512_set1_epi32(127)))));
}

// MXFP4, two rows side by side as for 4 bits; each group's power of two applies once, the
// powers made 16 groups at a time, so that the loop only broadcasts them from memory.
VORLEX_AVX512 void matvecMxfp4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groups = size_t(w.groups());
    const float* x = v.nibbleOrder.data();
    alignas(64) float scales0[16], scales1[16];
    int r = rowBegin;
    for (; r + 1 < rowEnd; r += 2) {
        const uint8_t* row0 = w.rowData(size_t(r));
        const uint8_t* row1 = w.rowData(size_t(r) + 1);
        const uint8_t* e0 = w.rowScales(size_t(r));
        const uint8_t* e1 = w.rowScales(size_t(r) + 1);
        __m512 total0 = _mm512_setzero_ps(), total1 = total0;
        for (size_t first = 0; first < groups; first += 16) {
            // 40 groups are taken as blocks of 16, 16 and 8.
            const size_t count = std::min<size_t>(16, groups - first);
            halfScales(e0 + first, count, scales0);
            halfScales(e1 + first, count, scales1);
            for (size_t k = 0; k < count; ++k) {
                const size_t g = first + k;
                _mm_prefetch(reinterpret_cast<const char*>(row0 + g * 16 + kPrefetchBytes), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(row1 + g * 16 + kPrefetchBytes), _MM_HINT_T0);
                // Group g starts at byte 16g of the row and at x value 32g. There is no bias term
                // in this format.
                total0 = _mm512_fmadd_ps(_mm512_set1_ps(scales0[k]), mxfp4Dot(row0 + g * 16, x + g * 32), total0);
                total1 = _mm512_fmadd_ps(_mm512_set1_ps(scales1[k]), mxfp4Dot(row1 + g * 16, x + g * 32), total1);
            }
        }
        y[r] = _mm512_reduce_add_ps(total0);
        y[r + 1] = _mm512_reduce_add_ps(total1);
    }
    for (; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        __m512 total = _mm512_setzero_ps();
        for (size_t first = 0; first < groups; first += 16) {
            const size_t count = std::min<size_t>(16, groups - first);
            halfScales(w.rowScales(size_t(r)) + first, count, scales0);
            for (size_t k = 0; k < count; ++k)
                total = _mm512_fmadd_ps(_mm512_set1_ps(scales0[k]), mxfp4Dot(row + (first + k) * 16, x + (first + k) * 32), total);
        }
        y[r] = _mm512_reduce_add_ps(total);
    }
}

// Unlike its AVX2 counterpart, this does not look at v.shorts, so the float operand is needed even
// when the integer one is present.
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
    // Must come before the switch on scaleType: MXFP4 scales are one-byte exponents, which the
    // other kernels would read as floats.
    if (w.isMxfp4())
        return matvecMxfp4(w, v, y, rowBegin, rowEnd);
    switch (w.scaleType) {
    case DType::BF16:
        return quantizedMatvec<DType::BF16>(w, v, y, rowBegin, rowEnd);
    case DType::F16:
        return quantizedMatvec<DType::F16>(w, v, y, rowBegin, rowEnd);
    default:
        return quantizedMatvec<DType::F32>(w, v, y, rowBegin, rowEnd);
    }
}

// The work is the shared exponentiateBlocks; only the target attribute differs from the AVX2 entry
// point.
VORLEX_AVX512 double exponentiateAvx512(const float* x, size_t n, float top, float scale, float* out)
{
    return exponentiateBlocks(x, n, top, scale, out);
}

} // namespace vorlex::runtime::kernels
