// The encoder's products and attention in AVX-512, over operands packed in panels of
// kKeyPanel columns: sixteen lanes a register where OpenBLAS takes its AVX2 kernels on CPUs
// newer than itself, and a head's keys packed once a call rather than for every block of
// queries. Every function carries the target attribute and runs only after the CPU check.
#include "runtime/whisper/WhisperKernels.h"

#include "runtime/FastExp.h"

// GCC 12's AVX-512 headers fill unused lanes from a self-initialised "undefined" vector,
// which its own flow analysis then reports.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#define VORLEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

namespace vorlex::runtime::whisper {
namespace {

constexpr int kPanelRows = 12; // rows of one step over the panels: 24 sums in registers
constexpr int kValueRows = 6;  // queries of one value step, four vectors of columns each: 24 sums

// out[i][0 .. columns) = scale · Σ_c a[i][c]·panel(c, ·) for R rows of a (aStride apart), over
// panelCount panels of [depth][kKeyPanel], panelStride floats apart; added to what out holds
// with accumulate.
template <int R>
VORLEX_AVX512 void panelRows(const float* a, size_t aStride, const float* panels, size_t panelStride, int panelCount,
                             int depth, float scale, int columns, bool accumulate, float* out, size_t outStride)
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
        const __mmask16 low = left >= 16 ? __mmask16(0xffff) : __mmask16((1u << left) - 1);
        const __mmask16 high = left >= 32 ? __mmask16(0xffff) : left > 16 ? __mmask16((1u << (left - 16)) - 1) : 0;
        for (int i = 0; i < R; ++i) {
            float* row = out + size_t(i) * outStride + size_t(p) * kKeyPanel;
            __m512 v0 = _mm512_mul_ps(acc[i][0], factor);
            __m512 v1 = _mm512_mul_ps(acc[i][1], factor);
            if (accumulate) {
                v0 = _mm512_add_ps(v0, _mm512_maskz_loadu_ps(low, row));
                v1 = _mm512_add_ps(v1, _mm512_maskz_loadu_ps(high, row + 16));
            }
            _mm512_mask_storeu_ps(row, low, v0);
            _mm512_mask_storeu_ps(row + 16, high, v1);
        }
    }
}

// out[i][c0 .. c0 + 16·V) = Σ_j s[i][j]·v[j][c0 ..] for R queries.
template <int R, int V>
VORLEX_AVX512 void valueRows(const float* s, size_t sStride, const float* values, size_t vStride, int keyCount,
                             float* out, size_t outStride)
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
    for (int i = 0; i < R; ++i)
        for (int v = 0; v < V; ++v)
            _mm512_storeu_ps(out + size_t(i) * outStride + size_t(16 * v), acc[i][v]);
}

using PanelRows = void (*)(const float*, size_t, const float*, size_t, int, int, float, int, bool, float*, size_t);
using ValueRows = void (*)(const float*, size_t, const float*, size_t, int, float*, size_t);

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

// Softmax over n scores in place.
VORLEX_AVX512 void softmaxRow(float* row, int n)
{
    const int whole = n & ~15;
    const __mmask16 tail = __mmask16((1u << (n - whole)) - 1);
    __m512 tops = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (int j = 0; j < whole; j += 16)
        tops = _mm512_max_ps(tops, _mm512_loadu_ps(row + j));
    tops = _mm512_mask_max_ps(tops, tail, tops, _mm512_maskz_loadu_ps(tail, row + whole));
    const float top = _mm512_reduce_max_ps(tops);
    for (int j = 0; j < n; ++j)
        row[j] = fastExp(row[j] - top);
    __m512 sums = _mm512_setzero_ps();
    for (int j = 0; j < whole; j += 16)
        sums = _mm512_add_ps(sums, _mm512_loadu_ps(row + j));
    sums = _mm512_add_ps(sums, _mm512_maskz_loadu_ps(tail, row + whole));
    const __m512 inverse = _mm512_set1_ps(1.0f / _mm512_reduce_add_ps(sums));
    for (int j = 0; j < whole; j += 16)
        _mm512_storeu_ps(row + j, _mm512_mul_ps(_mm512_loadu_ps(row + j), inverse));
    _mm512_mask_storeu_ps(row + whole, tail, _mm512_mul_ps(_mm512_maskz_loadu_ps(tail, row + whole), inverse));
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
                                       panelCount, headDim, scale, int(sStride), false, scores + size_t(i) * sStride,
                                       sStride);
    }
    for (int i = 0; i < queryCount; ++i)
        softmaxRow(scores + size_t(i) * sStride, keyCount);
    for (int i = 0; i < queryCount; i += kValueRows) {
        const int rows = std::min(kValueRows, queryCount - i);
        for (int c = 0; c < headDim; c += 64) {
            const int vectors = std::min(4, (headDim - c) / 16);
            kValueRowsOf[size_t(rows - 1)][size_t(vectors - 1)](scores + size_t(i) * sStride, sStride, values + c,
                                                                stride, keyCount,
                                                                out + size_t(i) * stride + size_t(c), stride);
        }
    }
}

VORLEX_AVX512 void multiplyPanelsAvx512(const float* x, size_t xStride, int tokens, const float* panels,
                                        size_t panelStride, int panelCount, int depth, int columns, bool accumulate,
                                        float* out, size_t outStride)
{
    for (int i = 0; i < tokens; i += kPanelRows) {
        const int rows = std::min(kPanelRows, tokens - i);
        kPanelRowsOf[size_t(rows - 1)](x + size_t(i) * xStride, xStride, panels, panelStride, panelCount, depth, 1.0f,
                                       columns, accumulate, out + size_t(i) * outStride, outStride);
    }
}

} // namespace vorlex::runtime::whisper
