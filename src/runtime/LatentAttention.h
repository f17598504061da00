#pragma once

#include "runtime/Kernels.h"
#include "runtime/ModelConfig.h"
#include "runtime/Multiplier.h"
#include "runtime/RowLayout.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlex::runtime {

// GLM's latent attention, in the absorbed form on every path: the cache keeps per position
// one row [normed latent c | rotated key k_r] for all heads; a head's plain query is taken into
// the latent space (q̃ = Wkᵀ·q_plain), so that its score is q̃·c + q_r·k_r, and its values come
// out of the softmax-weighted latents (Wv·Σ p·c). Attention itself is then that of one
// key-value head whose values are the first latentRank values of its key rows. Materialising
// per-head keys and values instead would multiply the whole cache again at every step.
// The per-head matrices are MLX's embed_q and unembed_out, or split from the hub's kv_b_proj.
class LatentAttention {
public:
    // prefix: the layer's "...self_attn." path.
    static LatentAttention load(const WeightStore& store, const std::string& prefix, const ModelConfig& config);

    // From the normed states x [tokens][hidden] and each token's rotary angles
    // ([tokens][ropeDim / 2] each): the queries [tokens][heads][row width], each head's q̃ and
    // then its rotated q_r, and the cache rows [tokens][row width].
    void project(const float* x, int tokens, const float* cosines, const float* sines, float* queries, float* rows,
                 Multiplier& multiply, ThreadPool& pool, Precision precision) const;
    // Each head's output [tokens][heads][valueDim] from its weighted latents, which lie where
    // attention leaves them: [tokens][heads][row width], the first latentRank values of each.
    void values(const float* weighted, int tokens, float* out, ThreadPool& pool, Precision precision) const;
    // Head h's weighted latents (the first latentRank values at weighted) made ready for its
    // value rows, so that attention's tasks can make them as each head is done.
    kernels::VectorOperand valueOperand(int h, const float* weighted, Precision precision) const;
    // One token's attention, values() and output's product, in one region: attend(task,
    // worker) runs each of tasks, and the task that ends head h's attention puts its
    // valueOperand() into operands[h] and then sets ready[h]; head h's value rows (into heads,
    // [heads][valueDim]) wait for that, and output's rows (into out) for all of them. With
    // seconds, the time the threads spent in the value and output rows, summed.
    void attendValuesAndOutput(int tasks, const std::function<void(int task, int worker)>& attend,
                               const std::vector<kernels::VectorOperand>& operands, const std::atomic<bool>* ready,
                               float* heads, const WeightMatrix& output, float* out, ThreadPool& pool, Precision precision,
                               double* seconds) const;

    // The matrices worth copying beside their scales (RowLayout), as runs: q_a's and the
    // latent row's, which one region reads, q_b's and the value rows. Wkᵀ's rows of 192
    // columns stay as they are: laid out, a row would take 128 bytes for its 108.
    void addLayoutRuns(std::vector<RowLayout::Run>& runs);

    // The weight bytes one token reads in project() and in values().
    size_t projectBytes() const;
    size_t valueBytes() const;

private:
    // project() of one token in one region: q_a's and the latent row's rows, then each head's
    // q_b rows and, once they are done, its Wkᵀ rows, split across the threads.
    void projectToken(const float* x, const float* cosines, const float* sines, float* queries, float* row,
                      ThreadPool& pool, Precision precision) const;

    int m_heads = 0, m_latentRank = 0, m_nopeDim = 0, m_ropeDim = 0, m_valueDim = 0;
    float m_eps = 1e-6f;
    bool m_interleaved = true;
    WeightMatrix m_queryDown, m_queryUp, m_latent;
    std::vector<float> m_queryNorm, m_latentNorm;
    std::vector<WeightMatrix> m_keyUp;   // per head [latentRank][nopeDim]: Wkᵀ
    std::vector<WeightMatrix> m_valueUp; // per head [valueDim][latentRank]: Wv
    // The hub's key halves, transposed on load; m_keyUp views them.
    std::shared_ptr<const std::vector<float>> m_transposed;
};

} // namespace vorlex::runtime
