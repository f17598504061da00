#include "runtime/whisper/WhisperKernels.h"

#include "runtime/Blas.h"
#include "runtime/FastExp.h"
#include "runtime/Kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vorlex::runtime::whisper {
namespace {

// Queries a BLAS task covers: scores of a block stay within a few megabytes.
constexpr int kQueryBlock = 128;

// Sixteen running sums, which the compiler keeps in vector registers of any width: a single
// sum would be one chain of dependent adds.
[[gnu::always_inline]] inline float rowDot(const float* a, const float* b, int n)
{
    float sums[16] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 16; ++k)
            sums[k] += a[i + k] * b[i + k];
    float total = 0.0f;
    for (float v : sums)
        total += v;
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

[[gnu::always_inline]] inline void softmaxBody(float* row, int n)
{
    float tops[16];
    std::fill(tops, tops + 16, -std::numeric_limits<float>::infinity());
    int j = 0;
    for (; j + 16 <= n; j += 16)
        for (int k = 0; k < 16; ++k)
            tops[k] = std::max(tops[k], row[j + k]);
    float top = *std::max_element(tops, tops + 16);
    for (; j < n; ++j)
        top = std::max(top, row[j]);
    float sums[16] = {};
    j = 0;
    for (; j + 16 <= n; j += 16)
        for (int k = 0; k < 16; ++k) {
            row[j + k] = fastExp(row[j + k] - top);
            sums[k] += row[j + k];
        }
    float sum = 0.0f;
    for (float v : sums)
        sum += v;
    for (; j < n; ++j) {
        row[j] = fastExp(row[j] - top);
        sum += row[j];
    }
    const float inverse = 1.0f / sum;
    for (j = 0; j < n; ++j)
        row[j] *= inverse;
}

// One query of one head over every key: the decoder's attention, a good part of a decoded
// token's time when it reads the 1,500 keys and values of a window.
[[gnu::always_inline]] inline void attendOneBody(const float* q, const float* keys, const float* values, int keyCount,
                                                 int headDim, int rowStride, float scale, float* scores, float* out)
{
    for (int j = 0; j < keyCount; ++j)
        scores[j] = scale * rowDot(q, keys + size_t(j) * size_t(rowStride), headDim);
    softmaxBody(scores, keyCount);
    std::fill(out, out + headDim, 0.0f);
    for (int j = 0; j < keyCount; ++j) {
        const float* v = values + size_t(j) * size_t(rowStride);
        const float p = scores[j];
        for (int i = 0; i < headDim; ++i)
            out[i] += p * v[i];
    }
}

// x·Φ(x) = x·(1 − erfc(x/√2)/2), with erfc of |x|/√2 by Abramowitz and Stegun 7.1.26 (absolute
// error below 1.5e-7) in plain arithmetic the compiler vectorises: std::erf is a call per value,
// and the encoder takes some millions of them a window.
[[gnu::always_inline]] inline void geluBody(float* x, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const float v = x[i];
        const float a = std::fabs(v) * float(std::numbers::sqrt2 / 2);
        const float t = 1.0f / (1.0f + 0.3275911f * a);
        float p = 1.061405429f;
        p = p * t - 1.453152027f;
        p = p * t + 1.421413741f;
        p = p * t - 0.284496736f;
        p = p * t + 0.254829592f;
        const float erfc = p * t * fastExp(-a * a);
        x[i] = 0.5f * v * (v >= 0.0f ? 2.0f - erfc : erfc);
    }
}

#define VORLEX_WHISPER_KERNELS(suffix)                                                                          \
    void softmaxRow##suffix(float* row, int n) { softmaxBody(row, n); }                                            \
    void gelu##suffix(float* x, size_t n) { geluBody(x, n); }                                                      \
    void attendOne##suffix(const float* q, const float* keys, const float* values, int keyCount, int headDim,  \
                           int rowStride, float scale, float* scores, float* out)                              \
    {                                                                                                           \
        attendOneBody(q, keys, values, keyCount, headDim, rowStride, scale, scores, out);                      \
    }
__attribute__((target("avx2,fma,f16c"))) VORLEX_WHISPER_KERNELS(Avx2)
VORLEX_WHISPER_KERNELS(Baseline)
#undef VORLEX_WHISPER_KERNELS

// attendOne for heads of whole vectors. A key's score summed across a vector register is a chain
// of dependent adds as long as the vector's lanes (most of a dot product of 64); eight keys'
// sums are folded into one register together instead, and the weighted values gather in
// registers, four vectors of columns at a time.
__attribute__((target("avx2,fma"))) void attendEights(const float* q, const float* keys, const float* values,
                                                       int keyCount, int headDim, int rowStride, float scale,
                                                       float* scores, float* out)
{
    const size_t stride = size_t(rowStride);
    int j = 0;
    for (; j + 8 <= keyCount; j += 8) {
        __m256 acc[8];
        for (__m256& a : acc)
            a = _mm256_setzero_ps();
        for (int c = 0; c < headDim; c += 8) {
            const __m256 query = _mm256_loadu_ps(q + c);
            for (int k = 0; k < 8; ++k)
                acc[k] = _mm256_fmadd_ps(_mm256_loadu_ps(keys + size_t(j + k) * stride + size_t(c)), query, acc[k]);
        }
        // Lanes 0–3 of the first four keys' sums in the low half, lanes 4–7 in the high half;
        // likewise for the last four.
        const __m256 first = _mm256_hadd_ps(_mm256_hadd_ps(acc[0], acc[1]), _mm256_hadd_ps(acc[2], acc[3]));
        const __m256 last = _mm256_hadd_ps(_mm256_hadd_ps(acc[4], acc[5]), _mm256_hadd_ps(acc[6], acc[7]));
        const __m256 sums = _mm256_add_ps(_mm256_permute2f128_ps(first, last, 0x20),
                                          _mm256_permute2f128_ps(first, last, 0x31));
        _mm256_storeu_ps(scores + j, _mm256_mul_ps(sums, _mm256_set1_ps(scale)));
    }
    for (; j < keyCount; ++j) {
        float dot = 0.0f;
        for (int c = 0; c < headDim; ++c)
            dot += q[c] * keys[size_t(j) * stride + size_t(c)];
        scores[j] = scale * dot;
    }
    softmaxRowAvx2(scores, keyCount);
    for (int c = 0; c < headDim; c += 32) {
        const int vectors = std::min(4, (headDim - c) / 8);
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int k = 0; k < keyCount; ++k) {
            const __m256 p = _mm256_broadcast_ss(scores + k);
            const float* v = values + size_t(k) * stride + size_t(c);
            for (int i = 0; i < vectors; ++i)
                acc[i] = _mm256_fmadd_ps(p, _mm256_loadu_ps(v + 8 * i), acc[i]);
        }
        for (int i = 0; i < vectors; ++i)
            _mm256_storeu_ps(out + c + 8 * i, acc[i]);
    }
}

// One weight of a matrix in any of its layouts.
float weightAt(const WeightMatrix& w, int row, int col)
{
    const size_t index = size_t(row) * size_t(w.cols) + size_t(col);
    if (!w.isQuantized())
        return loadFloat(w.data, index, w.type);
    const int perWord = 32 / w.bits;
    const uint32_t word = static_cast<const uint32_t*>(w.data)[index / size_t(perWord)];
    const uint32_t q = (word >> (w.bits * int(index % size_t(perWord)))) & ((1u << w.bits) - 1);
    const size_t group = size_t(row) * size_t(w.groups()) + size_t(col / w.groupSize);
    return loadFloat(w.scales, group, w.scaleType) * float(q) + loadFloat(w.biases, group, w.scaleType);
}

void addColumnProductBaseline(const WeightMatrix& w, int colBegin, int colEnd, const float* v, float* y)
{
    for (int r = 0; r < w.rows; ++r) {
        float sum = 0.0f;
        for (int c = colBegin; c < colEnd; ++c)
            sum += weightAt(w, r, c) * v[c - colBegin];
        y[r] += sum;
    }
}

template <DType T>
__attribute__((target("avx2,fma,f16c"))) inline __m256 loadEight(const void* base, size_t index)
{
    if constexpr (T == DType::F32) {
        return _mm256_loadu_ps(static_cast<const float*>(base) + index);
    } else {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint16_t*>(base) + index));
        if constexpr (T == DType::F16)
            return _mm256_cvtph_ps(h);
        else
            return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
    }
}

// The rows' blocks lie a whole row apart, too far for the hardware prefetcher to follow: the
// block some rows ahead is asked for by hand. Four rows' sums are folded across their vector
// registers together, as attendEights does for keys.
template <DType T>
__attribute__((target("avx2,fma,f16c"))) void denseColumnProduct(const WeightMatrix& w, int colBegin, int colEnd,
                                                                 const float* v, float* y)
{
    constexpr int kAhead = 8;
    const size_t element = T == DType::F32 ? 4 : 2;
    const int n = colEnd - colBegin;
    const int vectorCols = n & ~7;
    const char* bytes = static_cast<const char*>(w.data);
    const auto rowStart = [&](int r) { return size_t(r) * size_t(w.cols) + size_t(colBegin); };
    const auto tail = [&](int r) {
        float sum = 0.0f;
        for (int c = vectorCols; c < n; ++c)
            sum += loadFloat(w.data, rowStart(r) + size_t(c), T) * v[c];
        return sum;
    };
    int r = 0;
    for (; r + 4 <= w.rows; r += 4) {
        for (int k = 0; k < 4 && r + kAhead + k < w.rows; ++k) {
            const char* ahead = bytes + rowStart(r + kAhead + k) * element;
            for (size_t b = 0; b < size_t(n) * element; b += 64)
                _mm_prefetch(ahead + b, _MM_HINT_T0);
        }
        __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int c = 0; c < vectorCols; c += 8) {
            const __m256 x = _mm256_loadu_ps(v + c);
            for (int k = 0; k < 4; ++k)
                acc[k] = _mm256_fmadd_ps(loadEight<T>(w.data, rowStart(r + k) + size_t(c)), x, acc[k]);
        }
        const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(acc[0], acc[1]), _mm256_hadd_ps(acc[2], acc[3]));
        __m128 sums = _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
        if (vectorCols < n)
            sums = _mm_add_ps(sums, _mm_setr_ps(tail(r), tail(r + 1), tail(r + 2), tail(r + 3)));
        _mm_storeu_ps(y + r, _mm_add_ps(_mm_loadu_ps(y + r), sums));
    }
    for (; r < w.rows; ++r) {
        float sum = tail(r);
        for (int c = 0; c < vectorCols; ++c)
            sum += loadFloat(w.data, rowStart(r) + size_t(c), T) * v[c];
        y[r] += sum;
    }
}

void addColumnProductAvx2(const WeightMatrix& w, int colBegin, int colEnd, const float* v, float* y)
{
    switch (w.isQuantized() ? DType::U32 : w.type) {
    case DType::F32:
        return denseColumnProduct<DType::F32>(w, colBegin, colEnd, v, y);
    case DType::F16:
        return denseColumnProduct<DType::F16>(w, colBegin, colEnd, v, y);
    case DType::BF16:
        return denseColumnProduct<DType::BF16>(w, colBegin, colEnd, v, y);
    default:
        return addColumnProductBaseline(w, colBegin, colEnd, v, y);
    }
}

// Chosen by the CPU's features, as the runtime's other kernels are.
const auto softmaxRow = kernels::cpuHasAvx2() ? softmaxRowAvx2 : softmaxRowBaseline;
const auto attendOne = kernels::cpuHasAvx2() ? attendOneAvx2 : attendOneBaseline;
const auto geluValues = kernels::cpuHasAvx512() ? geluAvx512 : kernels::cpuHasAvx2() ? geluAvx2 : geluBaseline;
const auto columnProduct = kernels::cpuHasAvx2() ? addColumnProductAvx2 : addColumnProductBaseline;
// Asked once: cpuid leaves a virtual machine for its host, some microseconds a call.
const bool vectorHeads = kernels::cpuHasAvx2();
const bool wideVectors = kernels::cpuHasAvx512();

// Columns of x a pass over a chunk's panels takes: two panels of as many (128 KB) stay in the
// core's second-level cache while the token rows go by.
constexpr int kPanelDepth = 512;
// Panels of weight rows a task covers, for a block of tokens.
constexpr int kChunkPanels = 2;

// Each weight is dequantised and packed once, [panel][cols][kKeyPanel], zero past its rows, so
// that any number of token blocks share it.
// With bias (of a single product) and gelu, as multiplyPanelsAvx512 takes them.
void panelProducts(ThreadPool& pool, std::initializer_list<Product> products, const float* x, int tokens,
                   const float* bias = nullptr, bool gelu = false)
{
    struct Panel {
        const Product* product;
        int row;
        float* packed;
    };
    // Kept from call to call, as the attention's keys are.
    thread_local Buffer store;
    size_t total = 0;
    for (const Product& p : products)
        total += size_t((p.w->rows + kKeyPanel - 1) / kKeyPanel) * kKeyPanel * size_t(p.w->cols);
    float* packed = store.reserve(total);
    std::vector<Panel> panels;
    for (const Product& p : products)
        for (int r = 0; r < p.w->rows; r += kKeyPanel, packed += kKeyPanel * size_t(p.w->cols))
            panels.push_back({&p, r, packed});
    pool.run(int(panels.size()), [&](int index, int) {
        const Panel& panel = panels[size_t(index)];
        const WeightMatrix& w = *panel.product->w;
        const size_t cols = size_t(w.cols);
        const int rows = std::min(kKeyPanel, w.rows - panel.row);
        thread_local Buffer tile;
        float* dense = tile.reserve(size_t(rows) * cols);
        kernels::dequantizeRows(w, panel.row, panel.row + rows, dense);
        for (size_t c = 0; c < cols; ++c) {
            float* column = panel.packed + c * kKeyPanel;
            for (int lane = 0; lane < rows; ++lane)
                column[lane] = dense[size_t(lane) * cols + c];
            std::fill(column + rows, column + kKeyPanel, 0.0f);
        }
    });

    // Chunks of a product's panels, each over blocks of tokens: enough tasks that a core held
    // up by other work delays little, each long enough to stream its panels at full rate.
    std::vector<size_t> chunks;
    for (size_t i = 0; i < panels.size(); ++i)
        if (panels[i].row % (kChunkPanels * kKeyPanel) == 0)
            chunks.push_back(i);
    const int wanted = 8 * pool.size();
    const int blocks = std::clamp((wanted + int(chunks.size()) - 1) / int(chunks.size()), 1, std::max(1, tokens / 96));
    const int blockSize = (tokens + blocks - 1) / blocks;
    pool.run(int(chunks.size()) * blocks, [&](int task, int) {
        const Panel& panel = panels[chunks[size_t(task / blocks)]];
        const WeightMatrix& w = *panel.product->w;
        const size_t cols = size_t(w.cols);
        const int first = (task % blocks) * blockSize;
        const int count = std::min(tokens, first + blockSize) - first;
        const int rows = std::min(w.rows - panel.row, kChunkPanels * kKeyPanel);
        const int panelCount = (rows + kKeyPanel - 1) / kKeyPanel;
        for (int c0 = 0; c0 < w.cols; c0 += kPanelDepth) {
            const bool last = c0 + kPanelDepth >= w.cols;
            multiplyPanelsAvx512(x + size_t(first) * cols + size_t(c0), cols, count, panel.packed + size_t(c0) * kKeyPanel,
                                 kKeyPanel * cols, panelCount, std::min(kPanelDepth, w.cols - c0), rows, c0 > 0,
                                 last && bias ? bias + panel.row : nullptr, last && gelu,
                                 panel.product->out + size_t(first) * size_t(w.rows) + size_t(panel.row), size_t(w.rows));
        }
    });
}

// Queries an AVX-512 task covers: its scores (some hundred kilobytes) stay in the core's cache.
constexpr int kWideQueryBlock = 48;

void packedAttention(ThreadPool& pool, float* queries, const float* queryBias, int queryCount, const float* keys,
                     const float* values, int keyCount, int heads, int headDim, int rowStride, float* out)
{
    const int panels = (keyCount + kKeyPanel - 1) / kKeyPanel;
    const size_t headFloats = size_t(panels) * kKeyPanel * size_t(headDim);
    // Kept from call to call: a window packs its keys once a layer, and fresh megabytes would
    // fault their pages in every time.
    thread_local Buffer packed;
    float* keyPanels = packed.reserve(headFloats * size_t(heads));
    pool.runRanges(heads * panels, 8, [&](int begin, int end, int) {
        for (int task = begin; task < end; ++task) {
            const int h = task / panels;
            const int p = task % panels;
            float* panel = keyPanels + size_t(h) * headFloats + size_t(p) * size_t(headDim) * kKeyPanel;
            for (int lane = 0; lane < kKeyPanel; ++lane) {
                const int j = p * kKeyPanel + lane;
                const float* key =
                    j < keyCount ? keys + size_t(j) * size_t(rowStride) + size_t(h) * size_t(headDim) : nullptr;
                for (int c = 0; c < headDim; ++c)
                    panel[size_t(c) * kKeyPanel + size_t(lane)] = key ? key[c] : 0.0f;
            }
        }
    });
    const int blocks = (queryCount + kWideQueryBlock - 1) / kWideQueryBlock;
    pool.run(heads * blocks, [&](int task, int) {
        const int h = task / blocks;
        const int first = (task % blocks) * kWideQueryBlock;
        const int rows = std::min(kWideQueryBlock, queryCount - first);
        const size_t column = size_t(h) * size_t(headDim);
        float* q = queries + size_t(first) * size_t(rowStride) + column;
        if (queryBias)
            for (int r = 0; r < rows; ++r)
                for (int i = 0; i < headDim; ++i)
                    q[size_t(r) * size_t(rowStride) + size_t(i)] += queryBias[column + size_t(i)];
        thread_local Buffer scores;
        float* s = scores.reserve(size_t(rows) * size_t(panels) * kKeyPanel);
        attendQueriesAvx512(q, rows, rowStride, keyPanels + size_t(h) * headFloats, keyCount, values + column, headDim,
                            s, out + size_t(first) * size_t(rowStride) + column);
    });
}

} // namespace

void layerNorm(const float* x, const float* weight, const float* bias, float* out, int n, float eps)
{
    if (wideVectors)
        return layerNormAvx512(x, weight, bias, out, n, eps);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i];
    const float mean = float(sum / n);
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const float d = x[i] - mean;
        squares += double(d) * d;
    }
    const float scale = 1.0f / std::sqrt(float(squares / n) + eps);
    for (int i = 0; i < n; ++i)
        out[i] = (x[i] - mean) * scale * weight[i] + bias[i];
}

void layerNormRows(ThreadPool& pool, const float* x, const float* weight, const float* bias, float* out, int rows, int n)
{
    pool.runRanges(rows, 8, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r)
            layerNorm(x + size_t(r) * size_t(n), weight, bias, out + size_t(r) * size_t(n), n);
    });
}

void residualNormRows(ThreadPool& pool, float* residual, const float* out, const float* bias, const float* weight,
                      const float* normBias, float* normed, int rows, int cols)
{
    pool.runRanges(rows, 8, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            float* x = residual + size_t(r) * size_t(cols);
            const float* o = out + size_t(r) * size_t(cols);
            for (int c = 0; c < cols; ++c)
                x[c] += o[c] + bias[c];
            layerNorm(x, weight, normBias, normed + size_t(r) * size_t(cols), cols);
        }
    });
}

void gelu(float* x, size_t n) { geluValues(x, n); }

void geluRows(ThreadPool& pool, float* x, int rows, int cols, const float* bias)
{
    pool.runRanges(rows, 16, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            float* row = x + size_t(r) * size_t(cols);
            if (bias)
                for (int c = 0; c < cols; ++c)
                    row[c] += bias[c];
            geluValues(row, size_t(cols));
        }
    });
}

void addBias(ThreadPool& pool, float* out, const float* bias, int rows, int cols)
{
    pool.runRanges(rows, 16, [&](int begin, int end, int) {
        for (int r = begin; r < end; ++r) {
            float* row = out + size_t(r) * size_t(cols);
            for (int c = 0; c < cols; ++c)
                row[c] += bias[c];
        }
    });
}

void convolution(Multiplier& multiply, ThreadPool& pool, const WeightMatrix& weight, const float* bias,
                 const float* input, int length, int channels, int stride, float* output, Buffer& scratch)
{
    const int outLength = convolutionLength(length, stride);
    const int cols = channels * 3;
    float* unfolded = scratch.reserve(size_t(outLength) * size_t(cols));
    // Row t holds, for each channel c, the inputs at t·stride − 1, t·stride and t·stride + 1,
    // zero beyond the ends: the weight's own order, so the product is one multiply.
    pool.runRanges(outLength, 16, [&](int begin, int end, int) {
        for (int t = begin; t < end; ++t) {
            float* row = unfolded + size_t(t) * size_t(cols);
            for (int k = 0; k < 3; ++k) {
                const int at = t * stride + k - 1;
                const float* source = at >= 0 && at < length ? input + size_t(at) * size_t(channels) : nullptr;
                for (int c = 0; c < channels; ++c)
                    row[c * 3 + k] = source ? source[c] : 0.0f;
            }
        }
    });
    encoderProductGelu(multiply, pool, {&weight, output}, bias, unfolded, outLength);
}

void attention(ThreadPool& pool, float* queries, const float* queryBias, int queryCount, const float* keys,
               const float* values, int keyCount, int heads, int headDim, int rowStride, float* out)
{
    if (wideVectors && headDim % 16 == 0)
        return packedAttention(pool, queries, queryBias, queryCount, keys, values, keyCount, heads, headDim, rowStride,
                               out);
    const float scale = 1.0f / std::sqrt(float(headDim));
    const int blocks = (queryCount + kQueryBlock - 1) / kQueryBlock;
    std::vector<std::vector<float>> scores(size_t(pool.size()));
    pool.run(heads * blocks, [&](int task, int worker) {
        const int h = task / blocks;
        const int first = (task % blocks) * kQueryBlock;
        const int rows = std::min(kQueryBlock, queryCount - first);
        std::vector<float>& s = scores[size_t(worker)];
        s.resize(size_t(kQueryBlock) * size_t(keyCount));
        const size_t column = size_t(h) * size_t(headDim);
        if (queryBias)
            for (int r = first; r < first + rows; ++r) {
                float* q = queries + size_t(r) * size_t(rowStride) + column;
                for (int i = 0; i < headDim; ++i)
                    q[i] += queryBias[column + size_t(i)];
            }
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keyCount, headDim, scale,
                     queries + size_t(first) * size_t(rowStride) + column, rowStride, keys + column, rowStride, 0.0f,
                     s.data(), keyCount);
        for (int r = 0; r < rows; ++r)
            softmaxRow(s.data() + size_t(r) * size_t(keyCount), keyCount);
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, headDim, keyCount, 1.0f, s.data(), keyCount,
                     values + column, rowStride, 0.0f, out + size_t(first) * size_t(rowStride) + column, rowStride);
    });
}

void encoderProducts(Multiplier& multiply, ThreadPool& pool, std::initializer_list<Product> products, const float* x,
                     int tokens)
{
    if (wideVectors && tokens > 1)
        panelProducts(pool, products, x, tokens);
    else
        multiply.run(products, x, tokens);
}

void encoderProductGelu(Multiplier& multiply, ThreadPool& pool, const Product& product, const float* bias,
                        const float* x, int tokens)
{
    if (wideVectors && tokens > 1)
        return panelProducts(pool, {product}, x, tokens, bias, true);
    multiply.run({product}, x, tokens);
    geluRows(pool, product.out, tokens, product.w->rows, bias);
}

void attendHead(const float* query, const float* keys, const float* values, int keyCount, int headDim, int rowStride,
                float* scores, float* out)
{
    const float scale = 1.0f / std::sqrt(float(headDim));
    if (vectorHeads && headDim % 8 == 0)
        attendEights(query, keys, values, keyCount, headDim, rowStride, scale, scores, out);
    else
        attendOne(query, keys, values, keyCount, headDim, rowStride, scale, scores, out);
}

void addColumnProduct(const WeightMatrix& w, int colBegin, int colEnd, const float* v, float* y)
{
    columnProduct(w, colBegin, colEnd, v, y);
}

std::vector<float> headMajor(const float* rows, int count, int heads, int headDim)
{
    std::vector<float> out(size_t(count) * size_t(heads) * size_t(headDim));
    const size_t width = size_t(heads) * size_t(headDim);
    for (int h = 0; h < heads; ++h)
        for (int j = 0; j < count; ++j)
            std::copy_n(rows + size_t(j) * width + size_t(h) * size_t(headDim), headDim,
                        out.begin() + ptrdiff_t((size_t(h) * size_t(count) + size_t(j)) * size_t(headDim)));
    return out;
}

} // namespace vorlex::runtime::whisper
