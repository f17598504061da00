#include "runtime/LatentAttention.h"

#include "runtime/Blas.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace vorlex::runtime {
namespace {

// The least weight bytes of a range of one token's projection region.
constexpr size_t kRangeBytes = 56 * 1024;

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
    // The rows of the region in the counter: q_a's, the latent row's, q_b's by head, then
    // Wkᵀ's by head, each row as many units as it holds bytes beside a row of Wkᵀ, and q_a's
    // at least half of the counter. Every later row waits for q_a's, so the threads' first
    // claims, which take about two fifths of it, all land there: by rows, one or two threads
    // held all of q_a while the others waited.
    struct Segment {
        int start = 0, rows = 0, weight = 1;
        // The segment's rows whose first unit lies in [begin, end).
        std::pair<int, int> within(int begin, int end) const
        {
            const auto rowAt = [&](int unit) { return std::clamp((unit - start + weight - 1) / weight, 0, rows); };
            return {rowAt(begin), rowAt(end)};
        }
        int end() const { return start + rows * weight; }
    };
    const size_t unitBytes = std::max<size_t>(1, m_keyUp.front().byteSize() / size_t(m_latentRank));
    const auto weightOf = [&](const WeightMatrix& w) {
        return int(std::clamp<size_t>((w.byteSize() / size_t(w.rows) + unitBytes / 2) / unitBytes, 1, 64));
    };
    const int latentWeight = weightOf(m_latent), upWeight = weightOf(m_queryUp);
    const int later = rowWidth * latentWeight + m_heads * queryWidth * upWeight + m_heads * m_latentRank;
    const Segment down{0, rank, std::max(weightOf(m_queryDown), (later + rank - 1) / rank)};
    const Segment latent{down.end(), rowWidth, latentWeight};
    const Segment upRows{latent.end(), m_heads * queryWidth, upWeight};
    const Segment keyRows{upRows.end(), m_heads * m_latentRank, 1};

    std::vector<float> downOut(static_cast<size_t>(rank)), up(size_t(m_heads) * size_t(queryWidth));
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
    // Ranges of some 56 KB of weights, whole multiples of 16 q_b rows, but no more than a
    // quarter of a thread's share: each range is a step of the pool's shared counters and a
    // start of the kernels, which at 16 q_b rows (7 KB) cost as much as the rows, and the
    // region took twice its one-thread time at four threads.
    const int rowsGrain = 16 * upWeight;
    const int grains = std::min(int(kRangeBytes / (size_t(rowsGrain) * unitBytes)), keyRows.end() / (4 * pool.size() * rowsGrain));
    const int grain = rowsGrain * std::max(1, grains);
    // Ranges come in order, and a range's earlier rows are done before it waits, so every row
    // a range waits for is in the hands of a thread that does not wait for it.
    pool.runRanges(keyRows.end(), grain, [&](int begin, int end, int) {
        if (const auto [b, e] = down.within(begin, end); b < e) {
            kernels::matvec(m_queryDown, queryX, downOut.data(), b, e);
            if (ends(downRows, e - b, rank)) {
                kernels::rmsNorm(downOut.data(), m_queryNorm.data(), downOut.data(), rank, m_eps);
                downX = kernels::prepareVector(m_queryUp, downOut.data(), kernels::Forms::ForThisCpu, precision);
                downReady.store(true, std::memory_order_release);
            }
        }
        if (const auto [b, e] = latent.within(begin, end); b < e) {
            kernels::matvec(m_latent, latentX, row, b, e);
            if (ends(latentRows, e - b, rowWidth)) {
                kernels::rmsNorm(row, m_latentNorm.data(), row, m_latentRank, m_eps);
                rotatePairs(row + m_latentRank, cosines, sines, half, m_interleaved);
            }
        }
        auto [upBegin, upEnd] = upRows.within(begin, end);
        if (upBegin < upEnd)
            ThreadPool::waitFor(downReady);
        while (upBegin < upEnd) {
            const int h = upBegin / queryWidth;
            const int e = std::min(upEnd, (h + 1) * queryWidth);
            kernels::matvec(m_queryUp, downX, up.data(), upBegin, e);
            if (ends(headRows[size_t(h)], e - upBegin, queryWidth)) {
                float* head = up.data() + size_t(h) * size_t(queryWidth);
                rotatePairs(head + m_nopeDim, cosines, sines, half, m_interleaved);
                std::copy_n(head + m_nopeDim, m_ropeDim, queries + size_t(h) * size_t(rowWidth) + size_t(m_latentRank));
                headX[size_t(h)]
                    = kernels::prepareVector(m_keyUp[size_t(h)], head, kernels::Forms::ForThisCpu, precision);
                headReady[size_t(h)].store(true, std::memory_order_release);
            }
            upBegin = e;
        }
        for (auto [b, last] = keyRows.within(begin, end); b < last;) {
            const int h = b / m_latentRank;
            const int e = std::min(last, (h + 1) * m_latentRank);
            ThreadPool::waitFor(headReady[size_t(h)]);
            kernels::matvec(m_keyUp[size_t(h)], headX[size_t(h)], queries + size_t(h) * size_t(rowWidth),
                            b - h * m_latentRank, e - h * m_latentRank);
            b = e;
        }
    });
}

void LatentAttention::values(const float* weighted, int tokens, float* out, ThreadPool& pool, Precision precision) const
{
    const size_t row = size_t(m_latentRank + m_ropeDim);
    headProducts(m_valueUp, weighted, row, size_t(m_heads) * row, out, size_t(m_valueDim),
                 size_t(m_heads) * size_t(m_valueDim), tokens, pool, precision);
}

kernels::VectorOperand LatentAttention::valueOperand(int h, const float* weighted, Precision precision) const
{
    return kernels::prepareVector(m_valueUp[size_t(h)], weighted, kernels::Forms::ForThisCpu, precision);
}

void LatentAttention::attendValuesAndOutput(int tasks, const std::function<void(int task, int worker)>& attend,
                                            const std::vector<kernels::VectorOperand>& operands,
                                            const std::atomic<bool>* ready, float* heads, const WeightMatrix& output,
                                            float* out, ThreadPool& pool, Precision precision, double* seconds) const
{
    // Three stages of the counter: the attention tasks, a range of units each; the value
    // rows of every head; the output's rows, each of which weighs as many units as it holds
    // bytes beside a value row, so that the counter's shares stay even. A head's value rows
    // come after every attention task, and the output's rows after every value row, so each
    // unit a range waits for is in the hands of a thread that does not wait for it. The
    // thread that ends the value rows prepares them for the output. As two regions the
    // attention's end waited for its slowest thread, and the values started on all threads
    // only after.
    const int valueUnits = m_heads * m_valueDim;
    const size_t valueRowBytes = std::max<size_t>(1, m_valueUp.front().byteSize() / size_t(m_valueDim));
    const size_t outputRowBytes = output.byteSize() / size_t(output.rows);
    const int weight = int(std::clamp<size_t>((outputRowBytes + valueRowBytes / 2) / valueRowBytes, 1, 64));
    const int grain = 16 * weight;
    const int attendEnd = tasks * grain, valueEnd = attendEnd + valueUnits;
    const int stageEnds[] = {attendEnd, valueEnd};
    kernels::VectorOperand outputX;
    std::atomic<int> valueRows{0};
    std::atomic<bool> outputReady{false};
    struct alignas(64) Seconds {
        double value = 0;
    };
    std::vector<Seconds> spent(seconds ? size_t(pool.size()) : 0);
    pool.runRanges(valueEnd + output.rows * weight, grain, stageEnds, [&](int begin, int end, int worker) {
        // The tasks whose first unit lies in the range (on one thread, the whole region).
        for (int task = (begin + grain - 1) / grain; task < tasks && task * grain < end; ++task)
            attend(task, worker);
        if (end <= attendEnd)
            return;
        begin = std::max(begin, attendEnd);
        const auto from = seconds ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        int unit = begin;
        for (const int last = std::min(end, valueEnd); unit < last;) {
            const int h = (unit - attendEnd) / m_valueDim;
            const int first = attendEnd + h * m_valueDim;
            const int e = std::min(last - first, m_valueDim);
            ThreadPool::waitFor(ready[h]);
            kernels::matvec(m_valueUp[size_t(h)], operands[size_t(h)], heads + size_t(h) * size_t(m_valueDim),
                            unit - first, e);
            unit = first + e;
        }
        if (unit > begin && valueRows.fetch_add(unit - begin, std::memory_order_acq_rel) + (unit - begin) == valueUnits) {
            outputX = kernels::prepareVector(output, heads, kernels::Forms::ForThisCpu, precision);
            outputReady.store(true, std::memory_order_release);
        }
        // The output rows whose first unit lies in the range.
        const int first = (std::max(begin, valueEnd) - valueEnd + weight - 1) / weight;
        const int last = std::min(output.rows, (end - valueEnd + weight - 1) / weight);
        if (end > valueEnd && first < last) {
            ThreadPool::waitFor(outputReady);
            kernels::matvec(output, outputX, out, first, last);
        }
        if (seconds)
            spent[size_t(worker)].value += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    });
    if (seconds) {
        *seconds = 0;
        for (const Seconds& s : spent)
            *seconds += s.value;
    }
}

void LatentAttention::addLayoutRuns(std::vector<RowLayout::Run>& runs)
{
    runs.push_back({{&m_queryDown, &m_latent}});
    runs.push_back({{&m_queryUp}});
    RowLayout::Run values;
    for (WeightMatrix& w : m_valueUp)
        values.matrices.push_back(&w);
    runs.push_back(std::move(values));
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
