// The AVX-512 VNNI build of the quantised matrix-vector products. Widening every weight to a
// float costs more instructions than a core has time for while memory streams the weights
// in; here the weights stay bytes and meet x in integer dot products (vpdpbusd), four
// products a lane per instruction. x enters as 24-bit integers per quantisation group (see
// VectorOperand::integer), three signed bytes each, which keeps the products as exact as
// float arithmetic would; on the fast path, for 4-bit weights, as 16-bit integers in two
// bytes, one product fewer a byte of weights. Every function carries the target attribute
// and runs only after the CPU check.
#include "runtime/Kernels.h"

// GCC 12's AVX-512 headers fill unused lanes from a self-initialised "undefined" vector,
// which its own flow analysis then reports.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#define VORLEX_VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))

namespace vorlex::runtime::kernels {
namespace {

bool cpuHasVbmi()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi");
}
const bool g_vbmi = cpuHasVbmi();

// Far enough ahead to cover the memory latency at one core's streaming rate; further ahead
// the lines start to leave L1 before they are used.
constexpr size_t kPrefetchBytes = 2048;

// Sixteen (or, under the mask, fewer) scales or biases of consecutive groups as floats.
template <DType S>
VORLEX_VNNI inline __m512 loadGroups(const void* base, size_t index, __mmask16 mask)
{
    if constexpr (S == DType::F32) {
        return _mm512_maskz_loadu_ps(mask, static_cast<const float*>(base) + index);
    } else {
        const __m256i h = _mm256_maskz_loadu_epi16(mask, static_cast<const uint16_t*>(base) + index);
        if constexpr (S == DType::BF16)
            return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16));
        else
            return _mm512_cvtph_ps(h);
    }
}

// A row's scales and biases are short runs in two arrays of their own, which the hardware
// prefetcher does not run far enough ahead of; without these prefetches a quarter of a
// row's time went to waiting for them.
constexpr size_t kScaleRowsAhead = 4;

template <DType S>
VORLEX_VNNI inline void prefetchScales(const WeightMatrix& w, size_t row, size_t groups)
{
    constexpr size_t size = S == DType::F32 ? 4 : 2;
    const auto* scales = reinterpret_cast<const char*>(w.rowScales(row));
    const auto* biases = reinterpret_cast<const char*>(w.rowBiases(row));
    for (size_t offset = 0; offset < groups * size; offset += 64) {
        _mm_prefetch(scales + offset, _MM_HINT_T0);
        _mm_prefetch(biases + offset, _MM_HINT_T0);
    }
}

// For one row: each group's weight scale times x's scale into rowScale, and the bias terms
// Σ bias·Σx, which need no per-weight work.
template <DType S>
VORLEX_VNNI inline float prepareRow(const WeightMatrix& w, const VectorOperand& v, size_t row, float* rowScale)
{
    const size_t groups = size_t(w.groups());
    // Scales that lie beside their rows come in with the rows' own stream.
    if (row + kScaleRowsAhead < size_t(w.rows) && !w.rowStride)
        prefetchScales<S>(w, row + kScaleRowsAhead, groups);
    const unsigned char* scalesOfRow = w.rowScales(row);
    const unsigned char* biasesOfRow = w.rowBiases(row);
    __m512 bias = _mm512_setzero_ps();
    for (size_t g = 0; g < groups; g += 16) {
        const __mmask16 mask = groups - g >= 16 ? __mmask16(0xffff) : __mmask16((1u << (groups - g)) - 1);
        const __m512 scales = loadGroups<S>(scalesOfRow, g, mask);
        const __m512 biases = loadGroups<S>(biasesOfRow, g, mask);
        _mm512_storeu_ps(rowScale + g, _mm512_mul_ps(scales, _mm512_maskz_loadu_ps(mask, v.integerScales.data() + g)));
        bias = _mm512_fmadd_ps(biases, _mm512_maskz_loadu_ps(mask, v.sums.data() + g), bias);
    }
    return _mm512_reduce_add_ps(bias);
}

// The same for MXFP4 from group `from` on, whose codes the kernel takes as u = 2·value + 12
// (0…24, unsigned as the affine codes are): each group's half power of two 2^(e−128) applied
// to x's scale, and the bias terms, Σ 2^(e−128)·Σx, which −12 times takes the 12 back out. A
// power of two applies exactly by an exponent add (vscalefps), one instruction where a scale
// and a product were two.
VORLEX_VNNI inline __m512 mxfp4Power(const uint8_t* exponents, __mmask16 mask)
{
    return _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(mask, exponents))), _mm512_set1_ps(128.0f));
}

VORLEX_VNNI inline void prefetchExponents(const WeightMatrix& w, size_t row)
{
    const size_t groups = size_t(w.groups());
    if (row + kScaleRowsAhead < size_t(w.rows) && !w.rowStride) {
        const unsigned char* ahead = w.rowScales(row + kScaleRowsAhead);
        for (size_t offset = 0; offset < groups; offset += 64)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + offset), _MM_HINT_T0);
    }
}

VORLEX_VNNI inline __m512 prepareMxfp4Groups(const WeightMatrix& w, const VectorOperand& v, size_t row, size_t from,
                                             float* rowScale)
{
    const size_t groups = size_t(w.groups());
    const auto* exponents = w.rowScales(row);
    __m512 bias = _mm512_setzero_ps();
    for (size_t g = from; g < groups; g += 16) {
        const __mmask16 mask = groups - g >= 16 ? __mmask16(0xffff) : __mmask16((1u << (groups - g)) - 1);
        const __m512 power = mxfp4Power(exponents + g, mask);
        _mm512_storeu_ps(rowScale + g, _mm512_scalef_ps(_mm512_maskz_loadu_ps(mask, v.integerScales.data() + g), power));
        bias = _mm512_add_ps(bias, _mm512_scalef_ps(_mm512_maskz_loadu_ps(mask, v.sums.data() + g), power));
    }
    return bias;
}

VORLEX_VNNI inline float prepareMxfp4Row(const WeightMatrix& w, const VectorOperand& v, size_t row, float* rowScale)
{
    prefetchExponents(w, row);
    return -12.0f * _mm512_reduce_add_ps(prepareMxfp4Groups(w, v, row, 0, rowScale));
}

// Lane i of an integer dot product over a piece of a row covers the piece's columns
// [i·lanesCols, (i+1)·lanesCols); this is the group each lane falls in, counted from the
// piece's first group.
VORLEX_VNNI inline __m512i laneGroups(int laneCols, int groupSize)
{
    alignas(64) int32_t index[16];
    for (int i = 0; i < 16; ++i)
        index[i] = i * laneCols / groupSize;
    return _mm512_load_si512(index);
}

// One byte of x against the even and the odd values of a piece at a row's end: blocks of 16
// bytes at x.
VORLEX_VNNI inline __m128i pairDot(__m128i even, __m128i odd, const int8_t* x)
{
    const __m128i* at = reinterpret_cast<const __m128i*>(x);
    return _mm_dpbusd_epi32(_mm_dpbusd_epi32(_mm_setzero_si128(), even, _mm_loadu_si128(at)), odd, _mm_loadu_si128(at + 1));
}

// The lower bytes of x (unsigned) against the even and the odd values of a piece at a row's
// end, which fit a signed byte as well.
VORLEX_VNNI inline __m128i pairDotLower(__m128i even, __m128i odd, const int8_t* x)
{
    const __m128i* at = reinterpret_cast<const __m128i*>(x);
    return _mm_dpbusd_epi32(_mm_dpbusd_epi32(_mm_setzero_si128(), _mm_loadu_si128(at), even), _mm_loadu_si128(at + 1), odd);
}

// MXFP4 codes (nibbles in bytes) as u = 2·value + 12: 0…24, in both byte operands' ranges.
constexpr int8_t kMxfp4Unsigned[16] = {12, 13, 14, 15, 16, 18, 20, 24, 12, 11, 10, 9, 8, 6, 4, 0};

// How a piece's codes become bytes: affine codes are their nibbles; MXFP4 codes go through a
// table, by vpshufb on the masked nibbles or, where the CPU has AVX-512 VBMI, by vpermb on
// the unmasked bytes (a table of 64 repeating the 16 entries ignores the upper bits), which
// spares the two masks and so costs no more than the affine codes.
enum class Codes { Affine, Shuffled, Permuted };

// vpermb as inline assembly: a target attribute with VBMI would let the compiler use it
// anywhere in these functions, on CPUs with VNNI but no VBMI too.
VORLEX_VNNI inline __m512i permuteBytes(__m512i index, __m512i table)
{
    __m512i out;
    asm("vpermb %2, %1, %0" : "=v"(out) : "v"(index), "v"(table));
    return out;
}

// The nibbles of q as the kernel's bytes: value 2k of the piece in byte k of even, 2k+1 in
// byte k of odd.
template <Codes C>
VORLEX_VNNI inline void unpackCodes(__m512i q, __m512i& even, __m512i& odd)
{
    const __m512i table = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kMxfp4Unsigned)));
    if constexpr (C == Codes::Permuted) {
        even = permuteBytes(q, table);
        odd = permuteBytes(_mm512_srli_epi16(q, 4), table);
        return;
    }
    const __m512i low = _mm512_set1_epi8(0x0f);
    even = _mm512_and_si512(q, low);
    odd = _mm512_and_si512(_mm512_srli_epi16(q, 4), low);
    if constexpr (C == Codes::Shuffled) {
        even = _mm512_shuffle_epi8(table, even);
        odd = _mm512_shuffle_epi8(table, odd);
    }
}

// Σ q·n over a piece's lanes from its unpacked codes and x's blocks: x[2k] meets the even
// codes and x[2k + 1] the odd ones. x's bytes enter most significant first, the sum moving up
// a byte before the next adds in (Horner's rule), so that every product adds straight into
// it; exact, since |Σ q·n| over a lane's 8 values, and every partial sum on the way, stays
// below 2^31. With two bytes of x the lower one is unsigned: it takes the unsigned operand,
// and the weights (below 16) the signed one.
template <int XBytes>
VORLEX_VNNI inline __m512i codeProduct(__m512i even, __m512i odd, const __m512i* x)
{
    __m512i sum = _mm512_dpbusd_epi32(_mm512_setzero_si512(), even, x[0]);
    sum = _mm512_dpbusd_epi32(sum, odd, x[1]);
    if constexpr (XBytes == 3) {
        sum = _mm512_dpbusd_epi32(_mm512_slli_epi32(sum, 8), even, x[2]);
        sum = _mm512_dpbusd_epi32(sum, odd, x[3]);
        sum = _mm512_dpbusd_epi32(_mm512_slli_epi32(sum, 8), even, x[4]);
        sum = _mm512_dpbusd_epi32(sum, odd, x[5]);
    } else {
        sum = _mm512_dpbusd_epi32(_mm512_slli_epi32(sum, 8), x[2], even);
        sum = _mm512_dpbusd_epi32(sum, x[3], odd);
    }
    return sum;
}

// total plus one piece of 128 columns of a 4-bit row: 64 bytes, value 2k in the low and 2k+1
// in the high nibble of byte k, against x's bytes in the same split. MXFP4 codes become u = 2·value + 12 by a table first and then go the same way.
template <int XBytes, Codes C>
VORLEX_VNNI inline __m512i pieceSum(const uint8_t* packed, const int8_t* xp)
{
    _mm_prefetch(reinterpret_cast<const char*>(packed + kPrefetchBytes), _MM_HINT_T0);
    __m512i even, odd, x[2 * XBytes];
    unpackCodes<C>(_mm512_loadu_si512(packed), even, odd);
    for (int k = 0; k < 2 * XBytes; ++k)
        x[k] = _mm512_loadu_si512(xp + 64 * k);
    return codeProduct<XBytes>(even, odd, x);
}

template <int XBytes, Codes C>
VORLEX_VNNI inline __m512 piece4(const uint8_t* packed, const int8_t* xp, const float* scales, __m512i lanes, __m512 total)
{
    const __m512i sum = pieceSum<XBytes, C>(packed, xp);
    // A piece spans at most four groups: a 16-byte load, which seldom crosses a cache line
    // where a 64-byte one nearly always would.
    const __m512 scale = _mm512_permutexvar_ps(lanes, _mm512_castps128_ps512(_mm_loadu_ps(scales)));
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(sum), scale, total);
}

// The same with the scales of the piece's lanes among those of 16 groups.
template <int XBytes, Codes C>
VORLEX_VNNI inline __m512 scaledPiece(const uint8_t* packed, const int8_t* xp, __m512 scales, __m512i lanes, __m512 total)
{
    return _mm512_fmadd_ps(_mm512_cvtepi32_ps(pieceSum<XBytes, C>(packed, xp)), _mm512_permutexvar_ps(lanes, scales), total);
}

// piece4 for kRows consecutive rows at once (stride apart), x's blocks of piece p loaded once
// for all of them, into accumulator A of each row. Each row's stream prefetches its own bytes
// ahead, and past the end of its packed values (packedBytes) skipPast further on: the same
// row of the next kRows rows, from its start, which come next.
template <int XBytes, Codes C, int kRows, int A>
VORLEX_VNNI inline void heldPiece4(const uint8_t* row, size_t stride, size_t packedBytes, size_t skipPast, const int8_t* xp, size_t p, const float (&scales)[kRows][kMaxVnniGroups + 16],
                                   unsigned groupShift, __m512i lanes, __m512 (&total)[kRows][4])
{
    __m512i x[2 * XBytes];
    for (int k = 0; k < 2 * XBytes; ++k)
        x[k] = _mm512_load_si512(xp + 64 * k);
    const size_t g = (p * 128) >> groupShift;
    const size_t skip = p * 64 + kPrefetchBytes >= packedBytes ? skipPast : 0;
    for (int j = 0; j < kRows; ++j) {
        const uint8_t* packed = row + j * stride + p * 64;
        _mm_prefetch(reinterpret_cast<const char*>(packed + kPrefetchBytes + skip), _MM_HINT_T0);
        __m512i even, odd;
        unpackCodes<C>(_mm512_loadu_si512(packed), even, odd);
        const __m512i sum = codeProduct<XBytes>(even, odd, x);
        const __m512 scale = _mm512_permutexvar_ps(lanes, _mm512_castps128_ps512(_mm_loadu_ps(scales[j] + g)));
        total[j][A] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sum), scale, total[j][A]);
    }
}

// Σ q·x over a 4-bit row's pieces of 32 columns from column `from` to its end, each times
// its group's scale.
template <int XBytes, bool Mx>
VORLEX_VNNI inline float tail4(const uint8_t* row, const int8_t* xq, const float* rowScale, size_t from, size_t cols,
                               unsigned groupShift)
{
    float tail = 0.0f;
    for (size_t c = from; c < cols; c += 32) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c / 2));
        const __m128i nibble = _mm_set1_epi8(0x0f);
        __m128i even = _mm_and_si128(q, nibble);
        __m128i odd = _mm_and_si128(_mm_srli_epi16(q, 4), nibble);
        if constexpr (Mx) {
            const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMxfp4Unsigned));
            even = _mm_shuffle_epi8(table, even);
            odd = _mm_shuffle_epi8(table, odd);
        }
        const int8_t* xp = xq + c * XBytes;
        __m128i sum;
        if constexpr (XBytes == 3) {
            const __m128i upper = _mm_add_epi32(_mm_slli_epi32(pairDot(even, odd, xp), 8), pairDot(even, odd, xp + 32));
            sum = _mm_add_epi32(_mm_slli_epi32(upper, 8), pairDot(even, odd, xp + 64));
        } else {
            sum = _mm_add_epi32(_mm_slli_epi32(pairDot(even, odd, xp), 8), pairDotLower(even, odd, xp + 32));
        }
        sum = _mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 1));
        tail += float(_mm_cvtsi128_si32(sum)) * rowScale[c >> groupShift];
    }
    return tail;
}

// 16 bytes at a and 16 at b side by side, in both halves.
VORLEX_VNNI inline __m512i sideBySide(const int8_t* a, const int8_t* b)
{
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    return _mm512_broadcast_i64x4(both);
}

// Rows of 192 columns (a piece and two of 32 at the row's end: the absorbed query's rows)
// four at a time. Alone or paired, such a row streamed at a quarter of the long rows' rate:
// its own work (scales, bias terms, three sums across lanes) outweighed its products. Here
// the two end pieces of two rows are one 512-bit product, the bias terms join the lanes, and
// one tree sums the four rows. Every row takes the same steps in whichever of the four places
// it lies, and a short last group repeats its last row, so that a row's result does not
// depend on where a range starts.
template <DType S, int XBytes>
VORLEX_VNNI void shortRows4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const unsigned groupShift = unsigned(std::countr_zero(unsigned(w.groupSize)));
    const __mmask16 groupMask = __mmask16((1u << w.groups()) - 1);
    const size_t packedBytes = w.packedRowBytes();
    const int8_t* xq = v.integer.data();
    __m512i x[2 * XBytes];
    for (int k = 0; k < 2 * XBytes; ++k)
        x[k] = _mm512_loadu_si512(xq + 64 * k);
    // The end pieces' x, each byte level's even (odd) blocks of both pieces side by side as
    // the two pieces' bytes lie in a row, in both halves for two rows at once.
    const int8_t* first = xq + 128 * XBytes;
    const int8_t* second = xq + 160 * XBytes;
    __m512i endX[2 * XBytes];
    for (int k = 0; k < XBytes; ++k) {
        endX[2 * k] = sideBySide(first + 32 * k, second + 32 * k);
        endX[2 * k + 1] = sideBySide(first + 32 * k + 16, second + 32 * k + 16);
    }
    const __m512i lanes = laneGroups(8, w.groupSize);
    // An end product's lanes: four of the first piece and four of the second, of one row and
    // then of the next.
    const int a = int(128u >> groupShift), b = int(160u >> groupShift);
    const __m512i endLanes = _mm512_set_epi32(16 + b, 16 + b, 16 + b, 16 + b, 16 + a, 16 + a, 16 + a, 16 + a, b, b, b, b,
                                              a, a, a, a);
    const __m512 xScales = _mm512_maskz_loadu_ps(groupMask, v.integerScales.data());
    const __m512 xSums = _mm512_maskz_loadu_ps(groupMask, v.sums.data());
    const __m512i low = _mm512_set1_epi8(0x0f);
    const __m512i firstLanes = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 8, 4, 0);
    for (int r = rowBegin; r < rowEnd; r += 4) {
        size_t row[4];
        for (int j = 0; j < 4; ++j)
            row[j] = size_t(std::min(r + j, rowEnd - 1));
        // Scales and biases apart from their rows are streams of their own, a row's a few
        // bytes: one line of each ahead for every four rows.
        if (!w.rowStride && size_t(r) + 64 < size_t(w.rows)) {
            _mm_prefetch(reinterpret_cast<const char*>(w.rowScales(size_t(r) + 64)), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(w.rowBiases(size_t(r) + 64)), _MM_HINT_T0);
        }
        __m512 scale[4], total[4];
        for (int j = 0; j < 4; ++j) {
            const uint8_t* packed = w.rowData(row[j]);
            _mm_prefetch(reinterpret_cast<const char*>(packed + kPrefetchBytes), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(packed + kPrefetchBytes + packedBytes - 1), _MM_HINT_T0);
            scale[j] = _mm512_mul_ps(loadGroups<S>(w.rowScales(row[j]), 0, groupMask), xScales);
            const __m512 bias = _mm512_mul_ps(loadGroups<S>(w.rowBiases(row[j]), 0, groupMask), xSums);
            __m512i even, odd;
            unpackCodes<Codes::Affine>(_mm512_loadu_si512(packed), even, odd);
            const __m512i sum = codeProduct<XBytes>(even, odd, x);
            total[j] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sum), _mm512_permutexvar_ps(lanes, scale[j]), bias);
        }
        __m512 ends[2];
        for (int p = 0; p < 2; ++p) {
            const __m512i q = _mm512_inserti64x4(
                _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.rowData(row[2 * p]) + 64))),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.rowData(row[2 * p + 1]) + 64)), 1);
            const __m512i even = _mm512_and_si512(q, low), odd = _mm512_and_si512(_mm512_srli_epi16(q, 4), low);
            const __m512i sum = codeProduct<XBytes>(even, odd, endX);
            ends[p] = _mm512_mul_ps(_mm512_cvtepi32_ps(sum), _mm512_permutex2var_ps(scale[2 * p], endLanes, scale[2 * p + 1]));
        }
        // Halves of two rows side by side with their end products, then quarters of four,
        // then within each quarter: row j's sum in quarter j.
        const __m512 pair0 = _mm512_add_ps(
            _mm512_add_ps(_mm512_shuffle_f32x4(total[0], total[1], 0x44), _mm512_shuffle_f32x4(total[0], total[1], 0xEE)), ends[0]);
        const __m512 pair1 = _mm512_add_ps(
            _mm512_add_ps(_mm512_shuffle_f32x4(total[2], total[3], 0x44), _mm512_shuffle_f32x4(total[2], total[3], 0xEE)), ends[1]);
        __m512 four = _mm512_add_ps(_mm512_shuffle_f32x4(pair0, pair1, 0x88), _mm512_shuffle_f32x4(pair0, pair1, 0xDD));
        four = _mm512_add_ps(four, _mm512_permute_ps(four, 0xB1));
        four = _mm512_add_ps(four, _mm512_permute_ps(four, 0x4E));
        const __m128 out = _mm512_castps512_ps128(_mm512_permutexvar_ps(firstLanes, four));
        _mm_mask_storeu_ps(y + r, __mmask8((1u << std::min(4, rowEnd - r)) - 1), out);
    }
}

// Rows of at most this many pieces go two at a time: a row's own work (its scales and bias
// terms, the sum across lanes) is then as large as its products, and two rows share it in
// part and overlap the rest (+26–31% at 512–768 columns on one thread). Longer rows lost
// 12–30% so, their two streams of weights interleaved.
constexpr size_t kPairedPieces = 6;
// Bytes of x beyond which rows take their pieces four at a time.
constexpr size_t kHeldXBytes = 16384;

// 4 bits: pieces of 128 columns; rows of a width that is not a multiple of 128 end in
// pieces of 32.
template <DType S, int XBytes, Codes C>
VORLEX_VNNI void matvec4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t cols = size_t(w.cols);
    // Group sizes are powers of two; a division here would cost as much as a piece.
    const unsigned groupShift = unsigned(std::countr_zero(unsigned(w.groupSize)));
    const size_t pieces = cols / 128;
    constexpr size_t pieceBytes = 128 * XBytes;
    const int8_t* xq = v.integer.data();
    const __m512i lanes = laneGroups(8, w.groupSize);
    alignas(64) float rowScale[kMaxVnniGroups + 16];
    constexpr bool Mx = C != Codes::Affine;
    if constexpr (!Mx) {
        if (cols == 192 && w.groupSize >= 32)
            return shortRows4<S, XBytes>(w, v, y, rowBegin, rowEnd);
    }
    const auto prepare = [&](size_t r, float* scales) {
        return Mx ? prepareMxfp4Row(w, v, r, scales) : prepareRow<S>(w, v, r, scales);
    };
    int r = rowBegin;
    if (pieces <= kPairedPieces) {
        alignas(64) float nextScale[kMaxVnniGroups + 16];
        for (; r + 1 < rowEnd; r += 2) {
            const uint8_t* row = w.rowData(size_t(r));
            const uint8_t* next = w.rowData(size_t(r) + 1);
            const float bias = prepare(size_t(r), rowScale), nextBias = prepare(size_t(r) + 1, nextScale);
            __m512 total0 = _mm512_setzero_ps(), total1 = total0, next0 = total0, next1 = total0;
            size_t p = 0;
            for (; p + 1 < pieces; p += 2) {
                const int8_t* xp = xq + p * pieceBytes;
                const size_t g = (p * 128) >> groupShift, h = ((p + 1) * 128) >> groupShift;
                total0 = piece4<XBytes, C>(row + p * 64, xp, rowScale + g, lanes, total0);
                next0 = piece4<XBytes, C>(next + p * 64, xp, nextScale + g, lanes, next0);
                total1 = piece4<XBytes, C>(row + p * 64 + 64, xp + pieceBytes, rowScale + h, lanes, total1);
                next1 = piece4<XBytes, C>(next + p * 64 + 64, xp + pieceBytes, nextScale + h, lanes, next1);
            }
            if (p < pieces) {
                const size_t g = (p * 128) >> groupShift;
                total0 = piece4<XBytes, C>(row + p * 64, xq + p * pieceBytes, rowScale + g, lanes, total0);
                next0 = piece4<XBytes, C>(next + p * 64, xq + p * pieceBytes, nextScale + g, lanes, next0);
            }
            // Both rows' lanes summed in one tree: their halves side by side, then within each.
            const __m512 a = _mm512_add_ps(total0, total1), b = _mm512_add_ps(next0, next1);
            __m512 both = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, 0x44), _mm512_shuffle_f32x4(a, b, 0xEE));
            both = _mm512_add_ps(both, _mm512_shuffle_f32x4(both, both, 0xB1));
            __m128 first = _mm512_castps512_ps128(both), second = _mm512_extractf32x4_ps(both, 2);
            first = _mm_add_ps(first, _mm_movehl_ps(first, first));
            second = _mm_add_ps(second, _mm_movehl_ps(second, second));
            first = _mm_add_ss(first, _mm_movehdup_ps(first));
            second = _mm_add_ss(second, _mm_movehdup_ps(second));
            y[r] = _mm_cvtss_f32(first) + tail4<XBytes, Mx>(row, xq, rowScale, pieces * 128, cols, groupShift) + bias;
            y[r + 1] = _mm_cvtss_f32(second) + tail4<XBytes, Mx>(next, xq, nextScale, pieces * 128, cols, groupShift) + nextBias;
        }
    }
    // Where x outgrows half of L1 (down's rows), the weights streaming past evict it, and
    // every piece loaded its blocks again from L2: four rows at a time take them once
    // (+12-29% at 9728 columns on one thread). Rows of x that fits lost 20-35% so.
    // MXFP4 rows keep their scales in registers below instead, which paid more.
    if (!Mx && pieces > kPairedPieces && cols * XBytes > kHeldXBytes) {
        constexpr int kRows = 4;
        alignas(64) float scales[kRows][kMaxVnniGroups + 16];
        const size_t rowBytes = w.dataStride();
        // Rows laid out with their scales before their packed values: the stream past a row's
        // end takes in the scales too, which prepare() reads first.
        const size_t head = w.rowStride ? size_t(w.rowData(0) - w.rowScales(0)) : 0;
        const size_t skipPast = kRows * rowBytes - head - cols / 2;
        for (; r + kRows <= rowEnd; r += kRows) {
            const uint8_t* row = w.rowData(size_t(r));
            float bias[kRows];
            for (int j = 0; j < kRows; ++j)
                bias[j] = prepare(size_t(r + j), scales[j]);
            __m512 total[kRows][4];
            for (auto& t : total)
                t[0] = t[1] = t[2] = t[3] = _mm512_setzero_ps();
            // The same accumulators, in the same order, as one row alone takes below.
            size_t p = 0;
            for (; p + 3 < pieces; p += 4) {
                const int8_t* xp = xq + p * pieceBytes;
                heldPiece4<XBytes, C, kRows, 0>(row, rowBytes, cols / 2, skipPast, xp, p, scales, groupShift, lanes, total);
                heldPiece4<XBytes, C, kRows, 1>(row, rowBytes, cols / 2, skipPast, xp + pieceBytes, p + 1, scales, groupShift, lanes, total);
                heldPiece4<XBytes, C, kRows, 2>(row, rowBytes, cols / 2, skipPast, xp + 2 * pieceBytes, p + 2, scales, groupShift, lanes, total);
                heldPiece4<XBytes, C, kRows, 3>(row, rowBytes, cols / 2, skipPast, xp + 3 * pieceBytes, p + 3, scales, groupShift, lanes, total);
            }
            for (; p < pieces; ++p)
                heldPiece4<XBytes, C, kRows, 0>(row, rowBytes, cols / 2, skipPast, xq + p * pieceBytes, p, scales, groupShift, lanes, total);
            for (int j = 0; j < kRows; ++j) {
                const __m512 t = _mm512_add_ps(_mm512_add_ps(total[j][0], total[j][2]), _mm512_add_ps(total[j][1], total[j][3]));
                y[r + j] = _mm512_reduce_add_ps(t) + tail4<XBytes, Mx>(row + j * rowBytes, xq, scales[j], pieces * 128, cols, groupShift)
                           + bias[j];
            }
        }
    }
    for (; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        // Four sums, so that consecutive pieces, each a long chain of dependent products, do
        // not wait on each other.
        __m512 total0 = _mm512_setzero_ps(), total1 = total0, total2 = total0, total3 = total0;
        size_t p = 0;
        float bias;
        if constexpr (Mx) {
            // Four pieces span 16 groups of 32: their scales come as one vector from the
            // exponents, permuted to each piece's lanes, and are never stored. Stored, as a
            // row's scales are before its pieces read them, they cost MXFP4, with twice the
            // groups, a fifth of its time on one core.
            const auto* exponents = w.rowScales(size_t(r));
            prefetchExponents(w, size_t(r));
            const __m512i lanes1 = _mm512_add_epi32(lanes, _mm512_set1_epi32(4));
            const __m512i lanes2 = _mm512_add_epi32(lanes, _mm512_set1_epi32(8));
            const __m512i lanes3 = _mm512_add_epi32(lanes, _mm512_set1_epi32(12));
            __m512 biases = _mm512_setzero_ps();
            for (; p + 3 < pieces; p += 4) {
                const int8_t* xp = xq + p * pieceBytes;
                const size_t g = p * 4;
                const __m512 power = mxfp4Power(exponents + g, __mmask16(0xffff));
                const __m512 scales = _mm512_scalef_ps(_mm512_loadu_ps(v.integerScales.data() + g), power);
                biases = _mm512_add_ps(biases, _mm512_scalef_ps(_mm512_loadu_ps(v.sums.data() + g), power));
                const uint8_t* packed = row + p * 64;
                total0 = scaledPiece<XBytes, C>(packed, xp, scales, lanes, total0);
                total1 = scaledPiece<XBytes, C>(packed + 64, xp + pieceBytes, scales, lanes1, total1);
                total2 = scaledPiece<XBytes, C>(packed + 128, xp + 2 * pieceBytes, scales, lanes2, total2);
                total3 = scaledPiece<XBytes, C>(packed + 192, xp + 3 * pieceBytes, scales, lanes3, total3);
            }
            // The rest of the row's groups, at most 15 (three pieces and a tail of three),
            // likewise, and stored for the tail.
            const size_t g = p * 4, rest = size_t(w.groups()) - g;
            const __mmask16 mask = rest >= 16 ? __mmask16(0xffff) : __mmask16((1u << rest) - 1);
            const __m512 power = mxfp4Power(exponents + g, mask);
            const __m512 scales = _mm512_scalef_ps(_mm512_maskz_loadu_ps(mask, v.integerScales.data() + g), power);
            _mm512_storeu_ps(rowScale + g, scales);
            biases = _mm512_add_ps(biases, _mm512_scalef_ps(_mm512_maskz_loadu_ps(mask, v.sums.data() + g), power));
            bias = -12.0f * _mm512_reduce_add_ps(biases);
            for (__m512i l = lanes; p < pieces; ++p, l = _mm512_add_epi32(l, _mm512_set1_epi32(4)))
                total0 = scaledPiece<XBytes, C>(row + p * 64, xq + p * pieceBytes, scales, l, total0);
        } else {
            bias = prepare(size_t(r), rowScale);
        }
        for (; p + 3 < pieces; p += 4) {
            const int8_t* xp = xq + p * pieceBytes;
            total0 = piece4<XBytes, C>(row + p * 64, xp, rowScale + ((p * 128) >> groupShift), lanes, total0);
            total1 = piece4<XBytes, C>(row + p * 64 + 64, xp + pieceBytes, rowScale + (((p + 1) * 128) >> groupShift), lanes, total1);
            total2 = piece4<XBytes, C>(row + p * 64 + 128, xp + 2 * pieceBytes, rowScale + (((p + 2) * 128) >> groupShift), lanes, total2);
            total3 = piece4<XBytes, C>(row + p * 64 + 192, xp + 3 * pieceBytes, rowScale + (((p + 3) * 128) >> groupShift), lanes, total3);
        }
        for (; p < pieces; ++p)
            total0 = piece4<XBytes, C>(row + p * 64, xq + p * pieceBytes, rowScale + ((p * 128) >> groupShift), lanes, total0);
        total0 = _mm512_add_ps(_mm512_add_ps(total0, total2), _mm512_add_ps(total1, total3));
        y[r] = _mm512_reduce_add_ps(total0) + tail4<XBytes, Mx>(row, xq, rowScale, pieces * 128, cols, groupShift) + bias;
    }
}

// Σ q·x over 32 bytes.
VORLEX_VNNI inline float dot32(__m256i q, const int8_t* x)
{
    const __m256i d = _mm256_dpbusd_epi32(_mm256_setzero_si256(), q, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    return float(_mm_cvtsi128_si32(_mm_add_epi32(s, _mm_shuffle_epi32(s, 1))));
}

// 8 bits: a piece of 64 columns is 64 bytes; rows may end in a piece of 32. x comes in three
// bytes a value, since these weights resolve finer than 16-bit integers of x would.
template <DType S>
VORLEX_VNNI void matvec8(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t cols = size_t(w.cols);
    const unsigned groupShift = unsigned(std::countr_zero(unsigned(w.groupSize)));
    const size_t pieces = cols / 64;
    const int8_t* xq = v.integer.data();
    const __m512i lanes = laneGroups(4, w.groupSize);
    const __m512 byteWeight = _mm512_set1_ps(256.0f);
    alignas(64) float rowScale[kMaxVnniGroups + 16];
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        const float bias = prepareRow<S>(w, v, size_t(r), rowScale);
        __m512 total[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
        for (size_t p = 0; p < pieces; ++p) {
            const uint8_t* packed = row + p * 64;
            const int8_t* xp = xq + p * 192;
            _mm_prefetch(reinterpret_cast<const char*>(packed + kPrefetchBytes), _MM_HINT_T0);
            const __m512i q = _mm512_loadu_si512(packed);
            const __m512i high = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, _mm512_loadu_si512(xp));
            const __m512i middle = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, _mm512_loadu_si512(xp + 64));
            const __m512i lowBytes = _mm512_dpbusd_epi32(_mm512_setzero_si512(), q, _mm512_loadu_si512(xp + 128));
            // 256·high + middle still fits 32 bits; one more byte would not.
            const __m512i upper = _mm512_add_epi32(_mm512_slli_epi32(high, 8), middle);
            const __m512 sum = _mm512_fmadd_ps(_mm512_cvtepi32_ps(upper), byteWeight, _mm512_cvtepi32_ps(lowBytes));
            const __m512 scale = _mm512_permutexvar_ps(lanes, _mm512_castps128_ps512(_mm_loadu_ps(rowScale + ((p * 64) >> groupShift))));
            total[p % 2] = _mm512_fmadd_ps(sum, scale, total[p % 2]);
        }
        float tail = 0.0f;
        if (pieces * 64 < cols) {
            const size_t c = pieces * 64;
            const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c));
            const int8_t* xp = xq + c * 3;
            tail = ((dot32(q, xp) * 256.0f + dot32(q, xp + 32)) * 256.0f + dot32(q, xp + 64)) * rowScale[c >> groupShift];
        }
        y[r] = _mm512_reduce_add_ps(_mm512_add_ps(total[0], total[1])) + tail + bias;
    }
}

// The three signed bytes of 16 integers, most significant first: n = 65536·part[0] +
// 256·part[1] + part[2], each part in [-128, 127].
VORLEX_VNNI inline void splitBytes(__m512i n, __m512i (&part)[3])
{
    for (int k = 2; k >= 0; --k) {
        const __m512i low = _mm512_sub_epi32(
            _mm512_and_si512(_mm512_add_epi32(n, _mm512_set1_epi32(128)), _mm512_set1_epi32(255)), _mm512_set1_epi32(128));
        part[k] = low;
        n = _mm512_srai_epi32(_mm512_sub_epi32(n, low), 8);
    }
}

// The low bytes of 16 lanes.
VORLEX_VNNI inline void storeBytes(int8_t* at, __m512i lanes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm512_cvtepi32_epi8(lanes));
}

// Group g of x in the integer form, and its sum.
VORLEX_VNNI void prepareGroup(const WeightMatrix& w, const float* x, int g, VectorOperand& v)
{
    // 127·65793: the largest integer whose top byte still fits a signed byte.
    constexpr float kLimit = 8355711.0f;
    const int piece = w.bits == 4 ? 128 : 64;
    const int first = g * w.groupSize;
    __m512 largest = _mm512_setzero_ps(), sum = largest;
    for (int c = first; c < first + w.groupSize; c += 16) {
        const __m512 value = _mm512_loadu_ps(x + c);
        largest = _mm512_max_ps(largest, _mm512_abs_ps(value));
        sum = _mm512_add_ps(sum, value);
    }
    const float top = _mm512_reduce_max_ps(largest);
    const __m512 toInteger = _mm512_set1_ps(top > 0.0f ? kLimit / top : 0.0f);
    const __m512i limit = _mm512_set1_epi32(int(kLimit));
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    for (int c = first; c < first + w.groupSize; c += 32) {
        __m512i parts[2][3];
        for (int half = 0; half < 2; ++half) {
            // Rounded to nearest, ties to even, by the default rounding mode.
            const __m512i n = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(x + c + 16 * half), toInteger));
            splitBytes(_mm512_max_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), limit), _mm512_min_epi32(limit, n)), parts[half]);
        }
        // The piece holding column c: a full one, or one of 32 columns at the row's end.
        const int fullStart = c / piece * piece;
        const bool full = fullStart + piece <= w.cols;
        const int start = full ? fullStart : c;
        const size_t width = size_t(full ? piece : 32);
        int8_t* at = v.integer.data() + size_t(start) * 3 + size_t(c - start) / (w.bits == 4 ? 2 : 1);
        for (int k = 0; k < 3; ++k) {
            int8_t* block = at + size_t(k) * width;
            if (w.bits == 4) {
                storeBytes(block, _mm512_permutex2var_epi32(parts[0][k], evens, parts[1][k]));
                storeBytes(block + width / 2, _mm512_permutex2var_epi32(parts[0][k], odds, parts[1][k]));
            } else {
                storeBytes(block, parts[0][k]);
                storeBytes(block + 16, parts[1][k]);
            }
        }
    }
    v.integerScales[size_t(g)] = top / kLimit;
    v.sums[size_t(g)] = _mm512_reduce_add_ps(sum);
}

// Group g of x in the two-byte form of the fast path for 4-bit weights, and its sum: n as
// roundToShorts rounds it, n + 32768 split into an upper byte less 128 and a lower byte.
VORLEX_VNNI void prepareShortGroup(const WeightMatrix& w, const float* x, int g, VectorOperand& v)
{
    const int first = g * w.groupSize;
    __m512 largest = _mm512_setzero_ps();
    for (int c = first; c < first + w.groupSize; c += 16)
        largest = _mm512_max_ps(largest, _mm512_abs_ps(_mm512_loadu_ps(x + c)));
    const float scale = _mm512_reduce_max_ps(largest) / kShortLimit;
    const __m512 divisor = _mm512_set1_ps(scale);
    const __m512i limit = _mm512_set1_epi32(int(kShortLimit));
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
    __m512i total = _mm512_setzero_si512();
    for (int c = first; c < first + w.groupSize; c += 32) {
        __m512i parts[2][2];
        for (int half = 0; half < 2; ++half) {
            // Rounded to nearest, ties to even, by the default rounding mode.
            __m512i n = scale > 0.0f ? _mm512_cvtps_epi32(_mm512_div_ps(_mm512_loadu_ps(x + c + 16 * half), divisor))
                                     : _mm512_setzero_si512();
            n = _mm512_max_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), limit), _mm512_min_epi32(limit, n));
            total = _mm512_add_epi32(total, n);
            const __m512i m = _mm512_add_epi32(n, _mm512_set1_epi32(32768));
            parts[half][0] = _mm512_sub_epi32(_mm512_srli_epi32(m, 8), _mm512_set1_epi32(128));
            parts[half][1] = _mm512_and_si512(m, _mm512_set1_epi32(255));
        }
        const int fullStart = c / 128 * 128;
        const bool full = fullStart + 128 <= w.cols;
        const int start = full ? fullStart : c;
        const size_t width = size_t(full ? 128 : 32);
        int8_t* at = v.integer.data() + size_t(start) * 2 + size_t(c - start) / 2;
        for (int k = 0; k < 2; ++k) {
            int8_t* block = at + size_t(k) * width;
            storeBytes(block, _mm512_permutex2var_epi32(parts[0][k], evens, parts[1][k]));
            storeBytes(block + width / 2, _mm512_permutex2var_epi32(parts[0][k], odds, parts[1][k]));
        }
    }
    v.integerScales[size_t(g)] = scale;
    v.sums[size_t(g)] = scale * float(_mm512_reduce_add_epi32(total));
}

template <DType S>
VORLEX_VNNI void quantizedMatvec(const WeightMatrix& w, const VectorOperand& v, float* y, int b, int e)
{
    if (w.bits == 4 && v.integerBytes == 2)
        matvec4<S, 2, Codes::Affine>(w, v, y, b, e);
    else if (w.bits == 4)
        matvec4<S, 3, Codes::Affine>(w, v, y, b, e);
    else
        matvec8<S>(w, v, y, b, e);
}

} // namespace

VORLEX_VNNI void prepareIntegerOperand(const WeightMatrix& w, const float* x, VectorOperand& v, Precision precision)
{
    const bool shorts = precision == Precision::Fast && w.bits == 4;
    v.integerBytes = shorts ? 2 : 3;
    v.integer.resize(size_t(w.cols) * size_t(v.integerBytes));
    v.integerScales.resize(size_t(w.groups()));
    v.sums.resize(size_t(w.groups()));
    if (precision == Precision::Fast && !shorts) {
        // 8-bit weights take the rounded x in three bytes: two would not spare a product.
        v.rounded.resize(size_t(w.cols));
        roundToShorts(w, x, v.rounded.data());
        x = v.rounded.data();
    }
    for (int g = 0; g < w.groups(); ++g) {
        if (shorts)
            prepareShortGroup(w, x, g, v);
        else
            prepareGroup(w, x, g, v);
    }
}

VORLEX_VNNI void prepareGroups(const WeightMatrix& w, VectorOperand& v, int first, int last, Precision precision)
{
    const bool shorts = precision == Precision::Fast && w.bits == 4;
    for (int g = first; g < last; ++g) {
        if (shorts)
            prepareShortGroup(w, v.x, g, v);
        else
            prepareGroup(w, v.x, g, v);
    }
}

VORLEX_VNNI void matvecVnni(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    if (v.integer.empty())
        return matvecAvx512(w, v, y, rowBegin, rowEnd);
    if (w.isMxfp4()) {
        if (v.integerBytes == 2)
            return g_vbmi ? matvec4<DType::U8, 2, Codes::Permuted>(w, v, y, rowBegin, rowEnd)
                          : matvec4<DType::U8, 2, Codes::Shuffled>(w, v, y, rowBegin, rowEnd);
        return g_vbmi ? matvec4<DType::U8, 3, Codes::Permuted>(w, v, y, rowBegin, rowEnd)
                      : matvec4<DType::U8, 3, Codes::Shuffled>(w, v, y, rowBegin, rowEnd);
    }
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
