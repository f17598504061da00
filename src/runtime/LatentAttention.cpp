#include "runtime/LatentAttention.h"

#include "runtime/Blas.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace vorlex::runtime {
namespace {

// Rotates the pairs of one rotary part by its position's angles: (2i, 2i + 1) when
// interleaved, (i, i + half) otherwise.
void rotatePairs(float* v, const float* cosines, const float* sines, int half, bool interleaved)
{
    for (int i = 0; i < half; ++i) {
        const int a = interleaved ? 2 * i : i, b = interleaved ? 2 * i + 1 : i + half;
        const float x = v[a], y = v[b];
        v[a] = x * cosines[i] - y * sines[i];
        v[b] = y * cosines[i] + x * sines[i];
    }
}

// Waits for another thread of the same region to set flag; briefly spinning, then yielding.
void waitFor(const std::atomic<bool>& flag)
{
    for (int spin = 0; !flag.load(std::memory_order_acquire); ++spin) {
        if (spin < 20000)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

// One product per head: out[t][h] = w[h] · in[t][h], where a head's part of a token's row
// begins inHead (outHead) values after the previous head's and tokens lie inToken (outToken)
// apart; every head's matrix has the same shape. One token streams the rows of all heads in
// one region, split across the threads as the other products are; several tokens multiply
// dequantised tiles of each head's rows with BLAS, one task a tile (and block of tokens).
void headProducts(const std::vector<WeightMatrix>& w, const float* in, size_t inHead, size_t inToken, float* out,
                  size_t outHead, size_t outToken, int tokens, ThreadPool& pool, Precision precision)
{
    const int heads = int(w.size());
    const int rows = w.front().rows, cols = w.front().cols;
    if (tokens == 1) {
        std::vector<kernels::VectorOperand> operands;
        operands.reserve(size_t(heads));
        for (int h = 0; h < heads; ++h)
            operands.push_back(kernels::prepareVector(w[size_t(h)], in + size_t(h) * inHead, kernels::Forms::ForThisCpu,
                                                      precision));
        pool.runRanges(heads * rows, 16, [&](int begin, int end, int) {
            for (int unit = begin; unit < end;) {
                const int h = unit / rows;
                const int b = unit - h * rows, e = std::min(end - h * rows, rows);
                kernels::matvec(w[size_t(h)], operands[size_t(h)], out + size_t(h) * outHead, b, e);
                unit = h * rows + e;
            }
        });
        return;
    }
    // Tiles of about a megabyte of floats, and blocks of tokens where there are too few tiles
    // to keep every thread busy, as the dense products take them.
    const int chunk = std::clamp((262144 / cols) / 16 * 16, 16, 256);
    const int chunks = (rows + chunk - 1) / chunk;
    const int wanted = pool.size() * 4;
    int blocks = std::clamp((wanted + heads * chunks - 1) / (heads * chunks), 1, std::max(1, tokens / 64));
    const int blockSize = (tokens + blocks - 1) / blocks;
    blocks = (tokens + blockSize - 1) / blockSize;
    std::vector<Buffer> tiles(size_t(pool.size()));
    pool.run(heads * chunks * blocks, [&](int index, int worker) {
        const int h = index / (chunks * blocks);
        const int begin = (index / blocks) % chunks * chunk, end = std::min(rows, begin + chunk);
        const int first = index % blocks * blockSize, last = std::min(tokens, first + blockSize);
        const WeightMatrix& m = w[size_t(h)];
        float* tile = tiles[size_t(worker)].reserve(size_t(chunk) * size_t(cols));
        kernels::dequantizeRows(m, begin, end, tile);
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, last - first, end - begin, cols, 1.0f,
                     in + size_t(first) * inToken + size_t(h) * inHead, int(inToken), tile, cols, 0.0f,
                     out + size_t(first) * outToken + size_t(h) * outHead + size_t(begin), int(outToken));
    });
}

} // namespace

LatentAttention LatentAttention::load(const WeightStore& store, const std::string& prefix, const ModelConfig& c)
{
    LatentAttention a;
    a.m_heads = c.heads;
    a.m_latentRank = c.latentRank;
    a.m_nopeDim = c.nopeDim;
    a.m_ropeDim = c.ropeDim;
    a.m_valueDim = c.valueDim;
    a.m_eps = float(c.rmsNormEps);
    a.m_interleaved = c.interleavedRotary;
    a.m_queryDown = linearWeight(store, prefix + "q_a_proj", c.queryRank, c.hiddenSize);
    a.m_queryNorm = normWeight(store, prefix + "q_a_layernorm.weight", c.queryRank);
    a.m_queryUp = linearWeight(store, prefix + "q_b_proj", c.heads * (c.nopeDim + c.ropeDim), c.queryRank);
    a.m_latent = linearWeight(store, prefix + "kv_a_proj_with_mqa", c.latentRank + c.ropeDim, c.hiddenSize);
    a.m_latentNorm = normWeight(store, prefix + "kv_a_layernorm.weight", c.latentRank);
    if (store.find(prefix + "embed_q.weight")) {
        a.m_keyUp = stackedWeights(store, prefix + "embed_q", c.heads, c.latentRank, c.nopeDim);
        a.m_valueUp = stackedWeights(store, prefix + "unembed_out", c.heads, c.valueDim, c.latentRank);
        return a;
    }
    // The hub's kv_b_proj: per head nopeDim rows of Wk, then valueDim rows of Wv.
    const int perHead = c.nopeDim + c.valueDim;
    const WeightMatrix up = linearWeight(store, prefix + "kv_b_proj", c.heads * perHead, c.latentRank);
    const size_t keySize = size_t(c.nopeDim) * size_t(c.latentRank);
    auto transposed = std::make_shared<std::vector<float>>(size_t(c.heads) * keySize);
    std::vector<float> keyRows(keySize);
    for (int h = 0; h < c.heads; ++h) {
        kernels::dequantizeRows(up, h * perHead, h * perHead + c.nopeDim, keyRows.data());
        float* t = transposed->data() + size_t(h) * keySize;
        for (int i = 0; i < c.nopeDim; ++i)
            for (int j = 0; j < c.latentRank; ++j)
                t[size_t(j) * size_t(c.nopeDim) + size_t(i)] = keyRows[size_t(i) * size_t(c.latentRank) + size_t(j)];
        WeightMatrix key;
        key.rows = c.latentRank;
        key.cols = c.nopeDim;
        key.type = DType::F32;
        key.data = t;
        a.m_keyUp.push_back(key);
        a.m_valueUp.push_back(weightRows(up, h * perHead + c.nopeDim, c.valueDim));
    }
    a.m_transposed = std::move(transposed);
    return a;
}

void LatentAttention::project(const float* x, int tokens, const float* cosines, const float* sines, float* queries,
                              float* rows, Multiplier& multiply, ThreadPool& pool, Precision precision) const
{
    if (tokens == 1) {
        projectToken(x, cosines, sines, queries, rows, pool, precision);
        return;
    }
    const int rank = int(m_queryNorm.size());
    const int row = m_latentRank + m_ropeDim;
    const int queryWidth = m_nopeDim + m_ropeDim;
    const int half = m_ropeDim / 2;
    std::vector<float> down(size_t(tokens) * size_t(rank));
    std::vector<float> up(size_t(tokens) * size_t(m_heads) * size_t(queryWidth));
    multiply.run({{&m_queryDown, down.data()}, {&m_latent, rows}}, x, tokens);
    const auto eachToken = [&](auto&& fn) { pool.run(tokens, [&](int t, int) { fn(t); }); };
    eachToken([&](int t) {
        float* d = down.data() + size_t(t) * size_t(rank);
        kernels::rmsNorm(d, m_queryNorm.data(), d, rank, m_eps);
        float* r = rows + size_t(t) * size_t(row);
        kernels::rmsNorm(r, m_latentNorm.data(), r, m_latentRank, m_eps);
        rotatePairs(r + m_latentRank, cosines + size_t(t) * size_t(half), sines + size_t(t) * size_t(half), half,
                    m_interleaved);
    });
    multiply.run({{&m_queryUp, up.data()}}, down.data(), tokens);
    eachToken([&](int t) {
        for (int h = 0; h < m_heads; ++h) {
            float* rotary = up.data() + (size_t(t) * size_t(m_heads) + size_t(h)) * size_t(queryWidth) + size_t(m_nopeDim);
            rotatePairs(rotary, cosines + size_t(t) * size_t(half), sines + size_t(t) * size_t(half), half, m_interleaved);
            std::copy_n(rotary, m_ropeDim,
                        queries + (size_t(t) * size_t(m_heads) + size_t(h)) * size_t(row) + size_t(m_latentRank));
        }
    });
    headProducts(m_keyUp, up.data(), size_t(queryWidth), size_t(m_heads) * size_t(queryWidth), queries, size_t(row),
                 size_t(m_heads) * size_t(row), tokens, pool, precision);
}

void LatentAttention::projectToken(const float* x, const float* cosines, const float* sines, float* queries, float* row,
                                   ThreadPool& pool, Precision precision) const
{
    const int rank = int(m_queryNorm.size());
    const int rowWidth = m_latentRank + m_ropeDim;
    const int queryWidth = m_nopeDim + m_ropeDim;
    const int half = m_ropeDim / 2;
    // The rows of the region: q_a's and the latent row's, then q_b's by head, then Wkᵀ's by head.
    const int latentStart = rank, upStart = rank + rowWidth, keyStart = upStart + m_heads * queryWidth;
    const int units = keyStart + m_heads * m_latentRank;
    std::vector<float> down(static_cast<size_t>(rank)), up(size_t(m_heads) * size_t(queryWidth));
    const kernels::VectorOperand queryX = kernels::prepareVector(m_queryDown, x, kernels::Forms::ForThisCpu, precision);
    const kernels::VectorOperand latentX = kernels::prepareVector(m_latent, x, kernels::Forms::ForThisCpu, precision);
    // Each made ready by the thread that ends the rows it is made of, which then sets its flag.
    kernels::VectorOperand downX;
    std::vector<kernels::VectorOperand> headX(static_cast<size_t>(m_heads));
    std::atomic<int> downRows{0}, latentRows{0};
    std::atomic<bool> downReady{false};
    std::vector<std::atomic<int>> headRows(static_cast<size_t>(m_heads));
    std::vector<std::atomic<bool>> headReady(static_cast<size_t>(m_heads));
    for (int h = 0; h < m_heads; ++h) {
        headRows[size_t(h)].store(0, std::memory_order_relaxed);
        headReady[size_t(h)].store(false, std::memory_order_relaxed);
    }
    // Whether these count rows end the count of total.
    const auto ends = [](std::atomic<int>& count, int rows, int total) {
        return count.fetch_add(rows, std::memory_order_acq_rel) + rows == total;
    };
    // Ranges come in order, and a range's earlier rows are done before it waits, so every row
    // a range waits for is in the hands of a thread that does not wait for it.
    pool.runRanges(units, 16, [&](int begin, int end, int) {
        int unit = begin;
        while (unit < std::min(end, upStart)) {
            if (unit < latentStart) {
                const int e = std::min(end, latentStart);
                kernels::matvec(m_queryDown, queryX, down.data(), unit, e);
                if (ends(downRows, e - unit, rank)) {
                    kernels::rmsNorm(down.data(), m_queryNorm.data(), down.data(), rank, m_eps);
                    downX = kernels::prepareVector(m_queryUp, down.data(), kernels::Forms::ForThisCpu, precision);
                    downReady.store(true, std::memory_order_release);
                }
                unit = e;
                continue;
            }
            const int b = unit - latentStart, e = std::min(end, upStart) - latentStart;
            kernels::matvec(m_latent, latentX, row, b, e);
            if (ends(latentRows, e - b, rowWidth)) {
                kernels::rmsNorm(row, m_latentNorm.data(), row, m_latentRank, m_eps);
                rotatePairs(row + m_latentRank, cosines, sines, half, m_interleaved);
            }
            unit = latentStart + e;
        }
        if (unit < std::min(end, keyStart))
            waitFor(downReady);
        while (unit < std::min(end, keyStart)) {
            const int h = (unit - upStart) / queryWidth;
            const int headStart = upStart + h * queryWidth;
            const int b = unit - headStart, e = std::min(end - headStart, queryWidth);
            kernels::matvec(m_queryUp, downX, up.data(), h * queryWidth + b, h * queryWidth + e);
            if (ends(headRows[size_t(h)], e - b, queryWidth)) {
                float* head = up.data() + size_t(h) * size_t(queryWidth);
                rotatePairs(head + m_nopeDim, cosines, sines, half, m_interleaved);
                std::copy_n(head + m_nopeDim, m_ropeDim, queries + size_t(h) * size_t(rowWidth) + size_t(m_latentRank));
                headX[size_t(h)]
                    = kernels::prepareVector(m_keyUp[size_t(h)], head, kernels::Forms::ForThisCpu, precision);
                headReady[size_t(h)].store(true, std::memory_order_release);
            }
            unit = headStart + e;
        }
        while (unit < end) {
            const int h = (unit - keyStart) / m_latentRank;
            const int headStart = keyStart + h * m_latentRank;
            const int b = unit - headStart, e = std::min(end - headStart, m_latentRank);
            waitFor(headReady[size_t(h)]);
            kernels::matvec(m_keyUp[size_t(h)], headX[size_t(h)], queries + size_t(h) * size_t(rowWidth), b, e);
            unit = headStart + e;
        }
    });
}

void LatentAttention::values(const float* weighted, int tokens, float* out, ThreadPool& pool, Precision precision) const
{
    const size_t row = size_t(m_latentRank + m_ropeDim);
    headProducts(m_valueUp, weighted, row, size_t(m_heads) * row, out, size_t(m_valueDim),
                 size_t(m_heads) * size_t(m_valueDim), tokens, pool, precision);
}

size_t LatentAttention::projectBytes() const
{
    size_t bytes = m_queryDown.byteSize() + m_queryUp.byteSize() + m_latent.byteSize();
    for (const WeightMatrix& w : m_keyUp)
        bytes += w.byteSize();
    return bytes;
}

size_t LatentAttention::valueBytes() const
{
    size_t bytes = 0;
    for (const WeightMatrix& w : m_valueUp)
        bytes += w.byteSize();
    return bytes;
}

} // namespace vorlex::runtime
