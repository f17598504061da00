// The AVX2 build of the kernels. Every function here carries the target attribute, so the
// rest of the program stays baseline x86-64 and these run only after the CPU check.
#include "runtime/Kernels.h"
#include "runtime/FastExp.h"

#include <immintrin.h>

#include <cstdint>

#define VORLEX_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace vorlex::runtime::kernels {
namespace {

// How far ahead of the current weights to ask for the next ones: the hardware prefetcher
// alone leaves a core waiting on memory for much of a product.
constexpr size_t kPrefetchBytes = 4096;

template <DType S>
VORLEX_AVX2 inline float scalar(const void* base, size_t index)
{
    if constexpr (S == DType::F32) {
        return static_cast<const float*>(base)[index];
    } else if constexpr (S == DType::BF16) {
        return bf16ToFloat(static_cast<const uint16_t*>(base)[index]);
    } else {
        return _cvtsh_ss(static_cast<const uint16_t*>(base)[index]);
    }
}

VORLEX_AVX2 inline float horizontalSum(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

// Eight consecutive dense weights as floats.
template <DType T>
VORLEX_AVX2 inline __m256 loadDense(const void* base, size_t index)
{
    if constexpr (T == DType::F32) {
        return _mm256_loadu_ps(static_cast<const float*>(base) + index);
    } else if constexpr (T == DType::BF16) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint16_t*>(base) + index));
        return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
    } else {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint16_t*>(base) + index));
        return _mm256_cvtph_ps(h);
    }
}

// Eight consecutive quantised values of one row as floats: for 4 bits one word broadcast and
// shifted lane by lane, for 8 bits two words widened byte by byte.
template <int Bits>
VORLEX_AVX2 inline __m256 loadQuantized(const uint32_t* words, size_t index)
{
    if constexpr (Bits == 4) {
        const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
        const __m256i q = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(int(words[index / 8])), shifts),
                                           _mm256_set1_epi32(0xf));
        return _mm256_cvtepi32_ps(q);
    } else {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + index / 4));
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
    }
}

template <DType T>
VORLEX_AVX2 void denseMatvec(const WeightMatrix& w, const float* x, float* y, int rowBegin, int rowEnd)
{
    const size_t cols = size_t(w.cols);
    const size_t vectorCols = cols & ~size_t(15);
    for (int r = rowBegin; r < rowEnd; ++r) {
        const size_t base = size_t(r) * cols;
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        size_t c = 0;
        for (; c < vectorCols; c += 16) {
            a0 = _mm256_fmadd_ps(loadDense<T>(w.data, base + c), _mm256_loadu_ps(x + c), a0);
            a1 = _mm256_fmadd_ps(loadDense<T>(w.data, base + c + 8), _mm256_loadu_ps(x + c + 8), a1);
        }
        float acc = horizontalSum(_mm256_add_ps(a0, a1));
        for (; c < cols; ++c)
            acc += loadFloat(w.data, base + c, T) * x[c];
        y[r] = acc;
    }
}

// 4 bits: each run of 32 values is 16 bytes, value 2k in the low and value 2k+1 in the high
// nibble of byte k. Masking gives the even and the odd values as bytes, a byte shuffle widens
// eight of them to 32-bit lanes, and x comes in the matching order (VectorOperand).
template <DType S>
VORLEX_AVX2 void matvec4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    const float* x = v.nibbleOrder.data();
    const __m256i low = _mm256_set1_epi8(0x0f);
    // Bytes 0-3 into the lanes of the lower half and 4-7 into the upper; then 8-11 and 12-15.
    const __m256i first = _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 4, -1, -1, -1, 5,
                                           -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1);
    const __m256i second = _mm256_setr_epi8(8, -1, -1, -1, 9, -1, -1, -1, 10, -1, -1, -1, 11, -1, -1, -1, 12, -1, -1, -1,
                                            13, -1, -1, -1, 14, -1, -1, -1, 15, -1, -1, -1);
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        const unsigned char* scalesOfRow = w.rowScales(size_t(r));
        const unsigned char* biasesOfRow = w.rowBiases(size_t(r));
        __m256 total = _mm256_setzero_ps();
        float biasTerm = 0.0f;
        for (size_t g = 0; g < groups; ++g) {
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            for (size_t j = g * groupSize; j < (g + 1) * groupSize; j += 32) {
                _mm_prefetch(reinterpret_cast<const char*>(row + j / 2 + kPrefetchBytes), _MM_HINT_T0);
                const __m256i packed = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j / 2)));
                const __m256i even = _mm256_and_si256(packed, low);
                const __m256i odd = _mm256_and_si256(_mm256_srli_epi16(packed, 4), low);
                a0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(even, first)), _mm256_loadu_ps(x + j), a0);
                a1 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(even, second)), _mm256_loadu_ps(x + j + 8), a1);
                a2 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(odd, first)), _mm256_loadu_ps(x + j + 16), a2);
                a3 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(odd, second)), _mm256_loadu_ps(x + j + 24), a3);
            }
            const __m256 dot = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
            total = _mm256_fmadd_ps(_mm256_set1_ps(scalar<S>(scalesOfRow, g)), dot, total);
            biasTerm += scalar<S>(biasesOfRow, g) * v.sums[g];
        }
        y[r] = horizontalSum(total) + biasTerm;
    }
}

// The 32 codes of one MXFP4 group (16 bytes) as their doubled values, signed bytes: the
// even columns' in even, the odd ones' in odd.
VORLEX_AVX2 inline void mxfp4Bytes(const uint8_t* packed, __m128i& even, __m128i& odd)
{
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMxfp4Doubled));
    const __m128i low = _mm_set1_epi8(0x0f);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed));
    even = _mm_shuffle_epi8(table, _mm_and_si128(bytes, low));
    odd = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(bytes, 4), low));
}

VORLEX_AVX2 inline __m256 widen(__m128i bytes) { return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes)); }

// MXFP4: a table lookup turns the codes into doubled values, x comes in nibble order as for
// 4 bits, and each group's power of two applies once to its sum.
VORLEX_AVX2 void matvecMxfp4(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groups = size_t(w.groups());
    const float* x = v.nibbleOrder.data();
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        __m256 total = _mm256_setzero_ps();
        for (size_t g = 0; g < groups; ++g) {
            _mm_prefetch(reinterpret_cast<const char*>(row + g * 16 + kPrefetchBytes), _MM_HINT_T0);
            __m128i even, odd;
            mxfp4Bytes(row + g * 16, even, odd);
            const float* xg = x + g * 32;
            __m256 dot = _mm256_mul_ps(widen(even), _mm256_loadu_ps(xg));
            const __m256 a1 = _mm256_mul_ps(widen(_mm_srli_si128(even, 8)), _mm256_loadu_ps(xg + 8));
            dot = _mm256_fmadd_ps(widen(odd), _mm256_loadu_ps(xg + 16), dot);
            const __m256 a3 = _mm256_fmadd_ps(widen(_mm_srli_si128(odd, 8)), _mm256_loadu_ps(xg + 24), a1);
            total = _mm256_fmadd_ps(_mm256_set1_ps(mxfp4HalfScale(w.rowScales(size_t(r))[g])), _mm256_add_ps(dot, a3), total);
        }
        y[r] = horizontalSum(total);
    }
}

VORLEX_AVX2 void dequantizeMxfp4(const WeightMatrix& w, int rowBegin, int rowEnd, float* out)
{
    const size_t cols = size_t(w.cols);
    const size_t groups = size_t(w.groups());
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        float* dst = out + size_t(r - rowBegin) * cols;
        for (size_t g = 0; g < groups; ++g) {
            __m128i even, odd;
            mxfp4Bytes(row + g * 16, even, odd);
            const __m256 scale = _mm256_set1_ps(mxfp4HalfScale(w.rowScales(size_t(r))[g]));
            // Back to column order: the even and odd values interleaved.
            const __m128i first = _mm_unpacklo_epi8(even, odd), second = _mm_unpackhi_epi8(even, odd);
            float* at = dst + g * 32;
            _mm256_storeu_ps(at, _mm256_mul_ps(widen(first), scale));
            _mm256_storeu_ps(at + 8, _mm256_mul_ps(widen(_mm_srli_si128(first, 8)), scale));
            _mm256_storeu_ps(at + 16, _mm256_mul_ps(widen(second), scale));
            _mm256_storeu_ps(at + 24, _mm256_mul_ps(widen(_mm_srli_si128(second, 8)), scale));
        }
    }
}

// 8 bits: one byte per value, widened eight at a time.
template <DType S>
VORLEX_AVX2 void matvec8(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    const float* x = v.x;
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* row = w.rowData(size_t(r));
        const unsigned char* scalesOfRow = w.rowScales(size_t(r));
        const unsigned char* biasesOfRow = w.rowBiases(size_t(r));
        __m256 total = _mm256_setzero_ps();
        float biasTerm = 0.0f;
        for (size_t g = 0; g < groups; ++g) {
            __m256 a0 = _mm256_setzero_ps(), a1 = a0;
            for (size_t j = g * groupSize; j < (g + 1) * groupSize; j += 16) {
                _mm_prefetch(reinterpret_cast<const char*>(row + j + kPrefetchBytes), _MM_HINT_T0);
                const __m256 q0 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j))));
                const __m256 q1 = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j + 8))));
                a0 = _mm256_fmadd_ps(q0, _mm256_loadu_ps(x + j), a0);
                a1 = _mm256_fmadd_ps(q1, _mm256_loadu_ps(x + j + 8), a1);
            }
            total = _mm256_fmadd_ps(_mm256_set1_ps(scalar<S>(scalesOfRow, g)), _mm256_add_ps(a0, a1), total);
            biasTerm += scalar<S>(biasesOfRow, g) * v.sums[g];
        }
        y[r] = horizontalSum(total) + biasTerm;
    }
}

// Each group's weight scale times x's (VectorOperand::shortScales) into rowScale, and the bias
// terms Σ bias·Σx, eight groups at a time.
template <DType S>
VORLEX_AVX2 inline float prepareRow(const WeightMatrix& w, const VectorOperand& v, size_t row, float* rowScale)
{
    const size_t groups = size_t(w.groups());
    const unsigned char* scales = w.rowScales(row);
    const unsigned char* biases = w.rowBiases(row);
    __m256 bias = _mm256_setzero_ps();
    size_t g = 0;
    for (; g + 8 <= groups; g += 8) {
        _mm256_storeu_ps(rowScale + g, _mm256_mul_ps(loadDense<S>(scales, g), _mm256_loadu_ps(v.shortScales.data() + g)));
        bias = _mm256_fmadd_ps(loadDense<S>(biases, g), _mm256_loadu_ps(v.sums.data() + g), bias);
    }
    float tail = 0.0f;
    for (; g < groups; ++g) {
        rowScale[g] = scalar<S>(scales, g) * v.shortScales[g];
        tail += scalar<S>(biases, g) * v.sums[g];
    }
    return horizontalSum(bias) + tail;
}

// The fast path's integer form: weights widened to 16 bits meet x's integers in vpmaddwd, two
// products a lane per instruction, in place of a float conversion and a multiply-add per
// value. Exact in 32 bits: a lane adds groupSize / 8 products below 15·32767 (or 255·32767).
//
// 4 bits: a run of 32 values is 16 bytes; widened to 16 bits, a mask keeps the low nibbles
// (the even values) and a shift brings down the high ones (the odd values), against x in
// nibble order.
VORLEX_AVX2 inline void run4(const uint8_t* packed, const int16_t* x, __m256i& even, __m256i& odd)
{
    const __m256i wide = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(packed)));
    even = _mm256_add_epi32(even, _mm256_madd_epi16(_mm256_and_si256(wide, _mm256_set1_epi16(0x0f)),
                                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(x))));
    odd = _mm256_add_epi32(odd, _mm256_madd_epi16(_mm256_srli_epi16(wide, 4),
                                                  _mm256_load_si256(reinterpret_cast<const __m256i*>(x + 16))));
}

// Runs: the runs of 32 values in a group, when known at compile time (0: read from w), so
// that a group of 64 is two runs with no loop around them.
template <DType S, int Runs>
VORLEX_AVX2 void matvec4Shorts(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t runs = Runs > 0 ? size_t(Runs) : size_t(w.groupSize) / 32;
    const size_t groups = size_t(w.groups());
    alignas(32) float rowScale[kMaxVnniGroups];
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* q = w.rowData(size_t(r));
        const int16_t* x = v.shorts.data();
        const float bias = prepareRow<S>(w, v, size_t(r), rowScale);
        __m256 total = _mm256_setzero_ps();
        for (size_t g = 0; g < groups; ++g) {
            _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchBytes), _MM_HINT_T0);
            __m256i even = _mm256_setzero_si256(), odd = even;
            for (size_t k = 0; k < runs; ++k, q += 16, x += 32)
                run4(q, x, even, odd);
            total = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(even, odd)), _mm256_broadcast_ss(rowScale + g), total);
        }
        y[r] = horizontalSum(total) + bias;
    }
}

// 8 bits: sixteen bytes widened to 16 bits against x in column order.
template <DType S>
VORLEX_AVX2 void matvec8Shorts(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    alignas(32) float rowScale[kMaxVnniGroups];
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint8_t* q = w.rowData(size_t(r));
        const int16_t* x = v.shorts.data();
        const float bias = prepareRow<S>(w, v, size_t(r), rowScale);
        __m256 total = _mm256_setzero_ps();
        for (size_t g = 0; g < groups; ++g) {
            __m256i sum0 = _mm256_setzero_si256(), sum1 = sum0;
            const uint8_t* end = q + groupSize;
            for (; q + 32 <= end; q += 32, x += 32) {
                _mm_prefetch(reinterpret_cast<const char*>(q + kPrefetchBytes), _MM_HINT_T0);
                const __m256i w0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
                const __m256i w1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)));
                sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(w0, _mm256_load_si256(reinterpret_cast<const __m256i*>(x))));
                sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(w1, _mm256_load_si256(reinterpret_cast<const __m256i*>(x + 16))));
            }
            if (q < end) {
                const __m256i w0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
                sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(w0, _mm256_load_si256(reinterpret_cast<const __m256i*>(x))));
                q += 16;
                x += 16;
            }
            total = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(sum0, sum1)), _mm256_broadcast_ss(rowScale + g), total);
        }
        y[r] = horizontalSum(total) + bias;
    }
}

template <int Bits, DType S>
VORLEX_AVX2 void quantizedDequantize(const WeightMatrix& w, int rowBegin, int rowEnd, float* out)
{
    const size_t cols = size_t(w.cols);
    const size_t groupSize = size_t(w.groupSize);
    const size_t groups = size_t(w.groups());
    for (int r = rowBegin; r < rowEnd; ++r) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(w.rowData(size_t(r)));
        float* dst = out + size_t(r - rowBegin) * cols;
        for (size_t g = 0; g < groups; ++g) {
            const __m256 scale = _mm256_set1_ps(scalar<S>(w.rowScales(size_t(r)), g));
            const __m256 bias = _mm256_set1_ps(scalar<S>(w.rowBiases(size_t(r)), g));
            for (size_t j = 0; j < groupSize; j += 8) {
                const size_t c = g * groupSize + j;
                _mm256_storeu_ps(dst + c, _mm256_fmadd_ps(loadQuantized<Bits>(row, c), scale, bias));
            }
        }
    }
}

template <DType T>
VORLEX_AVX2 void denseDequantize(const WeightMatrix& w, int rowBegin, int rowEnd, float* out)
{
    const size_t cols = size_t(w.cols);
    const size_t vectorCols = cols & ~size_t(7);
    for (int r = rowBegin; r < rowEnd; ++r) {
        float* dst = out + size_t(r - rowBegin) * cols;
        const size_t base = size_t(r) * cols;
        size_t c = 0;
        for (; c < vectorCols; c += 8)
            _mm256_storeu_ps(dst + c, loadDense<T>(w.data, base + c));
        for (; c < cols; ++c)
            dst[c] = loadFloat(w.data, base + c, T);
    }
}

template <DType S>
VORLEX_AVX2 void quantizedMatvec(const WeightMatrix& w, const VectorOperand& v, float* y, int b, int e)
{
    if (!v.shorts.empty())
        switch (w.bits == 4 ? w.groupSize : 0) {
        case 0: return matvec8Shorts<S>(w, v, y, b, e);
        case 32: return matvec4Shorts<S, 1>(w, v, y, b, e);
        case 64: return matvec4Shorts<S, 2>(w, v, y, b, e);
        case 128: return matvec4Shorts<S, 4>(w, v, y, b, e);
        default: return matvec4Shorts<S, 0>(w, v, y, b, e);
        }
    if (w.bits == 4)
        matvec4<S>(w, v, y, b, e);
    else
        matvec8<S>(w, v, y, b, e);
}

template <int Bits>
VORLEX_AVX2 void quantizedDequantizeFor(const WeightMatrix& w, int b, int e, float* out)
{
    switch (w.scaleType) {
    case DType::BF16:
        return quantizedDequantize<Bits, DType::BF16>(w, b, e, out);
    case DType::F16:
        return quantizedDequantize<Bits, DType::F16>(w, b, e, out);
    default:
        return quantizedDequantize<Bits, DType::F32>(w, b, e, out);
    }
}

} // namespace

VORLEX_AVX2 void matvecAvx2(const WeightMatrix& w, const VectorOperand& v, float* y, int rowBegin, int rowEnd)
{
    if (w.isMxfp4())
        return matvecMxfp4(w, v, y, rowBegin, rowEnd);
    if (w.isQuantized()) {
        switch (w.scaleType) {
        case DType::BF16:
            return quantizedMatvec<DType::BF16>(w, v, y, rowBegin, rowEnd);
        case DType::F16:
            return quantizedMatvec<DType::F16>(w, v, y, rowBegin, rowEnd);
        default:
            return quantizedMatvec<DType::F32>(w, v, y, rowBegin, rowEnd);
        }
    }
    switch (w.type) {
    case DType::BF16:
        return denseMatvec<DType::BF16>(w, v.x, y, rowBegin, rowEnd);
    case DType::F16:
        return denseMatvec<DType::F16>(w, v.x, y, rowBegin, rowEnd);
    default:
        return denseMatvec<DType::F32>(w, v.x, y, rowBegin, rowEnd);
    }
}

VORLEX_AVX2 void dequantizeRowsAvx2(const WeightMatrix& w, int rowBegin, int rowEnd, float* out)
{
    if (w.isMxfp4())
        return dequantizeMxfp4(w, rowBegin, rowEnd, out);
    if (w.bits == 4)
        return quantizedDequantizeFor<4>(w, rowBegin, rowEnd, out);
    if (w.bits == 8)
        return quantizedDequantizeFor<8>(w, rowBegin, rowEnd, out);
    switch (w.type) {
    case DType::BF16:
        return denseDequantize<DType::BF16>(w, rowBegin, rowEnd, out);
    case DType::F16:
        return denseDequantize<DType::F16>(w, rowBegin, rowEnd, out);
    default:
        return denseDequantize<DType::F32>(w, rowBegin, rowEnd, out);
    }
}

VORLEX_AVX2 double exponentiateAvx2(const float* x, size_t n, float top, float scale, float* out)
{
    return exponentiateBlocks(x, n, top, scale, out);
}

} // namespace vorlex::runtime::kernels
