// The encoder's products and attention in AVX-512, over operands packed in panels of
// kKeyPanel columns: sixteen lanes a register where OpenBLAS takes its AVX2 kernels on CPUs
// newer than itself, and a head's keys packed once a call rather than for every block of
// queries; and the layers around them (GELU, LayerNorm) at the same width. Every function
// carries the target attribute and runs only after the CPU check.
#include "runtime/whisper/WhisperKernels.h"

// GCC 12's AVX-512 headers fill unused lanes from a self-initialised "undefined" vector,
// which its own flow analysis then reports.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#define VORLEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

namespace vorlex::runtime::whisper {
namespace {

constexpr int kPanelRows = 12; // rows of one step over the panels: 24 sums in registers
constexpr int kValueRows = 6;  // queries of one value step, four vectors of columns each: 24 sums

// fastExp (FastExp.h) of sixteen values.
VORLEX_AVX512 inline __m512 exp16(__m512 x)
{
    x = _mm512_max_ps(x, _mm512_set1_ps(-87.0f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 p = _mm512_set1_ps(1.9875691500e-4f);
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.3981999507e-3f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(8.3334519073e-3f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(4.1665795894e-2f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.6666665459e-1f));
    p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(5.0000001201e-1f));
    p = _mm512_add_ps(_mm512_fmadd_ps(_mm512_mul_ps(p, r), r, r), _mm512_set1_ps(1.0f));
    const __m512i exponent = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(p, _mm512_castsi512_ps(exponent));
}

// GELU of sixteen values by the same erfc as the other instruction sets' (WhisperKernels.cpp).
VORLEX_AVX512 inline __m512 gelu16(__m512 v)
{
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 a = _mm512_mul_ps(_mm512_abs_ps(v), _mm512_set1_ps(float(std::numbers::sqrt2 / 2)));
    const __m512 t = _mm512_div_ps(one, _mm512_fmadd_ps(_mm512_set1_ps(0.3275911f), a, one));
    __m512 p = _mm512_set1_ps(1.061405429f);
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-1.453152027f));
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(1.421413741f));
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.284496736f));
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(0.254829592f));
    const __m512 erfc = _mm512_mul_ps(_mm512_mul_ps(p, t), exp16(_mm512_mul_ps(_mm512_sub_ps(_mm512_setzero_ps(), a), a)));
    const __mmask16 positive = _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_GE_OQ);
    const __m512 twicePhi = _mm512_mask_sub_ps(erfc, positive, _mm512_set1_ps(2.0f), erfc);
    return _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(0.5f), v), twicePhi);
}

constexpr __mmask16 lanes(int n) { return n >= 16 ? __mmask16(0xffff) : n <= 0 ? 0 : __mmask16((1u << n) - 1); }

// out[i][0 .. columns) = scale · Σ_c a[i][c]·panel(c, ·) for R rows of a (aStride apart), over
// panelCount panels of [depth][kKeyPanel], panelStride floats apart; added to what out holds
// with accumulate, then bias[0 .. columns) added (when given) and GELU taken with gelu.
template <int R>
VORLEX_AVX512 void panelRows(const float* a, size_t aStride, const float* panels, size_t panelStride, int panelCount,
                             int depth, float scale, int columns, bool accumulate, const float* bias, bool gelu,
                             float* out, size_t outStride)
{
    const __m512 factor = _mm512_set1_ps(scale);
    for (int p = 0; p < panelCount; ++p) {
        const float* k = panels + size_t(p) * panelStride;
        __m512 acc[R][2];
        for (int i = 0; i < R; ++i)
            acc[i][0] = acc[i][1] = _mm512_setzero_ps();
        for (int c = 0; c < depth; ++c) {
            const __m512 k0 = _mm512_loadu_ps(k + size_t(c) * kKeyPanel);
            const __m512 k1 = _mm512_loadu_ps(k + size_t(c) * kKeyPanel + 16);
            for (int i = 0; i < R; ++i) {
                const __m512 b = _mm512_set1_ps(a[size_t(i) * aStride + size_t(c)]);
                acc[i][0] = _mm512_fmadd_ps(b, k0, acc[i][0]);
                acc[i][1] = _mm512_fmadd_ps(b, k1, acc[i][1]);
            }
        }
        const int left = columns - p * kKeyPanel;
        const __mmask16 low = lanes(left);
        const __mmask16 high = lanes(left - 16);
        __m512 b0 = _mm512_setzero_ps(), b1 = _mm512_setzero_ps();
        if (bias) {
            b0 = _mm512_maskz_loadu_ps(low, bias + size_t(p) * kKeyPanel);
            b1 = _mm512_maskz_loadu_ps(high, bias + size_t(p) * kKeyPanel + 16);
        }
        for (int i = 0; i < R; ++i) {
            float* row = out + size_t(i) * outStride + size_t(p) * kKeyPanel;
            __m512 v0 = _mm512_mul_ps(acc[i][0], factor);
            __m512 v1 = _mm512_mul_ps(acc[i][1], factor);
            if (accumulate) {
                v0 = _mm512_add_ps(v0, _mm512_maskz_loadu_ps(low, row));
                v1 = _mm512_add_ps(v1, _mm512_maskz_loadu_ps(high, row + 16));
            }
            if (bias) {
                v0 = _mm512_add_ps(v0, b0);
                v1 = _mm512_add_ps(v1, b1);
            }
            if (gelu) {
                v0 = gelu16(v0);
                v1 = gelu16(v1);
            }
            _mm512_mask_storeu_ps(row, low, v0);
            _mm512_mask_storeu_ps(row + 16, high, v1);
        }
    }
}

// out[i][c0 .. c0 + 16·V) = scales[i] · Σ_j s[i][j]·v[j][c0 ..] for R queries.
template <int R, int V>
VORLEX_AVX512 void valueRows(const float* s, size_t sStride, const float* values, size_t vStride, int keyCount,
                             const float* scales, float* out, size_t outStride)
{
    __m512 acc[R][V];
    for (int i = 0; i < R; ++i)
        for (int v = 0; v < V; ++v)
            acc[i][v] = _mm512_setzero_ps();
    for (int j = 0; j < keyCount; ++j) {
        const float* row = values + size_t(j) * vStride;
        __m512 x[V];
        for (int v = 0; v < V; ++v)
            x[v] = _mm512_loadu_ps(row + 16 * v);
        for (int i = 0; i < R; ++i) {
            const __m512 p = _mm512_set1_ps(s[size_t(i) * sStride + size_t(j)]);
            for (int v = 0; v < V; ++v)
                acc[i][v] = _mm512_fmadd_ps(p, x[v], acc[i][v]);
        }
    }
    for (int i = 0; i < R; ++i) {
        const __m512 scale = _mm512_set1_ps(scales[i]);
        for (int v = 0; v < V; ++v)
            _mm512_storeu_ps(out + size_t(i) * outStride + size_t(16 * v), _mm512_mul_ps(acc[i][v], scale));
    }
}

using PanelRows = void (*)(const float*, size_t, const float*, size_t, int, int, float, int, bool, const float*, bool,
                           float*, size_t);
using ValueRows = void (*)(const float*, size_t, const float*, size_t, int, const float*, float*, size_t);

template <size_t... I>
constexpr std::array<PanelRows, sizeof...(I)> panelTable(std::index_sequence<I...>)
{
    return {&panelRows<int(I) + 1>...};
}

template <int R, size_t... V>
constexpr std::array<ValueRows, sizeof...(V)> valueTableRow(std::index_sequence<V...>)
{
    return {&valueRows<R, int(V) + 1>...};
}

template <size_t... R>
constexpr std::array<std::array<ValueRows, 4>, sizeof...(R)> valueTable(std::index_sequence<R...>)
{
    return {valueTableRow<int(R) + 1>(std::make_index_sequence<4>())...};
}

// By rows (and for values, vectors of columns) less one.
constexpr auto kPanelRowsOf = panelTable(std::make_index_sequence<kPanelRows>());
constexpr auto kValueRowsOf = valueTable(std::make_index_sequence<kValueRows>());

// The softmax's numerators over n scores in place, e^(s − max); returns one over their sum, which
// the sums of values take at the end, sparing a pass over the scores.
VORLEX_AVX512 float exponentiateRow(float* row, int n)
{
    const int whole = n & ~15;
    const __mmask16 tail = lanes(n - whole);
    __m512 tops = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (int j = 0; j < whole; j += 16)
        tops = _mm512_max_ps(tops, _mm512_loadu_ps(row + j));
    tops = _mm512_mask_max_ps(tops, tail, tops, _mm512_maskz_loadu_ps(tail, row + whole));
    const __m512 top = _mm512_set1_ps(_mm512_reduce_max_ps(tops));
    __m512 sums = _mm512_setzero_ps();
    for (int j = 0; j < whole; j += 16) {
        const __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(row + j), top));
        _mm512_storeu_ps(row + j, e);
        sums = _mm512_add_ps(sums, e);
    }
    const __m512 e = exp16(_mm512_sub_ps(_mm512_maskz_loadu_ps(tail, row + whole), top));
    _mm512_mask_storeu_ps(row + whole, tail, e);
    sums = _mm512_mask_add_ps(sums, tail, sums, e);
    return 1.0f / _mm512_reduce_add_ps(sums);
}

} // namespace

VORLEX_AVX512 void attendQueriesAvx512(const float* queries, int queryCount, int rowStride, const float* panels,
                                       int keyCount, const float* values, int headDim, float* scores, float* out)
{
    const int panelCount = (keyCount + kKeyPanel - 1) / kKeyPanel;
    const size_t sStride = size_t(panelCount) * kKeyPanel;
    const size_t stride = size_t(rowStride);
    const float scale = 1.0f / std::sqrt(float(headDim));
    for (int i = 0; i < queryCount; i += kPanelRows) {
        const int rows = std::min(kPanelRows, queryCount - i);
        kPanelRowsOf[size_t(rows - 1)](queries + size_t(i) * stride, stride, panels, size_t(headDim) * kKeyPanel,
                                       panelCount, headDim, scale, int(sStride), false, nullptr, false,
                                       scores + size_t(i) * sStride, sStride);
    }
    float inverses[kValueRows];
    for (int i = 0; i < queryCount; i += kValueRows) {
        const int rows = std::min(kValueRows, queryCount - i);
        for (int r = 0; r < rows; ++r)
            inverses[r] = exponentiateRow(scores + size_t(i + r) * sStride, keyCount);
        for (int c = 0; c < headDim; c += 64) {
            const int vectors = std::min(4, (headDim - c) / 16);
            kValueRowsOf[size_t(rows - 1)][size_t(vectors - 1)](scores + size_t(i) * sStride, sStride, values + c,
                                                                stride, keyCount, inverses,
                                                                out + size_t(i) * stride + size_t(c), stride);
        }
    }
}

VORLEX_AVX512 void multiplyPanelsAvx512(const float* x, size_t xStride, int tokens, const float* panels,
                                        size_t panelStride, int panelCount, int depth, int columns, bool accumulate,
                                        const float* bias, bool gelu, float* out, size_t outStride)
{
    for (int i = 0; i < tokens; i += kPanelRows) {
        const int rows = std::min(kPanelRows, tokens - i);
        kPanelRowsOf[size_t(rows - 1)](x + size_t(i) * xStride, xStride, panels, panelStride, panelCount, depth, 1.0f,
                                       columns, accumulate, bias, gelu, out + size_t(i) * outStride, outStride);
    }
}

VORLEX_AVX512 void geluAvx512(float* x, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(x + i, gelu16(_mm512_loadu_ps(x + i)));
    const __mmask16 tail = lanes(int(n - i));
    _mm512_mask_storeu_ps(x + i, tail, gelu16(_mm512_maskz_loadu_ps(tail, x + i)));
}

// Sums in float lanes, two vectors at a time: the scalar form's sums in double are one chain
// of dependent adds, a few thousand cycles a row.
VORLEX_AVX512 void layerNormAvx512(const float* x, const float* weight, const float* bias, float* out, int n, float eps)
{
    const int pairs = n & ~31;
    const int whole = n & ~15;
    const __mmask16 tail = lanes(n - whole);
    __m512 even = _mm512_setzero_ps(), odd = _mm512_setzero_ps();
    for (int i = 0; i < pairs; i += 32) {
        even = _mm512_add_ps(even, _mm512_loadu_ps(x + i));
        odd = _mm512_add_ps(odd, _mm512_loadu_ps(x + i + 16));
    }
    if (whole > pairs)
        even = _mm512_add_ps(even, _mm512_loadu_ps(x + pairs));
    even = _mm512_add_ps(even, _mm512_maskz_loadu_ps(tail, x + whole));
    const __m512 mean = _mm512_set1_ps(_mm512_reduce_add_ps(_mm512_add_ps(even, odd)) / float(n));
    even = odd = _mm512_setzero_ps();
    for (int i = 0; i < pairs; i += 32) {
        const __m512 d0 = _mm512_sub_ps(_mm512_loadu_ps(x + i), mean);
        const __m512 d1 = _mm512_sub_ps(_mm512_loadu_ps(x + i + 16), mean);
        even = _mm512_fmadd_ps(d0, d0, even);
        odd = _mm512_fmadd_ps(d1, d1, odd);
    }
    if (whole > pairs) {
        const __m512 d = _mm512_sub_ps(_mm512_loadu_ps(x + pairs), mean);
        even = _mm512_fmadd_ps(d, d, even);
    }
    const __m512 d = _mm512_maskz_sub_ps(tail, _mm512_maskz_loadu_ps(tail, x + whole), mean);
    even = _mm512_fmadd_ps(d, d, even);
    const float variance = _mm512_reduce_add_ps(_mm512_add_ps(even, odd)) / float(n);
    const __m512 scale = _mm512_set1_ps(1.0f / std::sqrt(variance + eps));
    for (int i = 0; i < whole; i += 16) {
        const __m512 v = _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(x + i), mean), scale);
        _mm512_storeu_ps(out + i, _mm512_fmadd_ps(v, _mm512_loadu_ps(weight + i), _mm512_loadu_ps(bias + i)));
    }
    const __m512 v = _mm512_mul_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(tail, x + whole), mean), scale);
    _mm512_mask_storeu_ps(out + whole, tail,
                          _mm512_fmadd_ps(v, _mm512_maskz_loadu_ps(tail, weight + whole),
                                          _mm512_maskz_loadu_ps(tail, bias + whole)));
}

} // namespace vorlex::runtime::whisper
