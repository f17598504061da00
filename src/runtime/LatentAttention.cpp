#include "runtime/LatentAttention.h"

#include "runtime/Blas.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"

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

// One product per head: out[t][h] = w[h] · in[t][h], where a head's part of a token's row
// begins inHead (outHead) values after the previous head's and tokens lie inToken (outToken)
// apart. Several tokens multiply a dequantised head with BLAS.
void headProducts(const std::vector<WeightMatrix>& w, const float* in, size_t inHead, size_t inToken, float* out,
                  size_t outHead, size_t outToken, int tokens, ThreadPool& pool, Precision precision)
{
    const int heads = int(w.size());
    if (tokens == 1) {
        pool.run(heads, [&](int h, int) {
            const WeightMatrix& m = w[size_t(h)];
            const kernels::VectorOperand x
                = kernels::prepareVector(m, in + size_t(h) * inHead, kernels::Forms::ForThisCpu, precision);
            kernels::matvec(m, x, out + size_t(h) * outHead, 0, m.rows);
        });
        return;
    }
    std::vector<Buffer> tiles(size_t(pool.size()));
    pool.run(heads, [&](int h, int worker) {
        const WeightMatrix& m = w[size_t(h)];
        float* tile = tiles[size_t(worker)].reserve(size_t(m.rows) * size_t(m.cols));
        kernels::dequantizeRows(m, 0, m.rows, tile);
        blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, tokens, m.rows, m.cols, 1.0f, in + size_t(h) * inHead,
                     int(inToken), tile, m.cols, 0.0f, out + size_t(h) * outHead, int(outToken));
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
    const int rank = int(m_queryNorm.size());
    const int row = m_latentRank + m_ropeDim;
    const int queryWidth = m_nopeDim + m_ropeDim;
    const int half = m_ropeDim / 2;
    std::vector<float> down(size_t(tokens) * size_t(rank));
    std::vector<float> up(size_t(tokens) * size_t(m_heads) * size_t(queryWidth));
    multiply.run({{&m_queryDown, down.data()}, {&m_latent, rows}}, x, tokens);
    const auto eachToken = [&](auto&& fn) {
        if (tokens == 1)
            fn(0);
        else
            pool.run(tokens, [&](int t, int) { fn(t); });
    };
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
