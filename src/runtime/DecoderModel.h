#pragma once

#include "runtime/ExpertBlock.h"
#include "runtime/KVCache.h"
#include "runtime/LatentAttention.h"
#include "runtime/ModelConfig.h"
#include "runtime/RotaryPositions.h"
#include "runtime/RowLayout.h"
#include "runtime/ThreadPool.h"
#include "runtime/WeightMatrix.h"
#include "runtime/WeightStore.h"

#include "foundation/CancelToken.h"

#include <QtCore/QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vorlex::runtime {

class Multiplier;

// A dense decoder over the weights of its folder (mapped, never copied): RMSNorm, rotary
// positions, grouped-query attention and a SwiGLU MLP per layer, and a tied or separate
// output head. What differs between the families (query and key norms, the rotary scaling,
// Ministral's query scale, sliding-window layers, GLM's latent attention, gpt-oss's attention
// biases and sinks, mixture-of-experts blocks in place of the MLP or beside it, Gemma 4's two
// head geometries, values that are the keys' projection, shared key-value layers, norms around
// each block's output, GeGLU, per-layer inputs and soft-capped logits, the weights' names) comes
// from the folder's configuration. A batch of several tokens multiplies dequantised tiles of each
// weight with BLAS; a single token uses the matrix-vector kernels.
class DecoderModel {
public:
    // Prompts are fed in steps of this many tokens, so the scratch space stays bounded.
    static constexpr int kPrefillStep = 512;
    static_assert(kPrefillStep <= KVCache::kRingSlack, "a sliding layer's ring holds one step beside its window");
    // Memory left to the rest of the program and the system beside the weights.
    static constexpr uint64_t kMemoryReserve = uint64_t(2) << 30;

    // Throws RuntimeError (UnsupportedModelError for another architecture) naming the fault,
    // also when the weights, with the rings of sliding layers' caches, exceed memoryLimit
    // less kMemoryReserve: mapped past what the process may hold, they would be read from
    // disk again for every token. The model computes on pool, which must outlive it, at
    // precision.
    static std::unique_ptr<DecoderModel> load(const QString& folder, ThreadPool& pool = ThreadPool::shared(),
                                              uint64_t memoryLimit = usableMemory(),
                                              Precision precision = Precision::Fast);
    // The memory this process may use: physical memory, or its cgroup's limit when lower.
    static uint64_t usableMemory();

    const ModelConfig& config() const { return m_config; }

    // The threads it runs on, which a sampler may use between its runs.

    ThreadPool& pool() const { return *m_pool; }
    const RotaryPositions& rotary() const { return m_rotary; }
    Precision precision() const { return m_precision; }
    // An empty cache with rows of the model's precision; forward() takes one of either width.
    // Sliding-window layers keep rings of their last rows.
    KVCache makeCache() const { return makeCache(m_precision); }
    // The same with rows of the given precision's form.
    KVCache makeCache(Precision rows) const;
    // The bytes of the weights that the memory check counts.
    uint64_t weightBytes() const { return m_weightBytes; }
    // The bytes of a cache that holds tokens positions: its rings and the other layers' rows.
    uint64_t cacheBytes(int tokens) const;
    // Throws RuntimeError, naming tokens and both sizes, when a cache of tokens positions
    // would not fit the memory left beside the weights (memoryLimit of load less kMemoryReserve).
    void checkContext(int tokens) const;

    // Feeds tokens after those the cache holds, step (at most kPrefillStep) at a time, and
    // writes the logits that follow the last token into logits (vocabSize values). A call of
    // several tokens is a prefill, at whose end the cache's rings keep their last rows aside. Cancelling
    // ends it between layers with CancelledError; the cache then holds the steps done.
    // embeddings, when given, has one entry per token: a row of hiddenSize floats that takes
    // the place of the token's own embedding (an image's), or null; with DeepStack layers the
    // row carries config().deepstackLayers more of them, the k-th added to the token's state
    // after layer k. positions, when given, has each token's rotary position (an image's
    // tokens lie on a grid); otherwise they follow the cache's next position one by one.
    // With config().bidirectionalImages, each run of consecutive embedded tokens is one image
    // that sees all of itself, and is fed in one step (RuntimeError past kPrefillStep).
    void forward(std::span<const int32_t> tokens, KVCache& cache, std::span<float> logits,
                 const CancelToken& cancel = {}, int step = kPrefillStep,
                 std::span<const float* const> embeddings = {}, std::span<const RotaryPosition> positions = {}) const;

    // The bytes the token decoded next into cache reads, weights and the cache rows it attends
    // to at their stored width: the bound that memory bandwidth sets. With experts, the weights
    // of as many of average size as a token chooses; the profile counts those it chose.
    size_t bytesPerDecodedToken(const KVCache& cache) const;

    // Where the time of forward() goes, for a benchmark's breakdown: wall seconds of each stage
    // summed over calls, and the part of them that the pool's threads, on average, waited
    // (for a run to start, or for the slowest to finish it) rather than worked.
    struct Profile {
        enum Stage { QueryKeyValue, Attention, AttentionOutput, GateUp, Down, Head, NormsAndRotation, StageCount };
        double seconds[StageCount] = {};
        double waiting[StageCount] = {};
        // The weight bytes that the single tokens decoded read in each stage.
        double bytes[StageCount] = {};
        // The pool's runs that the threads shared (each ends with every thread done).
        double runs[StageCount] = {};
    };
    // Measures the forward() calls that follow into profile; none stops.
    void setProfile(Profile* profile) { m_profile = profile; }
    // The bytes that token reads in one stage: weights, or for attention cache rows (0 for the
    // others).
    size_t bytesPerDecodedToken(Profile::Stage stage, const KVCache& cache) const;

private:
    struct Layer {
        std::vector<float> inputNorm, postAttentionNorm, queryNorm, keyNorm;
        // With sandwich norms: postAttentionNorm norms the attention's output, these the
        // MLP's input and output; beside experts, the experts' input and output and the
        // dense MLP's own output before both are summed.
        std::vector<float> preFeedforwardNorm, postFeedforwardNorm;
        std::vector<float> preFeedforwardNorm2, postFeedforwardNorm1, postFeedforwardNorm2;
        WeightMatrix query, key, value, output, gate, up, down;
        // The products' biases (empty: none) and each head's sink logit (empty: none).
        std::vector<float> queryBias, keyBias, valueBias, outputBias, sinks;
        std::optional<LatentAttention> latent; // in place of query, key and value
        // With experts, gate, up and down are the shared expert's, when there is one.
        std::optional<ExpertBlock> experts;
        int window = 0; // positions a sliding-window layer attends to; 0: all
        int headDim = 0;
        int kvHeads = 0;
        bool valueIsKey = false; // values from the key projection, before its norm and rotation
        int intermediate = 0; // the MLP's width, or the shared expert's beside experts
        int rotary = 0;     // index into m_rotaries
        int cacheLayer = 0; // the layer whose keys and values it reads: its own, or a shared one's
        float layerScalar = 1.0f;
        // Per-layer input: the state gates its slice, whose projection, normed, joins the state.
        WeightMatrix perLayerGate, perLayerProjection;
        std::vector<float> perLayerNorm;
    };

    DecoderModel() = default;
    // The token's row of the embedding table, at the family's scale.
    void embed(int32_t token, float* out) const;
    // Gemma 4's per-layer inputs of the tokens, [tokens][layers][width], from their states x
    // after embedding; empty without them.
    std::vector<float> perLayerInputsOf(std::span<const int32_t> tokens, std::span<const float* const> embeddings,
                                        const float* x, Multiplier& multiply) const;
    void forwardStep(std::span<const int32_t> tokens, KVCache& cache, float* logits, const CancelToken& cancel,
                     std::span<const float* const> embeddings, std::span<const RotaryPosition> positions) const;

    ModelConfig m_config;
    std::unique_ptr<WeightStore> m_weights;
    // Where the layers' quantised products read their rows, when not in the mapped files.
    std::shared_ptr<const RowLayout> m_rowLayout;
    std::vector<Layer> m_layers;
    WeightMatrix m_embedding;
    WeightMatrix m_head;
    std::vector<float> m_finalNorm;
    // Gemma 4's per-layer inputs: a second embedding table, and the state's projection to them.
    WeightMatrix m_perLayerEmbedding, m_perLayerModelProjection;
    std::vector<float> m_perLayerProjectionNorm;
    RotaryPositions m_rotary;
    // The rotary positions of each head geometry, the first that of m_rotary.
    std::vector<RotaryPositions> m_rotaries;
    ThreadPool* m_pool = nullptr;
    Precision m_precision = Precision::Fast;
    uint64_t m_weightBytes = 0;
    uint64_t m_memoryAllowed = 0;
    Profile* m_profile = nullptr;
};

} // namespace vorlex::runtime
