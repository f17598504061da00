#pragma once

#include "runtime/KVCache.h"
#include "runtime/ModelConfig.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include "foundation/CancelToken.h"

#include <QtCore/QString>

#include <memory>
#include <span>
#include <vector>

namespace vorlex::runtime {

// A Qwen3 dense model over the weights of its folder (mapped, never copied): RMSNorm, query
// and key norms, rotary positions, grouped-query attention and a SwiGLU MLP per layer, and a
// tied or separate output head. A batch of several tokens multiplies dequantised tiles of
// each weight with BLAS; a single token uses the matrix-vector kernels.
class Qwen3Model {
public:
    // Prompts are fed in steps of this many tokens, so the scratch space stays bounded.
    static constexpr int kPrefillStep = 512;

    // Throws RuntimeError (UnsupportedModelError for another architecture) naming the fault.
    // The model computes on pool, which must outlive it.
    static std::unique_ptr<Qwen3Model> load(const QString& folder, ThreadPool& pool = ThreadPool::shared());

    const ModelConfig& config() const { return m_config; }
    KVCache makeCache() const;

    // Feeds tokens after those the cache holds, step (at most kPrefillStep) at a time, and
    // writes the logits that follow the last token into logits (vocabSize values). Cancelling
    // ends it between layers with CancelledError; the cache then holds the steps done.
    void forward(std::span<const int32_t> tokens, KVCache& cache, std::span<float> logits,
                 const CancelToken& cancel = {}, int step = kPrefillStep) const;

    // The weight bytes one decoded token reads: the bound that memory bandwidth sets.
    size_t bytesPerDecodedToken() const;

    // Where the time of forward() goes, for a benchmark's breakdown: wall seconds of each stage
    // summed over calls, and the part of them that the pool's threads, on average, waited
    // (for a run to start, or for the slowest to finish it) rather than worked.
    struct Profile {
        enum Stage { QueryKeyValue, Attention, AttentionOutput, GateUp, Down, Head, NormsAndRotation, StageCount };
        double seconds[StageCount] = {};
        double waiting[StageCount] = {};
    };
    // Measures the forward() calls that follow into profile; none stops.
    void setProfile(Profile* profile) { m_profile = profile; }
    // The weight bytes a decoded token reads in one stage (0 for those without weights).
    size_t bytesPerDecodedToken(Profile::Stage stage) const;

private:
    struct Layer {
        std::vector<float> inputNorm, postAttentionNorm, queryNorm, keyNorm;
        WeightMatrix query, key, value, output, gate, up, down;
    };

    Qwen3Model() = default;
    void forwardStep(std::span<const int32_t> tokens, KVCache& cache, float* logits, const CancelToken& cancel) const;

    ModelConfig m_config;
    std::unique_ptr<WeightStore> m_weights;
    std::vector<Layer> m_layers;
    WeightMatrix m_embedding;
    WeightMatrix m_head;
    std::vector<float> m_finalNorm;
    std::vector<double> m_inverseFrequencies;
    ThreadPool* m_pool = nullptr;
    Profile* m_profile = nullptr;
};

} // namespace vorlex::runtime
