#include "runtime/DecoderModel.h"

#include "runtime/Blas.h"
#include "runtime/FastExp.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"
#include "runtime/Multiplier.h"
#include "runtime/RuntimeError.h"
#include "runtime/ThreadPool.h"

// GCC 12's AVX-512 headers fill unused lanes from a self-initialised "undefined" vector,
// which its own flow analysis then reports.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <unistd.h>

namespace vorlex::runtime {
namespace {

using kernels::rmsNorm;

// Rotates each half-split pair (i, i + d/2) of one head by its position's angles.
void rotate(float* head, const float* cosines, const float* sines, int halfDim)
{
    for (int i = 0; i < halfDim; ++i) {
        const float a = head[i];
        const float b = head[i + halfDim];
        head[i] = a * cosines[i] - b * sines[i];
        head[i + halfDim] = b * cosines[i] + a * sines[i];
    }
}

// A value of a cache row: float32, or bf16 on the fast path.
[[gnu::always_inline]] inline float cached(float v) { return v; }
[[gnu::always_inline]] inline float cached(uint16_t v) { return bf16ToFloat(v); }

// Sixteen running sums, which the compiler keeps in vector registers of any width.
template <class T>
[[gnu::always_inline]] inline float dot(const float* a, const T* b, int n)
{
    float sums[16] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int k = 0; k < 16; ++k)
            sums[k] += a[i + k] * cached(b[i + k]);
    }
    float total = 0.0f;
    for (float s : sums)
        total += s;
    for (; i < n; ++i)
        total += a[i] * cached(b[i]);
    return total;
}

// Sixteen running sums, as in dot.
[[gnu::always_inline]] inline float sum(const float* a, int n)
{
    float sums[16] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int k = 0; k < 16; ++k)
            sums[k] += a[i + k];
    }
    float total = 0.0f;
    for (float s : sums)
        total += s;
    for (; i < n; ++i)
        total += a[i];
    return total;
}

// Asks for the d values of position first + j of rows d apart, when j is inside the
// block's length.
template <class T>
[[gnu::always_inline]] inline void prefetchRow(const T* rows, int first, int j, int length, int d)
{
    if (j < length) {
        const char* row = reinterpret_cast<const char*>(rows + size_t(first + j) * size_t(d));
        for (size_t i = 0; i < size_t(d) * sizeof(T); i += 64)
            __builtin_prefetch(row + i);
    }
}

// Each head's scores [heads][length] into exp(score − largest), and the largest and the sum
// of those exponentials after the head's d values in partial [heads][d + 2] (d: the value width).
[[gnu::always_inline]] inline void weighScores(float* scores, int length, int heads, int d, float* partial)
{
    for (int h = 0; h < heads; ++h) {
        float* row = scores + size_t(h) * size_t(length);
        const float top = *std::max_element(row, row + length);
        for (int j = 0; j < length; ++j)
            row[j] = fastExp(row[j] - top);
        float* out = partial + size_t(h) * size_t(d + 2);
        out[d] = top;
        out[d + 1] = sum(row, length);
    }
}

// Attention of one new token over positions [first, last) of the cache, for the heads heads
// that share one key-value head: queries [heads][d], keys and values rows of d floats of
// which a value takes the first dv (all of them, but for latent rows, whose keys are their
// values), scores [heads][last - first] of scratch. Leaves per head the largest score, the sum
// of exp(score − largest) and the values weighted by those exponentials in partial
// [heads][dv + 2], so that blocks of positions merge into the softmax over all of them.
// Built for the vector units of newer CPUs as well (attendBlock below picks by the CPU): the
// loops here are a good part of a decoded token's work once the context grows.
template <class T>
[[gnu::always_inline]] inline void attendBlockBody(const float* queries, const T* keys, const T* values,
                                                  int first, int last, int heads, int d, int dv, float scale,
                                                  float* scores, float* partial)
{
    const int length = last - first;
    // The rows some positions ahead are asked for as well: far enough to cover the memory's
    // latency while every core streams.
    constexpr int kAhead = 16;
    for (int j = 0; j < length; ++j) {
        const T* key = keys + size_t(first + j) * size_t(d);
        prefetchRow(keys, first, j + kAhead, length, d);
        for (int h = 0; h < heads; ++h)
            scores[size_t(h) * size_t(length) + size_t(j)] = scale * dot(queries + size_t(h) * size_t(d), key, d);
    }
    weighScores(scores, length, heads, dv, partial);
    for (int h = 0; h < heads; ++h)
        std::fill(partial + size_t(h) * size_t(dv + 2), partial + size_t(h) * size_t(dv + 2) + dv, 0.0f);
    for (int j = 0; j < length; ++j) {
        const T* value = values + size_t(first + j) * size_t(d);
        if (values != keys)
            prefetchRow(values, first, j + kAhead, length, d);
        for (int h = 0; h < heads; ++h) {
            const float p = scores[size_t(h) * size_t(length) + size_t(j)];
            float* out = partial + size_t(h) * size_t(dv + 2);
            for (int i = 0; i < dv; ++i)
                out[i] += p * cached(value[i]);
        }
    }
}

#define VORLEX_ATTEND_BLOCK(attributes, name)                                                                  \
    template <class T>                                                                                         \
    attributes void name(const float* queries, const T* keys, const T* values, int first, int last, int heads, \
                         int d, int dv, float scale, float* scores, float* partial)                            \
    {                                                                                                          \
        attendBlockBody(queries, keys, values, first, last, heads, d, dv, scale, scores, partial);             \
    }
VORLEX_ATTEND_BLOCK(__attribute__((target("avx2,fma,f16c"))), attendBlockAvx2)
VORLEX_ATTEND_BLOCK(, attendBlockBaseline)
#undef VORLEX_ATTEND_BLOCK

#define VORLEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))

// attendBlockBody for up to four heads at once with AVX-512, for heads whose size is a
// multiple of 16. Written out because the plain loops, with the head size known only at run
// time, become one chain of dependent adds per dot product and cost three times the memory's
// time; here each key and value row is loaded once for all the heads, and their sums stay
// in registers.
// Sixteen values of a cache row as floats.
VORLEX_AVX512 inline __m512 loadCached(const float* at) { return _mm512_loadu_ps(at); }
VORLEX_AVX512 inline __m512 loadCached(const uint16_t* at)
{
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16));
}

template <int Heads, class T>
VORLEX_AVX512 void attendHeadsAvx512(const float* queries, const T* keys, const T* values, int first,
                                     int last, int d, int dv, float scale, float* scores, float* partial)
{
    constexpr int kAhead = 16;
    const int length = last - first;
    const int chunks = d / 16;
    for (int j = 0; j < length; ++j) {
        const T* key = keys + size_t(first + j) * size_t(d);
        prefetchRow(keys, first, j + kAhead, length, d);
        __m512 acc[Heads];
        for (int h = 0; h < Heads; ++h)
            acc[h] = _mm512_setzero_ps();
        for (int c = 0; c < chunks; ++c) {
            const __m512 k = loadCached(key + 16 * c);
            for (int h = 0; h < Heads; ++h)
                acc[h] = _mm512_fmadd_ps(_mm512_loadu_ps(queries + size_t(h) * size_t(d) + 16 * c), k, acc[h]);
        }
        for (int h = 0; h < Heads; ++h)
            scores[size_t(h) * size_t(length) + size_t(j)] = scale * _mm512_reduce_add_ps(acc[h]);
    }
    weighScores(scores, length, Heads, dv, partial);
    // Four 16-float columns of the values a pass, so that Heads × 4 sums fit the registers.
    const int valueChunks = dv / 16;
    for (int c0 = 0; c0 < valueChunks; c0 += 4) {
        const int width = std::min(4, valueChunks - c0);
        __m512 acc[Heads][4];
        for (int h = 0; h < Heads; ++h)
            for (int c = 0; c < 4; ++c)
                acc[h][c] = _mm512_setzero_ps();
        for (int j = 0; j < length; ++j) {
            const T* value = values + size_t(first + j) * size_t(d) + 16 * c0;
            if (j + kAhead < length)
                for (int c = 0; c < width; ++c)
                    _mm_prefetch(reinterpret_cast<const char*>(value + size_t(kAhead) * size_t(d) + 16 * c), _MM_HINT_T0);
            __m512 p[Heads];
            for (int h = 0; h < Heads; ++h)
                p[h] = _mm512_set1_ps(scores[size_t(h) * size_t(length) + size_t(j)]);
            for (int c = 0; c < 4; ++c) {
                if (c < width) {
                    const __m512 v = loadCached(value + 16 * c);
                    for (int h = 0; h < Heads; ++h)
                        acc[h][c] = _mm512_fmadd_ps(p[h], v, acc[h][c]);
                }
            }
        }
        for (int h = 0; h < Heads; ++h)
            for (int c = 0; c < width; ++c)
                _mm512_storeu_ps(partial + size_t(h) * size_t(dv + 2) + 16 * size_t(c0 + c), acc[h][c]);
    }
}

template <class T>
VORLEX_AVX512 void attendBlockAvx512(const float* queries, const T* keys, const T* values, int first,
                                     int last, int heads, int d, int dv, float scale, float* scores, float* partial)
{
    if (d % 16 != 0 || dv % 16 != 0) {
        attendBlockBody(queries, keys, values, first, last, heads, d, dv, scale, scores, partial);
        return;
    }
    const int length = last - first;
    for (int h = 0; h < heads; h += 4) {
        const float* q = queries + size_t(h) * size_t(d);
        float* s = scores + size_t(h) * size_t(length);
        float* out = partial + size_t(h) * size_t(dv + 2);
        switch (std::min(4, heads - h)) {
        case 4: attendHeadsAvx512<4>(q, keys, values, first, last, d, dv, scale, s, out); break;
        case 3: attendHeadsAvx512<3>(q, keys, values, first, last, d, dv, scale, s, out); break;
        case 2: attendHeadsAvx512<2>(q, keys, values, first, last, d, dv, scale, s, out); break;
        default: attendHeadsAvx512<1>(q, keys, values, first, last, d, dv, scale, s, out); break;
        }
    }
}
#undef VORLEX_AVX512

// Chosen by the CPU's features: GCC's clones by architecture name would run the baseline on
// every CPU whose model it does not know by that name.
template <class T>
using AttendBlock = void (*)(const float*, const T*, const T*, int, int, int, int, int, float, float*, float*);
template <class T>
const AttendBlock<T> attendBlock = kernels::cpuHasAvx512() ? attendBlockAvx512<T>
                                   : kernels::cpuHasAvx2() ? attendBlockAvx2<T>
                                                           : attendBlockBaseline<T>;

// The softmax-weighted values of one head from its blocks' partial results (attendBlock),
// each d + 2 floats and stride apart. A sink logit (−∞: none) joins the denominator here,
// once for all blocks, and brings no value.
void mergeBlocks(const float* partial, int blocks, size_t stride, int d, float sink, float* out)
{
    float top = sink;
    for (int b = 0; b < blocks; ++b)
        top = std::max(top, partial[size_t(b) * stride + size_t(d)]);
    float sum = std::exp(sink - top);
    std::fill(out, out + d, 0.0f);
    for (int b = 0; b < blocks; ++b) {
        const float* block = partial + size_t(b) * stride;
        const float weight = std::exp(block[d] - top);
        sum += weight * block[d + 1];
        for (int i = 0; i < d; ++i)
            out[i] += weight * block[i];
    }
    const float inverse = 1.0f / sum;
    for (int i = 0; i < d; ++i)
        out[i] *= inverse;
}

// bias (none when empty) from its value first on, added to count values of out.
void addBias(float* out, const std::vector<float>& bias, size_t first, int count)
{
    if (bias.empty())
        return;
    for (int j = 0; j < count; ++j)
        out[j] += bias[first + size_t(j)];
}
// One token's row of d values into the cache at row, as floats or rounded to bf16.
void storeRow(unsigned char* row, const float* from, int d, bool bf16)
{
    if (!bf16) {
        std::memcpy(row, from, size_t(d) * sizeof(float));
        return;
    }
    for (int i = 0; i < d; ++i) {
        const uint16_t h = floatToBf16(from[i]);
        std::memcpy(row + size_t(i) * 2, &h, 2);
    }
}

// Positions [0, count) of bf16 rows of d values as floats, for BLAS.
void widenRows(const unsigned char* rows, int count, int d, float* out)
{
    const auto* h = reinterpret_cast<const uint16_t*>(rows);
    for (size_t i = 0; i < size_t(count) * size_t(d); ++i)
        out[i] = bf16ToFloat(h[i]);
}

// Positions of the cache one attention task of a decoded token covers. Fixed, so that the
// blocks, and the order in which they merge, do not depend on the number of threads, nor
// therefore the logits.
constexpr int kAttentionBlock = 64;


// How far one key-value group of a decoded token is: rows done, whether its heads are normed,
// rotated and stored so that attention may read them, and attention blocks done. A cache
// line each.
struct alignas(64) GroupProgress {
    std::atomic<int> rows{0};
    std::atomic<bool> ready{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> attended{false};
};

// Seconds of one thread in each stage of a region, working and waiting for the stage before,
// a cache line apart from the others'.
struct alignas(64) StageSeconds {
    double busy[DecoderModel::Profile::StageCount] = {};
    double waited[DecoderModel::Profile::StageCount] = {};
};

// One stage of a region: its rows done, and whether the next stage's input is ready. A cache
// line each.
struct alignas(64) StageProgress {
    std::atomic<int> rows{0};
    std::atomic<bool> ready{false};
};


// Adds the time of each stage to a profile, if there is one: from enter(stage) to the next
// enter() or the clock's end.
class StageClock {
public:
    StageClock(DecoderModel::Profile* profile, ThreadPool& pool) : m_profile(profile), m_pool(pool) {}
    ~StageClock() { leave(); }
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

    bool active() const { return m_profile != nullptr; }
    // Seconds since the last enter().
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }

    // Of the time since enter(), share goes to second rather than to the stage entered (the
    // shares of several such stages within 1); second also waited secondWaiting that the pool
    // did not see.
    void split(DecoderModel::Profile::Stage second, double share, double secondWaiting)
    {
        m_shares[second] += std::clamp(share, 0.0, 1.0);
        m_extraWaiting[second] += secondWaiting;
    }

    void enter(DecoderModel::Profile::Stage stage)
    {
        if (!m_profile)
            return;
        leave();
        m_stage = stage;
        m_timing = {};
        m_pool.measure(&m_timing);
        m_start = std::chrono::steady_clock::now();
    }

private:
    void leave()
    {
        if (!m_stage)
            return;
        m_pool.measure(nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        const double waiting = m_timing.runSeconds - m_timing.taskSeconds / m_pool.size();
        double shared = 0;
        for (double share : m_shares)
            shared += share;
        // Shares measured apart may add up past the whole.
        const double scale = shared > 1.0 ? 1.0 / shared : 1.0;
        for (int s = 0; s < DecoderModel::Profile::StageCount; ++s) {
            const double share = m_shares[s] * scale;
            m_profile->seconds[s] += seconds * share;
            m_profile->waiting[s] += waiting * share + m_extraWaiting[s];
            m_shares[s] = m_extraWaiting[s] = 0;
        }
        const double own = 1.0 - std::min(shared, 1.0);
        m_profile->seconds[*m_stage] += seconds * own;
        m_profile->waiting[*m_stage] += waiting * own;
        m_profile->runs[*m_stage] += m_timing.runs;
        m_stage.reset();
    }

    DecoderModel::Profile* m_profile;
    ThreadPool& m_pool;
    std::optional<DecoderModel::Profile::Stage> m_stage;
    double m_shares[DecoderModel::Profile::StageCount] = {};
    double m_extraWaiting[DecoderModel::Profile::StageCount] = {};
    ThreadPool::Timing m_timing;
    std::chrono::steady_clock::time_point m_start;
};

// The names the weights go by: the hub's own ("model.", a Mistral 3 folder's
// "model.language_model.") or those of the MLX vision conversions ("language_model.model.").
struct WeightNames {
    std::string layers; // before "embed_tokens", "layers.N.", "norm"
    std::string head;   // before "lm_head"
};

WeightNames weightNames(const WeightStore& store)
{
    for (const char* prefix : {"model.", "language_model.model.", "model.language_model."}) {
        if (store.find(std::string(prefix) + "embed_tokens.weight")) {
            const std::string head = std::string(prefix) == "language_model.model." ? "language_model." : "";
            return {prefix, head};
        }
    }
    return {"model.", ""};
}

// A size in the largest binary unit that leaves at least 1 of it.
std::string sizeText(uint64_t bytes)
{
    const char* unit = "KiB";
    double value = double(bytes) / 1024.0;
    for (const char* larger : {"MiB", "GiB"}) {
        if (value < 1024.0)
            break;
        value /= 1024.0;
        unit = larger;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

} // namespace

uint64_t DecoderModel::usableMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t limit = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
    // cgroup v2, then v1; "max" or an absurd figure means no limit.
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        if (FILE* file = std::fopen(path, "r")) {
            unsigned long long value = 0;
            if (std::fscanf(file, "%llu", &value) == 1 && value > 0)
                limit = std::min<uint64_t>(limit, value);
            std::fclose(file);
        }
    }
    return limit;
}

std::unique_ptr<DecoderModel> DecoderModel::load(const QString& folder, ThreadPool& pool, uint64_t memoryLimit,
                                                 Precision precision)
{
    blas();
    std::unique_ptr<DecoderModel> model(new DecoderModel);
    model->m_config = ModelConfig::load(folder);
    const ModelConfig& c = model->m_config;
    model->m_weights = WeightStore::open(folder);
    const WeightStore& store = *model->m_weights;
    const WeightNames names = weightNames(store);
    model->m_weightBytes = store.byteSize({names.layers, names.head + "lm_head."});
    model->m_memoryAllowed = memoryLimit > kMemoryReserve ? memoryLimit - kMemoryReserve : 0;
    if (model->m_weightBytes > model->m_memoryAllowed)
        throw RuntimeError("The model's weights take " + sizeText(model->m_weightBytes) + ", more than the "
                           + sizeText(model->m_memoryAllowed) + " of memory this computer leaves them");

    model->m_embedding = linearWeight(store, c, names.layers + "embed_tokens", c.vocabSize, c.hiddenSize);
    if (c.tieWordEmbeddings || !store.find(names.head + "lm_head.weight"))
        model->m_head = model->m_embedding;
    else
        model->m_head = linearWeight(store, c, names.head + "lm_head", c.vocabSize, c.hiddenSize);
    model->m_finalNorm = normWeight(store, names.layers + "norm.weight", c.hiddenSize);
    const int perLayer = c.perLayerInputWidth;
    if (perLayer > 0) {
        model->m_perLayerEmbedding = linearWeight(store, c, names.layers + "embed_tokens_per_layer", c.vocabSize, c.layers * perLayer);
        model->m_perLayerModelProjection
            = linearWeight(store, c, names.layers + "per_layer_model_projection", c.layers * perLayer, c.hiddenSize);
        model->m_perLayerProjectionNorm = normWeight(store, names.layers + "per_layer_projection_norm.weight", perLayer);
    }

    const int firstShared = c.layers - c.sharedKvLayers;
    // Layers past num_hidden_layers (GLM's next-token prediction) are not read.
    for (int i = 0; i < c.layers; ++i) {
        const std::string p = names.layers + "layers." + std::to_string(i) + ".";
        Layer layer;
        const bool sliding = !c.slidingLayers.empty() && c.slidingLayers[size_t(i)];
        const bool global = c.globalHeadDim > 0 && !sliding;
        layer.headDim = global ? c.globalHeadDim : c.headDim;
        layer.kvHeads = global && c.globalKvHeads > 0 ? c.globalKvHeads : c.kvHeads;
        layer.valueIsKey = global && c.keyIsValue;
        layer.rotary = global ? 1 : 0;
        layer.cacheLayer = i;
        // A shared layer reads the last earlier layer of its type (the configuration has one).
        for (int j = firstShared - 1; i >= firstShared && layer.cacheLayer == i; --j)
            if (c.slidingLayers[size_t(j)] == sliding)
                layer.cacheLayer = j;
        layer.intermediate = c.doubleWideMlp && i >= firstShared ? 2 * c.intermediateSize : c.intermediateSize;
        const int d = layer.headDim;
        const int queryRows = c.heads * d;
        const int kvRows = layer.kvHeads * d;
        layer.inputNorm = normWeight(store, p + "input_layernorm.weight", c.hiddenSize);
        layer.postAttentionNorm = normWeight(store, p + "post_attention_layernorm.weight", c.hiddenSize);
        if (c.sandwichNorms) {
            layer.preFeedforwardNorm = normWeight(store, p + "pre_feedforward_layernorm.weight", c.hiddenSize);
            layer.postFeedforwardNorm = normWeight(store, p + "post_feedforward_layernorm.weight", c.hiddenSize);
        }
        if (c.attentionBias) {
            layer.queryBias = normWeight(store, p + "self_attn.q_proj.bias", queryRows);
            if (layer.cacheLayer == i) {
                layer.keyBias = normWeight(store, p + "self_attn.k_proj.bias", kvRows);
                layer.valueBias = normWeight(store, p + "self_attn.v_proj.bias", kvRows);
            }
            layer.outputBias = normWeight(store, p + "self_attn.o_proj.bias", c.hiddenSize);
        }
        if (c.attentionSinks)
            layer.sinks = normWeight(store, p + "self_attn.sinks", c.heads);
        if (c.queryKeyNorm) {
            layer.queryNorm = normWeight(store, p + "self_attn.q_norm.weight", d);
            if (layer.cacheLayer == i)
                layer.keyNorm = normWeight(store, p + "self_attn.k_norm.weight", d);
        }
        if (c.latentRank > 0) {
            layer.latent = LatentAttention::load(store, p + "self_attn.", c);
        } else {
            layer.query = linearWeight(store, c, p + "self_attn.q_proj", queryRows, c.hiddenSize);
            if (layer.cacheLayer == i) {
                layer.key = linearWeight(store, c, p + "self_attn.k_proj", kvRows, c.hiddenSize);
                if (!layer.valueIsKey)
                    layer.value = linearWeight(store, c, p + "self_attn.v_proj", kvRows, c.hiddenSize);
            }
        }
        layer.output = linearWeight(store, c, p + "self_attn.o_proj", c.hiddenSize,
                                    c.latentRank > 0 ? c.heads * c.valueDim : queryRows);
        const bool sparse = !c.sparseLayers.empty() && c.sparseLayers[size_t(i)];
        if (sparse) {
            layer.experts = ExpertBlock::load(store, c.expertsBesideMlp ? p : p + "mlp.", c);
            // One shared expert is the block's own; several, an MLP of their width beside it.
            if (c.sharedExperts > 0 && !layer.experts->holdsShared()) {
                const int width = c.sharedExperts * c.expertWidth;
                layer.intermediate = width;
                layer.gate = linearWeight(store, c, p + "mlp.shared_experts.gate_proj", width, c.hiddenSize);
                layer.up = linearWeight(store, c, p + "mlp.shared_experts.up_proj", width, c.hiddenSize);
                layer.down = linearWeight(store, c, p + "mlp.shared_experts.down_proj", c.hiddenSize, width);
            }
        }
        if (!sparse || c.expertsBesideMlp) {
            layer.gate = linearWeight(store, c, p + "mlp.gate_proj", layer.intermediate, c.hiddenSize);
            layer.up = linearWeight(store, c, p + "mlp.up_proj", layer.intermediate, c.hiddenSize);
            layer.down = linearWeight(store, c, p + "mlp.down_proj", c.hiddenSize, layer.intermediate);
        }
        if (sparse && c.expertsBesideMlp) {
            layer.preFeedforwardNorm2 = normWeight(store, p + "pre_feedforward_layernorm_2.weight", c.hiddenSize);
            layer.postFeedforwardNorm1 = normWeight(store, p + "post_feedforward_layernorm_1.weight", c.hiddenSize);
            layer.postFeedforwardNorm2 = normWeight(store, p + "post_feedforward_layernorm_2.weight", c.hiddenSize);
        }
        if (store.find(p + "layer_scalar"))
            layer.layerScalar = floatTensor(store, p + "layer_scalar", {1})[0];
        if (perLayer > 0) {
            layer.perLayerGate = linearWeight(store, c, p + "per_layer_input_gate", perLayer, c.hiddenSize);
            layer.perLayerProjection = linearWeight(store, c, p + "per_layer_projection", c.hiddenSize, perLayer);
            layer.perLayerNorm = normWeight(store, p + "post_per_layer_input_norm.weight", c.hiddenSize);
        }
        if (sliding)
            layer.window = c.slidingWindow;
        model->m_layers.push_back(std::move(layer));
    }

    model->m_rotary = RotaryPositions(c.rotary, c.ropeTheta, c.rotaryDim());
    model->m_rotaries.push_back(model->m_rotary);
    if (c.globalHeadDim > 0)
        model->m_rotaries.emplace_back(c.globalRotary, c.globalRopeTheta, c.globalHeadDim);
    model->m_pool = &pool;
    model->m_precision = precision;
    // Sliding layers' rings take their rows whatever the context.
    if (const uint64_t fixed = model->m_weightBytes + model->cacheBytes(0); fixed > model->m_memoryAllowed)
        throw RuntimeError("The model's weights and its sliding layers' key-value rows take " + sizeText(fixed)
                           + ", more than the " + sizeText(model->m_memoryAllowed) + " of memory this computer leaves them");
    store.prefetch();
    std::vector<RowLayout::Run> runs;
    for (Layer& l : model->m_layers) {
        RowLayout::Run attention;
        for (WeightMatrix* w : {&l.query, &l.key, &l.value})
            if (w->rows > 0)
                attention.matrices.push_back(w);
        runs.push_back(std::move(attention));
        if (l.latent)
            l.latent->addLayoutRuns(runs);
        runs.push_back({{&l.output}});
        runs.push_back({{&l.gate, &l.up}, true});
        runs.push_back({{&l.down}});
    }
    // A tied head is the embedding table: both then view the copy.
    const bool tied = model->m_head.data == model->m_embedding.data;
    runs.push_back({{&model->m_head}});
    // VORLEX_ROW_LAYOUT=file keeps the files' layout, for a benchmark's comparison.
    if (qgetenv("VORLEX_ROW_LAYOUT") != "file")
        model->m_rowLayout = RowLayout::arrange(RowLayout::identityOf(folder), runs, true);
    if (tied)
        model->m_embedding = model->m_head;
    return model;
}

KVCache DecoderModel::makeCache(Precision rows) const
{
    std::vector<KVCache::LayerShape> shapes;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const Layer& l = m_layers[i];
        // A window that the context hardly passes keeps all its rows.
        const int ringAndCopy = 2 * l.window + KVCache::kRingSlack + KVCache::kPromptEndRows;
        const int window = l.window > 0 && ringAndCopy < m_config.maxPositions ? l.window : 0;
        shapes.push_back({l.cacheLayer == int(i) ? l.kvHeads : 0, l.headDim, window, l.latent.has_value()});
    }
    return KVCache(std::move(shapes), rows);
}

uint64_t DecoderModel::cacheBytes(int tokens) const
{
    const KVCache cache = makeCache();
    return cache.fixedBytes() + uint64_t(cache.bytesPerToken()) * uint64_t(tokens);
}

void DecoderModel::checkContext(int tokens) const
{
    const uint64_t left = m_memoryAllowed > m_weightBytes ? m_memoryAllowed - m_weightBytes : 0;
    if (const uint64_t needed = cacheBytes(tokens); needed > left)
        throw RuntimeError("A context of " + std::to_string(tokens) + " tokens needs " + sizeText(needed)
                           + " of key-value cache, more than the " + sizeText(left)
                           + " of memory this computer leaves beside the model's weights");
}

size_t DecoderModel::bytesPerDecodedToken(const KVCache& cache) const
{
    size_t bytes = 0;
    for (int stage = 0; stage < Profile::StageCount; ++stage)
        bytes += bytesPerDecodedToken(Profile::Stage(stage), cache);
    return bytes;
}

size_t DecoderModel::bytesPerDecodedToken(Profile::Stage stage, const KVCache& cache) const
{
    if (stage == Profile::Head) {
        // With per-layer inputs, the token's row of their table and the state's projection.
        const size_t perLayerRow = m_perLayerEmbedding.rows > 0 ? m_perLayerEmbedding.byteSize() / size_t(m_perLayerEmbedding.rows) : 0;
        return m_head.byteSize() + perLayerRow + m_perLayerModelProjection.byteSize();
    }
    size_t bytes = 0;
    for (const Layer& l : m_layers) {
        switch (stage) {
        case Profile::Attention: {
            // The key and value rows of every position the token sees, its own included; a
            // latent row is both.
            const int seen = l.window > 0 ? std::min(cache.length() + 1, l.window) : cache.length() + 1;
            bytes += (l.latent ? 1 : 2) * size_t(l.kvHeads) * size_t(seen) * cache.rowBytes(l.cacheLayer);
            break;
        }
        case Profile::QueryKeyValue:
            bytes += l.latent ? l.latent->projectBytes() : l.query.byteSize() + l.key.byteSize() + l.value.byteSize();
            break;
        case Profile::AttentionOutput: bytes += l.output.byteSize() + (l.latent ? l.latent->valueBytes() : 0); break;
        // A shared expert's weights beside the chosen ones'.
        case Profile::GateUp:
            bytes += (l.experts ? l.experts->typicalGateUpBytes() : 0) + l.gate.byteSize() + l.up.byteSize();
            bytes += l.perLayerGate.byteSize();
            break;
        case Profile::Down:
            bytes += (l.experts ? l.experts->typicalDownBytes() : 0) + l.down.byteSize();
            bytes += l.perLayerProjection.byteSize();
            break;
        default: break;
        }
    }
    return bytes;
}

void DecoderModel::embed(int32_t token, float* out) const
{
    kernels::dequantizeRows(m_embedding, token, token + 1, out);
    if (m_config.embeddingScale != 1.0) {
        const float scale = float(m_config.embeddingScale);
        for (int j = 0; j < m_config.hiddenSize; ++j)
            out[j] *= scale;
    }
}

std::vector<float> DecoderModel::perLayerInputsOf(std::span<const int32_t> tokens, std::span<const float* const> embeddings,
                                                  const float* x, Multiplier& multiply) const
{
    const ModelConfig& c = m_config;
    const int width = c.perLayerInputWidth;
    if (width == 0)
        return {};
    const int n = int(tokens.size());
    const size_t all = size_t(c.layers) * size_t(width);
    std::vector<float> inputs(size_t(n) * all), table(all);
    multiply.run({{&m_perLayerModelProjection, inputs.data()}}, x, n);
    const float projectionScale = 1.0f / std::sqrt(float(c.hiddenSize));
    const float tableScale = std::sqrt(float(width));
    const float mix = 1.0f / std::sqrt(2.0f);
    const float eps = float(c.rmsNormEps);
    for (int i = 0; i < n; ++i) {
        // An image's tokens take the row of token 0.
        const int32_t token = !embeddings.empty() && embeddings[size_t(i)] ? 0 : tokens[size_t(i)];
        kernels::dequantizeRows(m_perLayerEmbedding, token, token + 1, table.data());
        for (int l = 0; l < c.layers; ++l) {
            float* slice = inputs.data() + size_t(i) * all + size_t(l) * size_t(width);
            const float* row = table.data() + size_t(l) * size_t(width);
            for (int j = 0; j < width; ++j)
                slice[j] *= projectionScale;
            rmsNorm(slice, m_perLayerProjectionNorm.data(), slice, width, eps);
            for (int j = 0; j < width; ++j)
                slice[j] = (slice[j] + tableScale * row[j]) * mix;
        }
    }
    return inputs;
}

void DecoderModel::forward(std::span<const int32_t> tokens, KVCache& cache, std::span<float> logits,
                         const CancelToken& cancel, int step, std::span<const float* const> embeddings,
                         std::span<const RotaryPosition> positions) const
{
    if (!embeddings.empty() && embeddings.size() != tokens.size())
        throw RuntimeError("The embeddings given do not match the tokens");
    if (!positions.empty() && positions.size() != tokens.size())
        throw RuntimeError("The positions given do not match the tokens");
    if (tokens.empty())
        throw RuntimeError("There are no tokens to feed to the model");
    if (logits.size() != size_t(m_config.vocabSize))
        throw RuntimeError("The logits buffer does not fit the model's vocabulary");
    if (size_t(cache.length()) + tokens.size() > size_t(m_config.maxPositions))
        throw RuntimeError("The conversation is longer than the model's context of "
                           + std::to_string(m_config.maxPositions) + " tokens");
    for (int32_t t : tokens) {
        if (t < 0 || t >= m_config.vocabSize)
            throw RuntimeError("The token id " + std::to_string(t) + " lies outside the model's vocabulary");
    }
    const size_t stepSize = size_t(std::clamp(step, 1, kPrefillStep));
    // Where an image's run sees all of itself, no step splits one: a step ends before a run
    // it would cut, or takes a run that starts it whole.
    const bool wholeRuns = m_config.bidirectionalImages && !embeddings.empty();
    for (size_t begin = 0, end = 0; begin < tokens.size(); begin = end) {
        end = std::min(tokens.size(), begin + stepSize);
        if (wholeRuns && end < tokens.size() && embeddings[end - 1] && embeddings[end]) {
            size_t runBegin = end - 1;
            while (runBegin > begin && embeddings[runBegin - 1])
                --runBegin;
            if (runBegin > begin) {
                end = runBegin;
            } else {
                while (end < tokens.size() && embeddings[end])
                    ++end;
            }
            if (end - begin > size_t(kPrefillStep))
                throw RuntimeError("An image of more than " + std::to_string(kPrefillStep) + " tokens does not fit one prefill step");
        }
        forwardStep(tokens.subspan(begin, end - begin), cache, end == tokens.size() ? logits.data() : nullptr, cancel,
                    embeddings.empty() ? embeddings : embeddings.subspan(begin, end - begin),
                    positions.empty() ? positions : positions.subspan(begin, end - begin));
    }
    if (tokens.size() > 1)
        cache.keepPromptEnd();
}

void DecoderModel::forwardStep(std::span<const int32_t> tokens, KVCache& cache, float* logits,
                             const CancelToken& cancel, std::span<const float* const> embeddings,
                             std::span<const RotaryPosition> positions) const
{
    const ModelConfig& c = m_config;
    ThreadPool& pool = *m_pool;
    const int n = int(tokens.size());
    const int start = cache.length();
    const int hidden = c.hiddenSize;
    const int total = start + n;
    const float eps = float(c.rmsNormEps);
    // The widest of the layers' geometries, for the scratch.
    int widestHead = 0, widestKeys = 0, widestMlp = 0, mostKvHeads = 0;
    for (const Layer& l : m_layers) {
        mostKvHeads = std::max(mostKvHeads, l.kvHeads);
        widestHead = std::max(widestHead, l.headDim);
        widestKeys = std::max(widestKeys, l.kvHeads * l.headDim);
        widestMlp = std::max(widestMlp, l.intermediate);
    }

    std::vector<float> x(size_t(n) * size_t(hidden)), normed(x.size()), residual(x.size());
    std::vector<float> q(size_t(n) * size_t(c.heads) * size_t(widestHead)), attention(q.size());
    std::vector<float> k(size_t(n) * size_t(widestKeys)), v(k.size());
    std::vector<float> gate(size_t(n) * size_t(std::max(widestMlp, c.perLayerInputWidth))), up(gate.size());
    // Latent layers' head outputs, the output product's input.
    std::vector<float> latentOut(c.latentRank > 0 ? size_t(n) * size_t(c.heads) * size_t(c.valueDim) : 0);
    // A dense layer's gate and up products in turn, where their rows lie so.
    Buffer pairBuffer;
    // A decoded token's weighted latents of each head, made ready for the value rows.
    std::vector<kernels::VectorOperand> valueOperands;
    // cos and sin of each token's angles, per head geometry.
    std::vector<std::vector<float>> cosines(m_rotaries.size()), sines(m_rotaries.size());
    std::vector<float> queryScales(static_cast<size_t>(n));
    std::vector<RotaryPosition> at(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int next = cache.nextPosition() + i;
        at[size_t(i)] = positions.empty() ? RotaryPosition{next, next, next} : positions[size_t(i)];
    }
    for (int i = 0; i < n; ++i) {
        if (!embeddings.empty() && embeddings[size_t(i)])
            std::memcpy(x.data() + size_t(i) * size_t(hidden), embeddings[size_t(i)], size_t(hidden) * sizeof(float));
        else
            embed(tokens[size_t(i)], x.data() + size_t(i) * size_t(hidden));
        queryScales[size_t(i)] = float(m_rotary.queryScale(at[size_t(i)].time));
    }
    for (size_t r = 0; r < m_rotaries.size(); ++r) {
        const size_t half = m_rotaries[r].inverseFrequencies().size();
        cosines[r].resize(size_t(n) * half);
        sines[r].resize(size_t(n) * half);
        for (int i = 0; i < n; ++i)
            m_rotaries[r].angles(at[size_t(i)], cosines[r].data() + size_t(i) * half, sines[r].data() + size_t(i) * half);
    }

    // The step's positions [runBegin, runEnd) that token i sees beside those before it: the
    // rest of its image's run where runs see all of themselves, else itself alone. Both rise
    // with i.
    std::vector<int> runBegin(static_cast<size_t>(n)), runEnd(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const bool image = c.bidirectionalImages && !embeddings.empty() && embeddings[size_t(i)];
        const bool continues = image && i > 0 && embeddings[size_t(i - 1)];
        runBegin[size_t(i)] = continues ? runBegin[size_t(i - 1)] : i;
    }
    for (int i = n - 1; i >= 0; --i) {
        const bool image = c.bidirectionalImages && !embeddings.empty() && embeddings[size_t(i)];
        const bool continues = image && i + 1 < n && embeddings[size_t(i + 1)];
        runEnd[size_t(i)] = continues ? runEnd[size_t(i + 1)] : i + 1;
    }

    // Rows of queries per attention task; each task keeps its scores in its own scratch.
    const int queryBlock = 64;
    const int queryBlocks = (n + queryBlock - 1) / queryBlock;
    std::vector<Buffer> scores(size_t(pool.size())), widened(scores.size());
    Buffer blockResults;
    Multiplier multiply(pool, m_precision);
    StageClock stages(m_profile, pool);
    std::vector<GroupProgress> groups(static_cast<size_t>(mostKvHeads));
    // Beside an MLP, the experts' normed input.
    std::vector<float> expertInput(c.expertsBesideMlp ? x.size() : 0);
    const int perLayerWidth = c.perLayerInputWidth;
    // The per-layer inputs' bytes count with the head's.
    stages.enter(Profile::Head);
    const std::vector<float> perLayerInputs = perLayerInputsOf(tokens, embeddings, x.data(), multiply);
    if (m_profile && n == 1 && perLayerWidth > 0)
        m_profile->bytes[Profile::Head] += double(m_perLayerEmbedding.byteSize() / size_t(m_perLayerEmbedding.rows)
                                                  + m_perLayerModelProjection.byteSize());
    std::vector<StageSeconds> stageSeconds(size_t(pool.size()));

    // The weight bytes a decoded token reads, for the profile.
    const auto countBytes = [&](Profile::Stage stage, size_t bytes) {
        if (m_profile && n == 1)
            m_profile->bytes[stage] += double(bytes);
    };
    ExpertBlock::Pass expertPass;

    // Per-token work spread over the pool when there are several tokens.
    auto eachToken = [&](auto&& fn) { pool.run(n, [&](int i, int) { fn(i); }); };

    try {
        for (int layerIndex = 0; layerIndex < c.layers; ++layerIndex) {
            cancel.throwIfCancelled();
            const Layer& layer = m_layers[size_t(layerIndex)];
            const int d = layer.headDim;
            const int half = d / 2;
            const int queryWidth = c.heads * d;
            const int kvWidth = layer.kvHeads * d;
            const int groupHeads = c.heads / layer.kvHeads;
            const int width = layer.intermediate;
            // A latent row serves as key and as value, the latter its first dv values.
            const bool latent = layer.latent.has_value();
            const int dv = latent ? c.latentRank : d;
            const float attentionScale = c.attentionScale > 0  ? float(c.attentionScale)
                                         : latent             ? 1.0f / std::sqrt(float(c.nopeDim + c.ropeDim))
                                                              : 1.0f / std::sqrt(float(d));
            // A layer that shares another's keys and values computes none of its own.
            const bool ownKeys = layer.cacheLayer == layerIndex;
            const bool expertsBeside = layer.experts && !layer.preFeedforwardNorm2.empty();
            const int cacheLayer = layer.cacheLayer;
            const float* layerCosines = cosines[size_t(layer.rotary)].data();
            const float* layerSines = sines[size_t(layer.rotary)].data();
            // Token i's attention output (in residual) joins its state, normed where the family
            // norms it, and the state normed for the MLP (and the experts beside it).
            const auto afterAttention = [&](int i) {
                float* xi = x.data() + size_t(i) * size_t(hidden);
                float* ri = residual.data() + size_t(i) * size_t(hidden);
                float* ni = normed.data() + size_t(i) * size_t(hidden);
                addBias(ri, layer.outputBias, 0, hidden);
                if (c.sandwichNorms) {
                    rmsNorm(ri, layer.postAttentionNorm.data(), ri, hidden, eps);
                    for (int j = 0; j < hidden; ++j)
                        xi[j] += ri[j];
                    rmsNorm(xi, layer.preFeedforwardNorm.data(), ni, hidden, eps);
                    if (expertsBeside)
                        rmsNorm(xi, layer.preFeedforwardNorm2.data(), expertInput.data() + size_t(i) * size_t(hidden), hidden, eps);
                    return;
                }
                for (int j = 0; j < hidden; ++j)
                    xi[j] += ri[j];
                rmsNorm(xi, layer.postAttentionNorm.data(), ni, hidden, eps);
            };
            // DeepStack: an image token's row for this layer joins its state after the layer.
            const bool deepstack = layerIndex < c.deepstackLayers && !embeddings.empty();
            // Token i's MLP output (in residual) joins its state.
            const auto afterMlp = [&](int i) {
                float* xi = x.data() + size_t(i) * size_t(hidden);
                float* ri = residual.data() + size_t(i) * size_t(hidden);
                if (c.sandwichNorms)
                    rmsNorm(ri, layer.postFeedforwardNorm.data(), ri, hidden, eps);
                for (int j = 0; j < hidden; ++j)
                    xi[j] += ri[j];
                if (deepstack && embeddings[size_t(i)]) {
                    const float* extra = embeddings[size_t(i)] + size_t(layerIndex + 1) * size_t(hidden);
                    for (int j = 0; j < hidden; ++j)
                        xi[j] += extra[j];
                }
            };
            // The per-layer input's projection (in residual) joins the state.
            const auto afterPerLayer = [&](int i) {
                float* xi = x.data() + size_t(i) * size_t(hidden);
                float* ri = residual.data() + size_t(i) * size_t(hidden);
                rmsNorm(ri, layer.perLayerNorm.data(), ri, hidden, eps);
                for (int j = 0; j < hidden; ++j)
                    xi[j] += ri[j];
            };
            // A decoded token's layer runs in one region of the pool: its attention with the
            // output product, and for a dense MLP the MLP and the per-layer input too.
            const bool oneRegion = n == 1 && !latent;
            const bool mlpInRegion = oneRegion && !layer.experts;

            stages.enter(Profile::NormsAndRotation);
            eachToken([&](int i) {
                rmsNorm(x.data() + size_t(i) * size_t(hidden), layer.inputNorm.data(),
                        normed.data() + size_t(i) * size_t(hidden), hidden, eps);
            });
            const size_t rowBytes = cache.rowBytes(cacheLayer);
            if (ownKeys)
                cache.makeRoom(layerIndex, total, c.maxPositions);
            // The rows of key-value head kv from position p on; a sliding layer's ring holds
            // those from firstHeld on.
            const int held = cache.firstHeld(cacheLayer);
            const auto keys = [&](int kv, int p) { return cache.keys(cacheLayer, kv).data() + size_t(p - held) * rowBytes; };
            const auto values = [&](int kv, int p) {
                return latent ? keys(kv, p) : cache.values(cacheLayer, kv).data() + size_t(p - held) * rowBytes;
            };
            const bool bf16 = cache.bf16();
            // Queries and keys of token i: each head normed (where the family norms them),
            // rotated and, for queries, scaled in place.
            const auto normAndRotate = [&](float* head, const std::vector<float>& weight, int i, float scale) {
                if (!weight.empty())
                    rmsNorm(head, weight.data(), head, d, eps);
                rotate(head, layerCosines + size_t(i) * size_t(half), layerSines + size_t(i) * size_t(half), half);
                if (scale != 1.0f) {
                    for (int j = 0; j < d; ++j)
                        head[j] *= scale;
                }
            };
            // Head h's sink logit, −∞ without.
            const auto sinkOf = [&](int h) {
                return layer.sinks.empty() ? -std::numeric_limits<float>::infinity() : layer.sinks[size_t(h)];
            };
            // The first position a query at position p sees.
            const auto firstVisible = [&](int p) { return layer.window > 0 ? std::max(0, p + 1 - layer.window) : 0; };
            // The same for the step's token i, whose image run it sees whole even past the window.
            const auto firstSeen = [&](int i) { return std::min(firstVisible(start + i), start + runBegin[size_t(i)]); };
            // A row of a query's scores over visible positions made its attention weights: the
            // query sees positions [from, seen) (itself and those before it in its window), the
            // rest get 0; a head's sink joins the softmax's sum alone.
            const auto causalSoftmax = [&](float* row, int from, int seen, int visible, float sink) {
                float top = sink;
                for (int j = from; j < seen; ++j)
                    top = std::max(top, row[j]);
                float sum = std::exp(sink - top);
                for (int j = from; j < seen; ++j) {
                    row[j] = std::exp(row[j] - top);
                    sum += row[j];
                }
                const float inverse = 1.0f / sum;
                for (int j = from; j < seen; ++j)
                    row[j] *= inverse;
                std::fill(row, row + from, 0.0f);
                std::fill(row + seen, row + visible, 0.0f);
            };

            if (oneRegion) {
                // One region for the token's layer, in stages of the pool's counter, each of
                // whose units waits for the stage before it: the queries, keys and values,
                // attention, the output product and, for a dense MLP, gate and up, down, and
                // the per-layer input's gate and projection. The thread that ends a stage's
                // last unit prepares the next stage's input (norms, the residual) and the
                // others, which took that stage's first units meanwhile, start on it at once:
                // a decoded token of a small model is some hundred such steps, and a run of
                // the pool for each cost more in starting and ending than in reading. The rows of
                // the three products come first, by key-value head (the query rows of its
                // heads, its key row, its value row), so that the heads of a group are done
                // early; the thread that ends a group's rows norms and rotates them and
                // stores its key and value, and the attention tasks of that group, which come
                // after all rows, start as soon as it has. A task takes the heads of one
                // key-value head, which read its keys and values once, over one block of
                // kAttentionBlock positions, so that there are tasks enough for a thread that
                // starts late to leave little for the others to wait on; the thread that ends
                // a group's last block merges the group's blocks, in block order.
                stages.enter(Profile::QueryKeyValue);
                countBytes(Profile::QueryKeyValue, layer.query.byteSize() + layer.key.byteSize() + layer.value.byteSize());
                // A sliding-window layer attends to the last positions only.
                const int visibleFrom = firstVisible(total - 1);
                const int visible = total - visibleFrom;
                const int blockLength = kAttentionBlock;
                const int blocks = (visible + blockLength - 1) / blockLength;
                const size_t partialSize = size_t(groupHeads) * size_t(d + 2);
                float* partial = blockResults.reserve(size_t(layer.kvHeads) * size_t(blocks) * partialSize);
                const auto operands = !ownKeys           ? multiply.prepare({&layer.query}, normed.data())
                                      : layer.valueIsKey ? multiply.prepare({&layer.query, &layer.key}, normed.data())
                                                         : multiply.prepare({&layer.query, &layer.key, &layer.value}, normed.data());
                const int queryRows = groupHeads * d;
                const int keyRows = ownKeys ? d : 0;
                const int ownValueRows = ownKeys && !layer.valueIsKey ? d : 0;
                const int groupRows = queryRows + keyRows + ownValueRows;
                const int rowUnits = layer.kvHeads * groupRows;
                // Each stage is claimed apart, in grains of 16 rows, or of one attention task.
                constexpr int grain = 16;
                const int taskUnits = grain;
                const int tasks = layer.kvHeads * blocks;
                for (GroupProgress& g : groups) {
                    g.rows.store(0, std::memory_order_relaxed);
                    g.ready.store(false, std::memory_order_relaxed);
                    g.blocks.store(0, std::memory_order_relaxed);
                    g.attended.store(false, std::memory_order_relaxed);
                }
                const bool profiling = stages.active();
                for (StageSeconds& t : stageSeconds)
                    t = {};
                // The stages after attention, a unit a row.
                enum RegionStage { Rows, Attend, Merge, Output, GatedRows, DownRows, PerLayerGate, PerLayerProjection, RegionStages };
                const bool perLayerInRegion = mlpInRegion && perLayerWidth > 0;
                int stageRows[RegionStages] = {rowUnits, tasks * taskUnits, c.heads * taskUnits, layer.output.rows, 0, 0, 0, 0};
                if (mlpInRegion) {
                    stageRows[GatedRows] = layer.gate.rows;
                    stageRows[DownRows] = layer.down.rows;
                }
                if (perLayerInRegion) {
                    stageRows[PerLayerGate] = layer.perLayerGate.rows;
                    stageRows[PerLayerProjection] = layer.perLayerProjection.rows;
                }
                int stageBegins[RegionStages + 1] = {};
                for (int st = 0; st < RegionStages; ++st)
                    stageBegins[st + 1] = stageBegins[st] + stageRows[st];
                const std::span<const int> stageEnds(stageBegins + 1, RegionStages - 1);
                // Per stage, rows done and whether the next stage's input is ready.
                StageProgress progress[RegionStages];
                std::atomic<int> headsMerged{0};
                // The inputs of the products after attention, each prepared by the thread that
                // ends the stage before.
                kernels::VectorOperand outputX, gateX, upX, downX, perLayerX, projectionX;
                const bool upSharesGate = mlpInRegion && kernels::sharesOperand(layer.gate, layer.up);
                float* gatedPairs = mlpInRegion ? Multiplier::pairsFor(layer.gate, layer.up, pairBuffer) : nullptr;
                const Activation activation = c.gelu ? Activation::GeluTanh : Activation::Silu;
                const float* perLayerInput = perLayerInRegion ? perLayerInputs.data() + size_t(layerIndex) * size_t(perLayerWidth) : nullptr;
                const auto prepared = [&](const WeightMatrix& w, const float* from) {
                    return kernels::prepareVector(w, from, kernels::Forms::ForThisCpu, m_precision);
                };
                // Down's input a group at a time, by the thread that ends the group's gated rows,
                // rather than the whole (up to 12,288 values) by the one that ends the stage.
                const bool downByGroups = mlpInRegion && kernels::startVector(layer.down, gate.data(), downX, m_precision);
                const int downGroupSize = layer.down.groupSize;
                std::unique_ptr<std::atomic<int>[]> downGroupRows(downByGroups ? new std::atomic<int>[size_t(layer.down.groups())]() : nullptr);
                // The step after stage st's last row: the next stage's input.
                const auto finishStage = [&](int st) {
                    switch (st) {
                    case Output:
                        afterAttention(0);
                        if (mlpInRegion) {
                            gateX = prepared(layer.gate, normed.data());
                            if (!upSharesGate)
                                upX = prepared(layer.up, normed.data());
                        }
                        break;
                    case GatedRows:
                        if (!downByGroups)
                            downX = prepared(layer.down, gate.data());
                        break;
                    case DownRows:
                        afterMlp(0);
                        if (perLayerInRegion)
                            perLayerX = prepared(layer.perLayerGate, x.data());
                        break;
                    case PerLayerGate: projectionX = prepared(layer.perLayerProjection, gate.data()); break;
                    case PerLayerProjection: afterPerLayer(0); break;
                    default: break;
                    }
                };
                // Where a stage's time goes in the profile.
                constexpr Profile::Stage profileStages[RegionStages] = {
                    Profile::QueryKeyValue, Profile::Attention, Profile::Attention, Profile::AttentionOutput,
                    Profile::GateUp,        Profile::Down,      Profile::GateUp,    Profile::Down};
                const auto productRows = [&](int st, int rb, int re, int worker) {
                    using Clock = std::chrono::steady_clock;
                    const auto from = profiling ? Clock::now() : Clock::time_point();
                    ThreadPool::waitFor(progress[st - 1].ready);
                    const auto started = profiling ? Clock::now() : Clock::time_point();
                    switch (st) {
                    case Output: kernels::matvec(layer.output, outputX, residual.data(), rb, re); break;
                    case GatedRows:
                        Multiplier::gatedRows(layer.gate, layer.up, gateX, upSharesGate ? gateX : upX, gate.data(), up.data(),
                                              gatedPairs, rb, re, activation);
                        for (int g = downByGroups ? rb / downGroupSize : 0; downByGroups && g * downGroupSize < re; ++g) {
                            const int groupBegin = g * downGroupSize, groupEnd = std::min(layer.down.cols, groupBegin + downGroupSize);
                            const int mine = std::min(re, groupEnd) - std::max(rb, groupBegin);
                            if (downGroupRows[size_t(g)].fetch_add(mine, std::memory_order_acq_rel) + mine == groupEnd - groupBegin)
                                kernels::prepareGroups(layer.down, downX, g, g + 1, m_precision);
                        }
                        break;
                    case DownRows: kernels::matvec(layer.down, downX, residual.data(), rb, re); break;
                    case PerLayerGate:
                        kernels::matvec(layer.perLayerGate, perLayerX, gate.data(), rb, re);
                        for (int r = rb; r < re; ++r)
                            gate[size_t(r)] = geluTanh(gate[size_t(r)]) * perLayerInput[r];
                        break;
                    case PerLayerProjection: kernels::matvec(layer.perLayerProjection, projectionX, residual.data(), rb, re); break;
                    default: break;
                    }
                    const auto ended = profiling ? Clock::now() : Clock::time_point();
                    const bool last = progress[st].rows.fetch_add(re - rb, std::memory_order_acq_rel) + (re - rb) == stageRows[st];
                    if (last)
                        finishStage(st);
                    if (profiling) {
                        const Profile::Stage ps = profileStages[st];
                        StageSeconds& mine = stageSeconds[size_t(worker)];
                        mine.waited[ps] += std::chrono::duration<double>(started - from).count();
                        mine.busy[ps] += std::chrono::duration<double>(ended - started).count();
                        mine.busy[Profile::NormsAndRotation] += std::chrono::duration<double>(Clock::now() - ended).count();
                    }
                    if (last)
                        progress[st].ready.store(true, std::memory_order_release);
                };
                const auto attendTask = [&](int index, int worker) {
                    const int kv = index / blocks;
                    GroupProgress& group = groups[size_t(kv)];
                    if (!group.ready.load(std::memory_order_acquire)) {
                        const auto waitFrom = profiling ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
                        ThreadPool::waitFor(group.ready);
                        if (profiling)
                            stageSeconds[size_t(worker)].waited[Profile::Attention]
                                += std::chrono::duration<double>(std::chrono::steady_clock::now() - waitFrom).count();
                    }
                    const auto from = profiling ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
                    const int first = visibleFrom + (index % blocks) * blockLength;
                    const int last = std::min(total, first + blockLength);
                    const float* queries = q.data() + size_t(kv) * size_t(queryRows);
                    float* s = scores[size_t(worker)].reserve(size_t(groupHeads) * size_t(last - first));
                    float* out = partial + size_t(index) * partialSize;
                    if (bf16)
                        attendBlock<uint16_t>(queries, reinterpret_cast<const uint16_t*>(keys(kv, first)),
                                              reinterpret_cast<const uint16_t*>(values(kv, first)), 0, last - first,
                                              groupHeads, d, d, attentionScale, s, out);
                    else
                        attendBlock<float>(queries, reinterpret_cast<const float*>(keys(kv, first)),
                                           reinterpret_cast<const float*>(values(kv, first)), 0, last - first, groupHeads,
                                           d, d, attentionScale, s, out);
                    if (group.blocks.fetch_add(1, std::memory_order_acq_rel) + 1 == blocks)
                        group.attended.store(true, std::memory_order_release);
                    if (profiling)
                        stageSeconds[size_t(worker)].busy[Profile::Attention]
                            += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
                };
                // Head h's blocks merged, in block order, once its group's are all done: a task
                // of its own, so that a group's heads (eight on Gemma's one key-value head) do
                // not merge on one thread while the others wait for the output product's input.
                const auto mergeTask = [&](int h, int worker) {
                    const int kv = h / groupHeads;
                    const auto waitFrom = profiling ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
                    ThreadPool::waitFor(groups[size_t(kv)].attended);
                    const auto from = profiling ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
                    mergeBlocks(partial + size_t(kv) * size_t(blocks) * partialSize + size_t(h % groupHeads) * size_t(d + 2),
                                blocks, partialSize, d, sinkOf(h), attention.data() + size_t(h) * size_t(d));
                    // The last head merged: the output product's input is whole.
                    if (headsMerged.fetch_add(1, std::memory_order_acq_rel) + 1 == c.heads) {
                        outputX = prepared(layer.output, attention.data());
                        progress[Merge].ready.store(true, std::memory_order_release);
                    }
                    if (profiling) {
                        StageSeconds& mine = stageSeconds[size_t(worker)];
                        mine.waited[Profile::Attention] += std::chrono::duration<double>(from - waitFrom).count();
                        mine.busy[Profile::Attention]
                            += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
                    }
                };
                const auto groupRowsTask = [&](int kv, int begin, int end) {
                    // Rows [begin, end) of group kv's queries, key and value.
                    const int spans[3][2] = {{0, queryRows}, {queryRows, queryRows + keyRows}, {queryRows + keyRows, groupRows}};
                    const WeightMatrix* weights[3] = {&layer.query, &layer.key, &layer.value};
                    float* outs[3] = {q.data(), k.data(), v.data()};
                    const int bases[3] = {kv * queryRows, kv * d, kv * d};
                    for (int part = 0; part < 3; ++part) {
                        const int b = std::max(begin, spans[part][0]), e = std::min(end, spans[part][1]);
                        if (b < e)
                            kernels::matvec(*weights[part], *operands[size_t(part)], outs[part],
                                            bases[part] + b - spans[part][0], bases[part] + e - spans[part][0]);
                    }
                    GroupProgress& group = groups[size_t(kv)];
                    if (group.rows.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) != groupRows)
                        return;
                    addBias(q.data() + size_t(kv) * size_t(queryRows), layer.queryBias, size_t(kv) * size_t(queryRows), queryRows);
                    for (int h = 0; h < groupHeads; ++h)
                        normAndRotate(q.data() + size_t(kv) * size_t(queryRows) + size_t(h) * size_t(d), layer.queryNorm, 0,
                                      queryScales[0]);
                    if (ownKeys) {
                        const size_t row = size_t(kv) * size_t(d);
                        addBias(k.data() + row, layer.keyBias, row, d);
                        addBias(v.data() + row, layer.valueBias, row, d);
                        if (layer.valueIsKey)
                            std::copy_n(k.data() + row, d, v.data() + row);
                        normAndRotate(k.data() + row, layer.keyNorm, 0, 1.0f);
                        if (c.valueNorm)
                            rmsNorm(v.data() + row, nullptr, v.data() + row, d, eps);
                        storeRow(keys(kv, start), k.data() + row, d, bf16);
                        storeRow(values(kv, start), v.data() + row, d, bf16);
                    }
                    group.ready.store(true, std::memory_order_release);
                };
                pool.runRanges(stageBegins[RegionStages], grain, stageEnds, [&](int begin, int end, int worker) {
                    for (int unit = begin; unit < std::min(end, rowUnits);) {
                        const int kv = unit / groupRows;
                        const int groupEnd = std::min(end, (kv + 1) * groupRows);
                        groupRowsTask(kv, unit - kv * groupRows, groupEnd - kv * groupRows);
                        unit = groupEnd;
                    }
                    // The tasks of a stage whose first unit lies in the range.
                    const auto eachTask = [&](int st, int count, const auto& task) {
                        const int from = stageBegins[st];
                        const int first = (std::clamp(begin, from, stageBegins[st + 1]) - from + taskUnits - 1) / taskUnits;
                        for (int t = first; t < count && from + t * taskUnits < end; ++t)
                            task(t, worker);
                    };
                    eachTask(Attend, tasks, attendTask);
                    eachTask(Merge, c.heads, mergeTask);
                    for (int st = Output; st < RegionStages; ++st) {
                        const int b = std::max(begin, stageBegins[st]), e = std::min(end, stageBegins[st + 1]);
                        if (b < e)
                            productRows(st, b - stageBegins[st], e - stageBegins[st], worker);
                    }
                });
                if (profiling) {
                    // Each later stage's share of the region, and the time threads waited for
                    // the stage before it there (inside a task, so the pool counts it as work).
                    for (const Profile::Stage ps : {Profile::Attention, Profile::AttentionOutput, Profile::GateUp, Profile::Down,
                                                    Profile::NormsAndRotation}) {
                        double busy = 0, waiting = 0;
                        for (const StageSeconds& t : stageSeconds) {
                            busy += t.busy[ps];
                            waiting += t.waited[ps];
                        }
                        stages.split(ps, (busy + waiting) / pool.size() / std::max(1e-9, stages.elapsed()), waiting / pool.size());
                    }
                }
            } else if (latent) {
                // Queries [n][heads][d] and one row [n][d] a token, as grouped attention over
                // one key-value head takes them.
                stages.enter(Profile::QueryKeyValue);
                countBytes(Profile::QueryKeyValue, layer.latent->projectBytes());
                layer.latent->project(normed.data(), n, layerCosines, layerSines, q.data(), k.data(), multiply, pool,
                                      m_precision);
                stages.enter(Profile::Attention);
                for (int i = 0; i < n; ++i)
                    storeRow(keys(0, start + i), k.data() + size_t(i) * size_t(d), d, bf16);
            } else {
                stages.enter(Profile::QueryKeyValue);
                if (!ownKeys)
                    multiply.run({{&layer.query, q.data()}}, normed.data(), n);
                else if (layer.valueIsKey)
                    multiply.run({{&layer.query, q.data()}, {&layer.key, k.data()}}, normed.data(), n);
                else
                    multiply.run({{&layer.query, q.data()}, {&layer.key, k.data()}, {&layer.value, v.data()}}, normed.data(), n);
                stages.enter(Profile::NormsAndRotation);
                eachToken([&](int i) {
                    addBias(q.data() + size_t(i) * size_t(queryWidth), layer.queryBias, 0, queryWidth);
                    for (int h = 0; h < c.heads; ++h)
                        normAndRotate(q.data() + size_t(i) * size_t(queryWidth) + size_t(h) * size_t(d), layer.queryNorm, i,
                                      queryScales[size_t(i)]);
                    if (!ownKeys)
                        return;
                    addBias(k.data() + size_t(i) * size_t(kvWidth), layer.keyBias, 0, kvWidth);
                    addBias(v.data() + size_t(i) * size_t(kvWidth), layer.valueBias, 0, kvWidth);
                    for (int h = 0; h < layer.kvHeads; ++h) {
                        const size_t from = size_t(i) * size_t(kvWidth) + size_t(h) * size_t(d);
                        if (layer.valueIsKey)
                            std::copy_n(k.data() + from, d, v.data() + from);
                        normAndRotate(k.data() + from, layer.keyNorm, i, 1.0f);
                        if (c.valueNorm)
                            rmsNorm(v.data() + from, nullptr, v.data() + from, d, eps);
                    }
                });
                stages.enter(Profile::Attention);
                for (int i = 0; ownKeys && i < n; ++i) {
                    for (int h = 0; h < layer.kvHeads; ++h) {
                        const size_t from = size_t(i) * size_t(kvWidth) + size_t(h) * size_t(d);
                        storeRow(keys(h, start + i), k.data() + from, d, bf16);
                        storeRow(values(h, start + i), v.data() + from, d, bf16);
                    }
                }
            }
            if (n == 1 && latent) {
                // All heads over one row stream, in fixed blocks merged in block order, as above.
                // A task takes a block for the heads the AVX-512 kernel takes at once, so that a
                // short context still has tasks for every thread.
                const int blocks = (total + kAttentionBlock - 1) / kAttentionBlock;
                constexpr int kTaskHeads = 4;
                const int headGroups = (c.heads + kTaskHeads - 1) / kTaskHeads;
                const size_t partialSize = size_t(c.heads) * size_t(dv + 2);
                float* partial = blockResults.reserve(size_t(blocks) * partialSize);
                std::vector<std::atomic<int>> groupBlocks(static_cast<size_t>(headGroups));
                for (std::atomic<int>& done : groupBlocks)
                    done.store(0, std::memory_order_relaxed);
                valueOperands.resize(size_t(c.heads));
                const auto headReady = std::make_unique<std::atomic<bool>[]>(size_t(c.heads));
                for (int head = 0; head < c.heads; ++head)
                    headReady[size_t(head)].store(false, std::memory_order_relaxed);
                const auto attendTask = [&](int index, int worker) {
                    const int b = index / headGroups, h = index % headGroups * kTaskHeads;
                    const int heads = std::min(kTaskHeads, c.heads - h);
                    const int first = b * kAttentionBlock, last = std::min(total, first + kAttentionBlock);
                    float* s = scores[size_t(worker)].reserve(size_t(heads) * size_t(last - first));
                    const float* queries = q.data() + size_t(h) * size_t(d);
                    float* out = partial + size_t(b) * partialSize + size_t(h) * size_t(dv + 2);
                    if (bf16) {
                        const auto* rows = reinterpret_cast<const uint16_t*>(keys(0, first));
                        attendBlock<uint16_t>(queries, rows, rows, 0, last - first, heads, d, dv, attentionScale, s, out);
                    } else {
                        const auto* rows = reinterpret_cast<const float*>(keys(0, first));
                        attendBlock<float>(queries, rows, rows, 0, last - first, heads, d, dv, attentionScale, s, out);
                    }
                    // The thread that ends a group's last block merges its heads, in block order,
                    // and makes them ready for their value rows: here, a fifth of it on each of
                    // five threads, rather than all of it on one after the region.
                    if (groupBlocks[size_t(index % headGroups)].fetch_add(1, std::memory_order_acq_rel) + 1 != blocks)
                        return;
                    for (int head = h; head < h + heads; ++head) {
                        float* merged = attention.data() + size_t(head) * size_t(d);
                        mergeBlocks(partial + size_t(head) * size_t(dv + 2), blocks, partialSize, dv, sinkOf(head), merged);
                        valueOperands[size_t(head)] = layer.latent->valueOperand(head, merged, m_precision);
                        headReady[size_t(head)].store(true, std::memory_order_release);
                    }
                };
                // Its values and the output product in the same region: their share of it.
                double outputSeconds = 0;
                layer.latent->attendValuesAndOutput(blocks * headGroups, attendTask, valueOperands, headReady.get(),
                                                    latentOut.data(), layer.output, residual.data(), pool, m_precision,
                                                    stages.active() ? &outputSeconds : nullptr);
                if (stages.active())
                    stages.split(Profile::AttentionOutput, outputSeconds / pool.size() / std::max(1e-9, stages.elapsed()), 0);
            } else if (n > 1 && latent) {
                // Every head reads the one latent row, so a task takes a block of tokens with
                // all their heads: (tokens × heads) query rows of d values in a row, which share
                // the rows it widens and its two products. The blocks that see the most run
                // first; a block's scores stay within 8 MB.
                const int blockTokens = std::clamp(int((size_t(1) << 21) / (size_t(c.heads) * size_t(total))), 1, 16);
                const int tasks = (n + blockTokens - 1) / blockTokens;
                pool.run(tasks, [&](int index, int worker) {
                    const int first = (tasks - 1 - index) * blockTokens;
                    const int last = std::min(n, first + blockTokens);
                    const int rows = (last - first) * c.heads;
                    const int visible = start + last;
                    float* s = scores[size_t(worker)].reserve(size_t(rows) * size_t(visible));
                    const float* latentRows = reinterpret_cast<const float*>(keys(0, 0));
                    if (bf16) {
                        float* wide = widened[size_t(worker)].reserve(size_t(visible) * size_t(d));
                        widenRows(keys(0, 0), visible, d, wide);
                        latentRows = wide;
                    }
                    const float* queries = q.data() + size_t(first) * size_t(queryWidth);
                    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, visible, d, attentionScale, queries, d,
                                 latentRows, d, 0.0f, s, visible);
                    for (int r = 0; r < rows; ++r)
                        causalSoftmax(s + size_t(r) * size_t(visible), firstVisible(start + first + r / c.heads),
                                      start + first + r / c.heads + 1, visible, -std::numeric_limits<float>::infinity());
                    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, dv, visible, 1.0f, s, visible, latentRows,
                                 d, 0.0f, attention.data() + size_t(first) * size_t(queryWidth), d);
                });
            } else if (n > 1) {
                pool.run(c.heads * queryBlocks, [&](int index, int worker) {
                    const int h = index / queryBlocks;
                    const int first = (index % queryBlocks) * queryBlock;
                    const int last = std::min(n, first + queryBlock);
                    const int rows = last - first;
                    // The keys the block's queries see: from the first one's window (all, but
                    // in a sliding layer) to the last one, or to the end of its image's run.
                    const int lowest = firstSeen(first);
                    const int visible = start + runEnd[size_t(last - 1)] - lowest;
                    const int kv = h / groupHeads;
                    float* s = scores[size_t(worker)].reserve(size_t(rows) * size_t(visible));
                    // BLAS takes floats: bf16 rows are widened into the task's scratch first.
                    const float* keyRows = reinterpret_cast<const float*>(keys(kv, lowest));
                    const float* valueRows = reinterpret_cast<const float*>(values(kv, lowest));
                    if (bf16) {
                        float* wide = widened[size_t(worker)].reserve(2 * size_t(visible) * size_t(d));
                        widenRows(keys(kv, lowest), visible, d, wide);
                        widenRows(values(kv, lowest), visible, d, wide + size_t(visible) * size_t(d));
                        keyRows = wide;
                        valueRows = wide + size_t(visible) * size_t(d);
                    }
                    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, visible, d, attentionScale,
                                q.data() + size_t(first) * size_t(queryWidth) + size_t(h) * size_t(d), queryWidth,
                                keyRows, d, 0.0f, s, visible);
                    for (int r = 0; r < rows; ++r)
                        causalSoftmax(s + size_t(r) * size_t(visible), firstSeen(first + r) - lowest,
                                      start + runEnd[size_t(first + r)] - lowest, visible, sinkOf(h));
                    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, dv, visible, 1.0f, s, visible,
                                valueRows, d, 0.0f,
                                attention.data() + size_t(first) * size_t(queryWidth) + size_t(h) * size_t(d), queryWidth);
                });
            }

            if (!oneRegion)
                stages.enter(Profile::AttentionOutput);
            countBytes(Profile::AttentionOutput, layer.output.byteSize());
            const float* headOutputs = attention.data();
            if (latent)
                countBytes(Profile::AttentionOutput, layer.latent->valueBytes());
            if (oneRegion) {
                // Done in the region above.
            } else if (latent && n == 1) {
                // Done in the attention's region.
            } else {
                if (latent) {
                    layer.latent->values(attention.data(), n, latentOut.data(), pool, m_precision);
                    headOutputs = latentOut.data();
                }
                multiply.run({{&layer.output, residual.data()}}, headOutputs, n);
            }
            if (!oneRegion) {
                stages.enter(Profile::NormsAndRotation);
                eachToken(afterAttention);
            }
            // The layer's dense MLP, or its shared expert, into out.
            const auto denseMlp = [&](float* out) {
                stages.enter(Profile::GateUp);
                countBytes(Profile::GateUp, layer.gate.byteSize() + layer.up.byteSize());
                const Activation activation = c.gelu ? Activation::GeluTanh : Activation::Silu;
                if (n == 1) {
                    // Down's rows run in the same region: their share of it.
                    double downSeconds = 0;
                    multiply.gatedDown(layer.gate, layer.up, layer.down, normed.data(), gate.data(), up.data(), out,
                                       activation, stages.active() ? &downSeconds : nullptr);
                    if (stages.active())
                        stages.split(Profile::Down, downSeconds / pool.size() / std::max(1e-9, stages.elapsed()), 0);
                    stages.enter(Profile::Down);
                    countBytes(Profile::Down, layer.down.byteSize());
                    return;
                } else {
                    multiply.run({{&layer.gate, gate.data()}, {&layer.up, up.data()}}, normed.data(), n);
                    eachToken([&](int i) {
                        float* g = gate.data() + size_t(i) * size_t(width);
                        const float* u = up.data() + size_t(i) * size_t(width);
                        for (int j = 0; j < width; ++j)
                            g[j] = activate(activation, g[j]) * u[j];
                    });
                }
                stages.enter(Profile::Down);
                countBytes(Profile::Down, layer.down.byteSize());
                multiply.run({{&layer.down, out}}, gate.data(), n);
            };
            if (layer.experts) {
                // Beside a dense MLP, the router reads the state itself.
                stages.enter(Profile::GateUp);
                expertPass.timed = stages.active();
                layer.experts->gateUp(expertsBeside ? expertInput.data() : normed.data(), n, expertPass, pool, m_precision,
                                      expertsBeside ? x.data() : nullptr);
                countBytes(Profile::GateUp, layer.experts->gateUpBytes(expertPass));
                // A single token's down products ran in the same region: their share of it.
                if (expertPass.downDone && stages.active())
                    stages.split(Profile::Down, expertPass.downSeconds / pool.size() / std::max(1e-9, stages.elapsed()), 0);
                stages.enter(Profile::Down);
                layer.experts->down(expertPass, residual.data(), pool, m_precision);
                countBytes(Profile::Down, layer.experts->downBytes(expertPass));
                if (layer.gate.rows > 0) {
                    // The shared expert, or the dense MLP beside the experts, always added,
                    // through the attention buffer, free by now; beside them, each output normed.
                    denseMlp(attention.data());
                    eachToken([&](int i) {
                        float* ri = residual.data() + size_t(i) * size_t(hidden);
                        float* si = attention.data() + size_t(i) * size_t(hidden);
                        if (expertsBeside) {
                            rmsNorm(ri, layer.postFeedforwardNorm2.data(), ri, hidden, eps);
                            rmsNorm(si, layer.postFeedforwardNorm1.data(), si, hidden, eps);
                        }
                        for (int j = 0; j < hidden; ++j)
                            ri[j] += si[j];
                    });
                }
            } else if (mlpInRegion) {
                countBytes(Profile::GateUp, layer.gate.byteSize() + layer.up.byteSize());
                countBytes(Profile::Down, layer.down.byteSize());
            } else {
                denseMlp(residual.data());
            }
            if (!mlpInRegion) {
                stages.enter(Profile::NormsAndRotation);
                eachToken(afterMlp);
            }
            if (perLayerWidth > 0 && mlpInRegion) {
                countBytes(Profile::GateUp, layer.perLayerGate.byteSize());
                countBytes(Profile::Down, layer.perLayerProjection.byteSize());
            } else if (perLayerWidth > 0) {
                // The state gates this layer's slice of its per-layer input; the projection of
                // that, normed, joins the state.
                stages.enter(Profile::GateUp);
                countBytes(Profile::GateUp, layer.perLayerGate.byteSize());
                multiply.run({{&layer.perLayerGate, gate.data()}}, x.data(), n);
                eachToken([&](int i) {
                    float* g = gate.data() + size_t(i) * size_t(perLayerWidth);
                    const float* input = perLayerInputs.data() + (size_t(i) * size_t(c.layers) + size_t(layerIndex)) * size_t(perLayerWidth);
                    for (int j = 0; j < perLayerWidth; ++j)
                        g[j] = geluTanh(g[j]) * input[j];
                });
                stages.enter(Profile::Down);
                countBytes(Profile::Down, layer.perLayerProjection.byteSize());
                multiply.run({{&layer.perLayerProjection, residual.data()}}, gate.data(), n);
                stages.enter(Profile::NormsAndRotation);
                eachToken(afterPerLayer);
            }
            if (layer.layerScalar != 1.0f) {
                for (float& value : x)
                    value *= layer.layerScalar;
            }
        }
    } catch (...) {
        cache.truncate(start);
        throw;
    }
    for (int32_t t : tokens)
        cache.mutableTokens().push_back(t);
    for (const RotaryPosition& p : at)
        cache.mutableNextPositions().push_back(std::max({p.time, p.row, p.column}) + 1);

    if (logits) {
        stages.enter(Profile::Head);
        countBytes(Profile::Head, m_head.byteSize());
        std::vector<float> last(static_cast<size_t>(hidden));
        rmsNorm(x.data() + size_t(n - 1) * size_t(hidden), m_finalNorm.data(), last.data(), hidden, eps);
        if (c.logitSoftcap > 0) {
            // Each range caps the logits it has just computed: over a vocabulary of 262,144
            // the tanh alone, on one thread, takes as long as a quarter of the weights' read.
            const float cap = float(c.logitSoftcap);
            const kernels::VectorOperand operand
                = kernels::prepareVector(m_head, last.data(), kernels::Forms::ForThisCpu, m_precision);
            pool.runRanges(c.vocabSize, 16, [&](int begin, int end, int) {
                kernels::matvec(m_head, operand, logits, begin, end);
                for (int i = begin; i < end; ++i)
                    logits[i] = cap * std::tanh(logits[i] / cap);
            });
        } else {
            multiply.run({{&m_head, logits}}, last.data(), 1);
        }
    }
}

} // namespace vorlex::runtime
