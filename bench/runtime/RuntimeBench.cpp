// Speed of the on-device runtime on a synthetic model shaped like Qwen3 4B, Ministral 3 3B,
// Qwen3 30B-A3B, GLM-4.7 Flash or Gemma 4 at 4 bits (gpt-oss 20B: experts in MXFP4, the rest at
// 8), measured beside this machine's own limits in the same run: the
// memory bandwidth of a streaming read (which bounds decoding, since every token reads its
// weights once: all of them, or with experts the ones it chose) and the rate of OpenBLAS sgemm
// on all cores (which bounds prefill).
//
//   bench_runtime [--model FOLDER | --family qwen3-4b|ministral3-3b|qwen3-30b-a3b|qwen3-vl-4b|glm-4.7-flash
//                  |gpt-oss-20b|gemma4-e2b|gemma4-26b-a4b]
//                 [--prompt N] [--decode N] [--threads 1,2,4,8] [--compare exact,fast|f32cache,bf16cache] [--image]
//
// VORLEX_PRECISION=exact runs the exact path (fast by default); --compare exact,fast runs
// both in every round and prints the median of their paired ratios; f32cache,bf16cache the
// fast path with float32 and with bf16 cache rows.
//
// --mxfp4 compares the MXFP4 kernel's rate with the affine 4-bit one's on all threads and ends;
// --family gpt-oss-20b prints the same comparison after its decoding.
//
// --one-product runs one product of a gate-shaped matrix at each precision and ends; counted
// as `valgrind --tool=callgrind bench_runtime --one-product`, the inclusive instructions of
// oneExactProduct and oneFastProduct over the pieces printed are their instructions per 64
// weight bytes (valgrind 3.19 runs no AVX-512, so there the AVX2 kernels'; the others' come from
// their loops' disassembly).
//
// Without --model the folder of the family's shape (Qwen3 4B by default; of 30B-A3B, 12 of its
// 48 layers) is generated into a temporary directory (on /dev/shm where it can: see
// bench/support/WeightFolder.h) and removed after;
// --threads picks the thread counts of the token-by-token runs (1, 2, 4 and all by default);
// --image adds Ministral 3's image encoder (synthetic bf16 weights) on one 1024 × 1024 image,
// beside sgemm at the shapes of its products; with qwen3-vl-4b Qwen3-VL's, and that image's
// tokens as a prompt; with a gemma4 family Gemma 4's, at widths 768 and 1152.
#include "runtime/DecoderModel.h"
#include "runtime/Kernels.h"
#include "runtime/LayerWeights.h"
#include "runtime/Multiplier.h"
#include "runtime/RowLayout.h"
#include "runtime/WeightStore.h"
#include "runtime/ImagePixels.h"
#include "runtime/GemmaVisionEncoder.h"
#include "runtime/ImagePrompt.h"
#include "runtime/PixtralEncoder.h"
#include "runtime/QwenVisionEncoder.h"
#include "runtime/Sampler.h"
#include "runtime/ThreadPool.h"

#include "support/MachineLimits.h"
#include "support/WeightFolder.h"
#include "synthetic-model/SyntheticGemmaVision.h"
#include "synthetic-model/SyntheticModel.h"
#include "synthetic-model/SyntheticPixtral.h"
#include "synthetic-model/SyntheticQwenVision.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

using namespace vorlex;
using bench::sgemmRate;
using bench::StreamingRead;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// VORLEX_PRECISION=exact takes the exact path; unset or "fast", the fast one.
runtime::Precision precisionFromEnvironment()
{
    const char* value = std::getenv("VORLEX_PRECISION");
    return value && std::string_view(value) == "exact" ? runtime::Precision::Exact : runtime::Precision::Fast;
}

// VmHWM: the largest resident set since the peak was last reset.
double peakRssGiB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atof(line + 6);
    }
    std::fclose(status);
    return kib / (1024.0 * 1024.0);
}

// Multiply-adds of one prefill pass, counted as 2 flops each: every layer's weights once per
// token (with experts, the router and the chosen ones), attention over the tokens seen so far,
// and the output head for the last token.
double prefillFlops(const runtime::ModelConfig& c, int tokens)
{
    const double mlp = c.experts ? double(c.hiddenSize) * (c.experts + 3.0 * c.expertWidth * c.expertsPerToken)
                                 : 3.0 * double(c.hiddenSize) * c.intermediateSize;
    const double perLayer = double(c.hiddenSize) * (2.0 * c.heads * c.headDim + 2.0 * c.kvHeads * c.headDim) + mlp;
    double attention = 0;
    for (int l = 0; l < c.layers; ++l) {
        // A sliding layer's token sees the window's keys at most.
        const bool sliding = c.slidingWindow > 0 && size_t(l) < c.slidingLayers.size() && c.slidingLayers[size_t(l)];
        const int window = sliding ? c.slidingWindow : tokens;
        const double seen = double(std::min(tokens, window)) * (std::min(tokens, window) + 1) / 2
                            + double(std::max(0, tokens - window)) * window;
        attention += 2.0 * c.heads * c.headDim * seen;
    }
    return 2.0 * (c.layers * perLayer * tokens + attention + double(c.vocabSize) * c.hiddenSize);
}

// GLM-4.7 Flash's prefill: the latent attention's products (queries through their rank,
// the latent row, each head's q̃ and values), attention over 576-wide rows with 512-wide
// values, layer 0's dense MLP and the others' top experts, their router and the shared one.
double latentPrefillFlops(const runtime::ModelConfig& c, int tokens)
{
    const double h = c.hiddenSize, heads = c.heads;
    const double attentionProducts = h * c.queryRank + double(c.queryRank) * heads * (c.nopeDim + c.ropeDim)
                                     + h * (c.latentRank + c.ropeDim) + heads * c.nopeDim * c.latentRank
                                     + heads * c.latentRank * c.valueDim + heads * c.valueDim * h;
    const double attention = heads * double(c.headDim + c.latentRank) * (double(tokens) * (tokens + 1) / 2);
    const double dense = 3.0 * h * c.intermediateSize;
    const double sparse = h * c.experts + 3.0 * h * c.expertWidth * (c.expertsPerToken + c.sharedExperts);
    double flops = 0;
    for (int i = 0; i < c.layers; ++i)
        flops += (attentionProducts + (c.sparseLayers[size_t(i)] ? sparse : dense)) * tokens + attention;
    return 2.0 * (flops + double(c.vocabSize) * h);
}

// GLM-4.7 Flash's shape, 12 of its 47 layers so that the folder stays a few GB: 64 experts
// of 1,536 and a shared one, top 4, latent attention of ranks 768 and 512.
void glmShape(tools::SyntheticModelSpec& spec)
{
    spec.architecture = "glm4_moe_lite";
    spec.tieWordEmbeddings = false;
    spec.vocabSize = 154880;
    spec.hiddenSize = 2048;
    spec.intermediateSize = 10240;
    spec.layers = 12;
    spec.heads = 20;
    spec.kvHeads = 20;
    spec.headDim = 64;
    spec.experts = 64;
    spec.expertsPerToken = 4;
    spec.expertWidth = 1536;
    spec.maxPositions = 202752;
    spec.eosTokenIds = {154820, 154827, 154829};
}

// gpt-oss 20B's shape, 8 of its 24 layers: 64 query heads and 8 key-value heads of 64, layers
// sliding over 128 positions and full in turn, 32 experts of 2,880 in MXFP4, top 4, behind an
// 8-bit router; attention, embeddings and head at 8 bits as MLX's conversions have them.
void gptOssShape(tools::SyntheticModelSpec& spec)
{
    spec.architecture = "gpt_oss";
    spec.bits = 8;
    spec.tieWordEmbeddings = false;
    spec.vocabSize = 201088;
    spec.hiddenSize = 2880;
    spec.layers = 8;
    spec.heads = 64;
    spec.kvHeads = 8;
    spec.headDim = 64;
    spec.experts = 32;
    spec.expertsPerToken = 4;
    spec.expertWidth = 2880;
    spec.slidingWindow = 128;
    spec.ropeTheta = 150000.0;
    spec.ropeOriginalPositions = 4096;
    spec.maxPositions = 131072;
    spec.rmsNormEps = 1e-5;
    spec.eosTokenIds = {200002, 199999, 200012};
}

// Gemma 4's shapes: E2B whole (35 layers, the last 20 reading earlier layers' keys and
// values with MLPs of twice the width, per-layer inputs of 256, window 512), or 6 of 26B
// A4B's 30 layers (128 experts of 704, top 8, beside each dense MLP; full layers' values
// their keys' projection, window 1024). Their name, or null for another family.
const char* gemmaShape(const std::string& family, tools::SyntheticModelSpec& spec)
{
    if (family != "gemma4-e2b" && family != "gemma4-26b-a4b")
        return nullptr;
    spec.architecture = "gemma4";
    spec.vocabSize = 262144;
    spec.headDim = 256;
    spec.globalHeadDim = 512;
    spec.maxPositions = 131072;
    spec.logitSoftcap = 30.0;
    spec.eosTokenIds = {1, 106};
    if (family == "gemma4-e2b") {
        spec.hiddenSize = 1536;
        spec.intermediateSize = 6144;
        spec.layers = 35;
        spec.heads = 8;
        spec.kvHeads = 1;
        spec.globalKvHeads = 1;
        spec.slidingWindow = 512;
        spec.fullEvery = 5;
        spec.sharedKvLayers = 20;
        spec.doubleWideMlp = true;
        spec.perLayerInputWidth = 256;
        return "Gemma-4-E2B";
    }
    spec.hiddenSize = 2816;
    spec.intermediateSize = 2112;
    spec.layers = 6;
    spec.heads = 16;
    spec.kvHeads = 8;
    spec.globalKvHeads = 2;
    spec.keyIsValue = true;
    spec.slidingWindow = 1024;
    spec.fullEvery = 6;
    spec.gemmaExperts = true;
    spec.experts = 128;
    spec.expertsPerToken = 8;
    spec.expertWidth = 704;
    spec.maxPositions = 262144;
    return "Gemma-4-26B-A4B (6 of 30 layers)";
}

// Gemma 4's prefill: each layer's products at its own head width (no keys or values on a
// shared layer, no value projection where values are the keys'), its dense MLP and the chosen
// experts with their router, the per-layer inputs' products, attention over the window or all
// tokens, and the head for the last token.
double gemmaPrefillFlops(const runtime::ModelConfig& c, int tokens)
{
    const double h = c.hiddenSize;
    const int firstShared = c.layers - c.sharedKvLayers;
    double flops = c.perLayerInputWidth * double(c.layers) * h * tokens;
    for (int i = 0; i < c.layers; ++i) {
        const bool sliding = c.slidingLayers[size_t(i)];
        const double d = sliding ? c.headDim : c.globalHeadDim;
        const double kv = sliding ? c.kvHeads : c.globalKvHeads;
        const double keyValue = i >= firstShared ? 0.0 : (!sliding && c.keyIsValue ? 1.0 : 2.0) * kv * d;
        const double width = (c.doubleWideMlp && i >= firstShared ? 2.0 : 1.0) * c.intermediateSize;
        double products = h * (2.0 * c.heads * d + keyValue) + 3.0 * h * width + 2.0 * h * c.perLayerInputWidth;
        if (c.experts)
            products += h * (c.experts + 3.0 * c.expertWidth * c.expertsPerToken);
        double seen = 0;
        for (int t = 0; t < tokens; ++t)
            seen += sliding ? std::min(t + 1, c.slidingWindow) : t + 1;
        flops += products * tokens + 2.0 * c.heads * d * seen;
    }
    return 2.0 * (flops + double(c.vocabSize) * h);
}

// The expert and vision families over the Qwen3 4B shape that spec holds: 30B-A3B's per-layer
// shape (12 of its 48 layers), or Qwen3-VL 4B's text model (Qwen3 4B's shape with a higher
// rotary theta). Their name, or null for another family.
const char* qwenVariantShape(const std::string& family, tools::SyntheticModelSpec& spec)
{
    if (family == "qwen3-30b-a3b") {
        spec.architecture = "qwen3_moe";
        spec.hiddenSize = 2048;
        spec.layers = 12;
        spec.heads = 32;
        spec.kvHeads = 4;
        spec.experts = 128;
        spec.expertsPerToken = 8;
        spec.expertWidth = 768;
        spec.tieWordEmbeddings = false;
        return "Qwen3-30B-A3B (12 of 48 layers)";
    }
    if (family == "qwen3-vl-4b") {
        spec.ropeTheta = 5000000.0;
        return "Qwen3-VL-4B (text)";
    }
    return nullptr;
}

} // namespace

const char* stageName(runtime::DecoderModel::Profile::Stage stage)
{
    using P = runtime::DecoderModel::Profile;
    switch (stage) {
    case P::QueryKeyValue: return "q/k/v weights";
    case P::Attention: return "attention";
    case P::AttentionOutput: return "o weights";
    case P::GateUp: return "gate/up weights";
    case P::Down: return "down weights";
    case P::Head: return "head weights";
    case P::NormsAndRotation: return "norms, rope, residual";
    case P::StageCount: break;
    }
    return "";
}

// Decoding at one thread count, as printBreakdown shows it.
struct DecodeRun {
    int threads = 0;
    double forwardSeconds = 0;  // mean
    double samplingSeconds = 0; // mean
    runtime::DecoderModel::Profile profile;
};

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

// What --compare sets against each other: the model's precision and the width of its cache
// rows (the fast path's x with float32 rows, for one).
struct Variant {
    const char* name;
    runtime::Precision precision;
    runtime::Precision rows;
    bool fileLayout = false; // the weights as the files lay them out, not copied beside their scales
};

// The model of folder for variant (see VORLEX_ROW_LAYOUT).
std::unique_ptr<runtime::DecoderModel> loadVariant(const QString& folder, runtime::ThreadPool& pool, const Variant& variant)
{
    if (variant.fileLayout)
        qputenv("VORLEX_ROW_LAYOUT", "file");
    auto model = runtime::DecoderModel::load(folder, pool, runtime::DecoderModel::usableMemory(), variant.precision);
    qunsetenv("VORLEX_ROW_LAYOUT");
    return model;
}

// One variant at one thread count: its model on its own pool, and the ratios of the rounds
// kept so far.
struct Decoder {
    Variant variant;
    std::unique_ptr<runtime::ThreadPool> pool;
    std::unique_ptr<runtime::DecoderModel> model;
    runtime::KVCache prompt;
    std::vector<float> promptLogits;
    std::optional<runtime::KVCache> working;
    DecodeRun run;
    int tokensTimed = 0;
    std::vector<double> ratios; // bytes per token × tokens/s ÷ the round's read
    std::vector<double> bounds; // GB/s of the round's reads

    // Seconds of tokens decoded after the prompt, and the bytes they read.
    std::pair<double, double> decode(int tokens, bool profile)
    {
        // One cache, cut back to the prompt each time, as a conversation keeps its own: a
        // fresh copy would have its rows regrown, all of them, by the first token timed.
        if (!working)
            working = prompt;
        working->truncate(prompt.length());
        runtime::KVCache& cache = *working;
        std::vector<float> logits = promptLogits;
        runtime::GenerateParameters parameters;
        parameters.seed = 1;
        runtime::Sampler sampler(parameters, pool.get());
        double forward = 0, bytes = 0;
        for (int i = 0; i < tokens; ++i) {
            auto start = Clock::now();
            const int32_t next = sampler.sample(logits, cache.tokens());
            const double sampling = seconds(start);
            bytes += double(model->bytesPerDecodedToken(cache));
            start = Clock::now();
            model->setProfile(profile ? &run.profile : nullptr);
            model->forward(std::span(&next, 1), cache, logits);
            model->setProfile(nullptr);
            const double f = seconds(start);
            forward += f + sampling;
            if (profile) {
                run.forwardSeconds += f;
                run.samplingSeconds += sampling;
                ++tokensTimed;
            }
        }
        return {forward, bytes};
    }
};

// A decoder after the prompt, whose cache (of the variant's rows) and logits it copies.
Decoder makeDecoder(const QString& folder, int threads, Variant variant, const runtime::KVCache& prompt,
                    const std::vector<float>& promptLogits)
{
    Decoder d{variant, std::make_unique<runtime::ThreadPool>(threads), {}, prompt, promptLogits, {}, {}, 0, {}, {}};
    d.model = loadVariant(folder, *d.pool, variant);
    d.run.threads = threads;
    // One round untimed: it faults in the scratch and the cache's room to grow.
    d.decode(2, false);
    return d;
}

// The rule for a shared machine: rounds of about 0.3 s, each a streaming read by the same
// threads, kTokens decoded tokens (of each variant, in turns) and a read again; rounds of the
// thread counts round-robin, so that the machine's other work falls on all alike. A round
// whose two reads differ by more than 10% is dropped. Each read follows a token of the same
// pool (see decodeRounds) and is the median of three shorter passes (roundRead).
struct Rounds {
    static constexpr int kTokens = 4;
    static constexpr double kWarming = 0.25; // seconds
    static constexpr int kKept = 31;
    int dropped = 0;
    int droppedFaster = 0;      // dropped rounds whose read before was the faster one
    std::vector<double> gaps;   // per dropped round, the faster read over the slower
    std::vector<double> paired; // per kept round, the second variant's rate over the first's
};

// A round's read: the median of three passes over as much of the buffer as takes one thread
// count as long as another (256 MiB a thread), so that a pass the scheduler holds up, or the
// first after a pause, does not decide it.
double roundRead(StreamingRead& streaming, runtime::ThreadPool& pool)
{
    const size_t bytes = std::min(StreamingRead::kBytes, size_t(pool.size()) << 28);
    std::vector<double> passes;
    for (int i = 0; i < 3; ++i)
        passes.push_back(streaming.pass(pool, bytes));
    return median(passes);
}

void decodeRounds(std::vector<std::vector<Decoder>>& variants, std::vector<Rounds>& rounds, StreamingRead& streaming)
{
    const size_t counts = variants.size();
    // Where a pass's time goes, printed with the counts.
    double warming = 0, reading = 0, decoding = 0, tokens = 0;
    const auto started = Clock::now();
    for (int pass = 0; pass < 8 * Rounds::kKept; ++pass) {
        bool done = true;
        for (size_t t = 0; t < counts; ++t) {
            if (variants[t][0].ratios.size() >= size_t(Rounds::kKept))
                continue;
            done = false;
            runtime::ThreadPool& pool = *variants[t][0].pool;
            // The read after follows this pool's decoding; the read before followed another
            // thread count's round, while the cores this pool adds sat idle. On a virtual
            // machine an idle core comes back slow: the first pass over memory after a few
            // seconds of idling runs at a third of the speed and the first token decoded at
            // a tenth, and only a tenth of a second or more of work brings it back, while
            // a core kept busy in the meantime (computing, or reading other memory) comes
            // back at full speed. So untimed tokens of the variant that goes last, for at
            // least kWarming, put this pool's cores in the state that decoding keeps them
            // in, for the reads and the tokens alike.
            const size_t last = (variants[t].size() - 1 + size_t(pass)) % variants[t].size();
            auto from = Clock::now();
            do
                variants[t][last].decode(1, false);
            while (seconds(from) < Rounds::kWarming);
            warming += seconds(from);
            from = Clock::now();
            const double before = roundRead(streaming, pool);
            reading += seconds(from);
            std::vector<std::pair<double, double>> timed(variants[t].size());
            from = Clock::now();
            // The variants take turns at going first; each is profiled alike, so that the
            // profile's cost falls on both sides of a comparison.
            for (size_t k = 0; k < variants[t].size(); ++k) {
                const size_t v = (k + size_t(pass)) % variants[t].size();
                timed[v] = variants[t][v].decode(Rounds::kTokens, true);
                tokens += timed[v].first;
            }
            decoding += seconds(from);
            from = Clock::now();
            const double after = roundRead(streaming, pool);
            reading += seconds(from);
            if (std::fabs(before - after) > 0.1 * std::min(before, after)) {
                ++rounds[t].dropped;
                rounds[t].droppedFaster += before > after;
                rounds[t].gaps.push_back(std::max(before, after) / std::min(before, after));
                continue;
            }
            const double read = (before + after) / 2;
            for (size_t v = 0; v < variants[t].size(); ++v) {
                variants[t][v].ratios.push_back(timed[v].second / timed[v].first / 1e9 / read);
                variants[t][v].bounds.push_back(read);
            }
            if (variants[t].size() == 2)
                rounds[t].paired.push_back(timed[0].first / timed[1].first);
        }
        if (done)
            break;
        if (pass % 8 == 7) {
            std::printf("  after %d passes, kept:", pass + 1);
            for (size_t t = 0; t < counts; ++t)
                std::printf(" %zu (%d dropped)", variants[t][0].ratios.size(), rounds[t].dropped);
            const double n = pass + 1;
            std::printf("; a pass %.1f s: decoding %.1f s (the timed tokens %.1f s), the untimed tokens %.1f s, reading %.1f s\n",
                        seconds(started) / n, decoding / n, tokens / n, warming / n, reading / n);
        }
    }
}

// The pattern read: the bytes a stage's products read (each row's weights, then its scales
// and biases), in the ranges and order the products take them, with no arithmetic. Set beside
// the stage's own rate it tells what of a product's time is the reading alone.
__attribute__((target("avx2"))) __m256i readBytes(const unsigned char* at, size_t bytes, __m256i sum)
{
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        sum = _mm256_xor_si256(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i)));
    for (; i < bytes; ++i)
        sum = _mm256_xor_si256(sum, _mm256_set1_epi8(char(at[i])));
    return sum;
}

__attribute__((target("avx2"))) uint64_t readRows(const runtime::WeightMatrix& w, int begin, int end)
{
    const size_t packed = w.packedRowBytes();
    const size_t scaleBytes = w.scaleRowBytes();
    __m256i sum = _mm256_setzero_si256();
    for (int r = begin; r < end; ++r) {
        // A row laid out with its scales and biases before its packed values: all in one read.
        if (w.rowStride) {
            const unsigned char* from = w.rowScales(size_t(r));
            sum = readBytes(from, size_t(w.rowData(size_t(r)) - from) + packed, sum);
            continue;
        }
        sum = readBytes(w.rowData(size_t(r)), packed, sum);
        sum = readBytes(w.rowScales(size_t(r)), scaleBytes, sum);
        sum = readBytes(w.rowBiases(size_t(r)), scaleBytes, sum);
    }
    return uint64_t(_mm256_extract_epi64(sum, 0));
}

// One stage's matrices per layer, and whether its first two are gated (read row range by row
// range together, as the gated product does) or lie one after the other in one pass.
struct PatternStage {
    runtime::DecoderModel::Profile::Stage stage;
    std::vector<const char*> names;
    bool gated = false;
};

// GB/s of the pattern read of each stage over all layers (those of a layer that has the
// matrices: a layer that reads another's keys and values has none of its own), on pool,
// the best of three. The shapes come from the tensors: layers differ in Gemma 4.
std::vector<double> patternReads(const runtime::WeightStore& store, const runtime::ModelConfig& c, runtime::ThreadPool& pool,
                                 const std::string& layersPrefix, const std::vector<PatternStage>& stages)
{
    using runtime::linearWeight;
    std::vector<double> rates;
    for (const PatternStage& stage : stages) {
        std::vector<std::vector<runtime::WeightMatrix>> layers;
        for (int l = 0; l < c.layers; ++l) {
            layers.emplace_back();
            for (const char* name : stage.names) {
                const std::string prefix = layersPrefix + "layers." + std::to_string(l) + "." + name;
                const runtime::TensorView* packed = store.find(prefix + ".weight");
                if (!packed || packed->shape.size() != 2)
                    continue;
                const int rows = int(packed->shape[0]);
                const int cols = int(packed->shape[1] * 32 / std::max(1, c.quantBits));
                layers.back().push_back(linearWeight(store, prefix, rows, cols));
            }
            if (layers.back().size() < (stage.gated ? 2 : 1))
                layers.pop_back();
        }
        // The stage's rows as the model lays them out (a copy of this stage's own).
        std::vector<runtime::RowLayout::Run> runs;
        for (auto& matrices : layers) {
            runs.emplace_back();
            runs.back().gated = stage.gated;
            for (auto& w : matrices)
                runs.back().matrices.push_back(&w);
        }
        const auto layout = runtime::RowLayout::arrange({}, runs);
        double best = 0;
        for (int round = 0; round < 3; ++round) {
            size_t bytes = 0;
            std::vector<uint64_t> sink(size_t(pool.size()));
            const auto start = Clock::now();
            for (const auto& matrices : layers) {
                int total = 0;
                size_t rowBytes = 0;
                for (const auto& w : matrices) {
                    bytes += w.byteSize();
                    rowBytes = std::max(rowBytes, w.byteSize() / size_t(w.rows));
                    total += stage.gated ? 0 : w.rows;
                }
                if (stage.gated)
                    total = matrices[0].rows;
                const int grain = rowBytes * (stage.gated ? 2 : 1) >= 4096 ? 8 : 16;
                const bool paired = stage.gated && runtime::RowLayout::interleaved(matrices[0], matrices[1]);
                const runtime::WeightMatrix both = paired ? runtime::RowLayout::bothOf(matrices[0]) : runtime::WeightMatrix();
                pool.runRanges(total, grain, [&](int begin, int end, int worker) {
                    if (paired) {
                        sink[size_t(worker)] ^= readRows(both, 2 * begin, 2 * end);
                        return;
                    }
                    if (stage.gated) {
                        sink[size_t(worker)] ^= readRows(matrices[0], begin, end) ^ readRows(matrices[1], begin, end);
                        return;
                    }
                    int offset = 0;
                    for (const auto& w : matrices) {
                        const int b = std::max(begin - offset, 0), e = std::min(end - offset, w.rows);
                        offset += w.rows;
                        if (b < e)
                            sink[size_t(worker)] ^= readRows(w, b, e);
                    }
                });
            }
            const double elapsed = seconds(start);
            best = std::max(best, double(bytes) / elapsed / 1e9 + double(sink[0] & 1) * 1e-12);
        }
        rates.push_back(best);
    }
    return rates;
}

// One product of x with a gate-shaped 4-bit matrix (9728 × 2560, groups of 64, bf16 scales)
// at precision, on this thread, by the kernel the CPU takes: for counting instructions under
// callgrind, which load does not change (see --one-product).
[[gnu::noinline]] void oneProduct(const runtime::WeightMatrix& w, const float* x, float* y, runtime::Precision precision)
{
    const runtime::kernels::VectorOperand v =
        runtime::kernels::prepareVector(w, x, runtime::kernels::Forms::ForThisCpu, precision);
    runtime::kernels::matvec(w, v, y, 0, w.rows);
}
[[gnu::noinline]] void oneExactProduct(const runtime::WeightMatrix& w, const float* x, float* y)
{
    oneProduct(w, x, y, runtime::Precision::Exact);
}
[[gnu::noinline]] void oneFastProduct(const runtime::WeightMatrix& w, const float* x, float* y)
{
    oneProduct(w, x, y, runtime::Precision::Fast);
}

// A 4-bit matrix of random codes (groups of 64, bf16 scales) and a random x, which own their
// storage.
struct RandomProduct {
    runtime::WeightMatrix w;
    std::vector<uint8_t> data;
    std::vector<uint16_t> scales, biases;
    std::vector<float> x, y;

    RandomProduct(int rows, int cols, std::mt19937& random)
        : data(size_t(rows) * size_t(cols) / 2), scales(size_t(rows) * size_t(cols / 64), runtime::floatToBf16(0.01f)),
          biases(scales.size()), x(size_t(cols)), y(size_t(rows))
    {
        w.rows = rows;
        w.cols = cols;
        w.type = runtime::DType::U32;
        w.bits = 4;
        w.groupSize = 64;
        w.scaleType = runtime::DType::BF16;
        for (uint8_t& b : data)
            b = uint8_t(random());
        for (float& v : x)
            v = float(random() % 2001) / 1000.0f - 1.0f;
        w.data = data.data();
        w.scales = scales.data();
        w.biases = biases.data();
    }
};

void oneProductOfEach()
{
    std::mt19937 random(1);
    RandomProduct p(9728, 2560, random);
    std::printf("one product each, %zu weight bytes (%zu pieces of 64)\n", p.w.byteSize(), p.w.byteSize() / 64);
    oneExactProduct(p.w, p.x.data(), p.y.data());
    oneFastProduct(p.w, p.x.data(), p.y.data());
}

// The rates of the MXFP4 and the affine 4-bit kernel over the same packed codes, an expert's
// 2880 columns wide and far larger than the caches, on all threads at the fast precision, in
// 15 rounds that run both, taking turns at going first: each kernel's median rate over the
// bytes it reads, and the median of the rounds' paired ratios, which the machine's other work
// sways less than either rate alone. Then the same on one thread, where no thread waits for
// another that the machine holds up: the kernels' own rates per core.
void mxfp4AgainstAffine(runtime::ThreadPool& pool)
{
    std::mt19937 random(1);
    RandomProduct p(65536, 2880, random);
    const runtime::WeightMatrix& affine = p.w;
    runtime::WeightMatrix mxfp4 = affine;
    mxfp4.groupSize = 32;
    mxfp4.scaleType = runtime::DType::U8;
    mxfp4.mode = runtime::WeightMatrix::Mode::Mxfp4;
    mxfp4.biases = nullptr;
    std::vector<uint8_t> exponents(size_t(mxfp4.rows) * size_t(mxfp4.groups()));
    for (uint8_t& e : exponents)
        e = uint8_t(120 + random() % 16);
    mxfp4.scales = exponents.data();
    runtime::ThreadPool single(1);
    for (runtime::ThreadPool* on : {&pool, &single}) {
        runtime::Multiplier multiply(*on, runtime::Precision::Fast);
        std::vector<double> rates[2], ratios;
        for (int round = 0; round < 15; ++round) {
            double rate[2] = {};
            for (int turn = 0; turn < 2; ++turn) {
                const int k = (turn + round) % 2;
                const runtime::WeightMatrix& w = k ? mxfp4 : affine;
                const auto start = Clock::now();
                multiply.run({{&w, p.y.data()}}, p.x.data(), 1);
                rate[k] = double(w.byteSize()) / seconds(start) / 1e9;
                rates[k].push_back(rate[k]);
            }
            ratios.push_back(rate[1] / rate[0]);
        }
        const double ratio = median(ratios);
        std::printf("4-bit kernels over %zu packed bytes, %d threads, medians of 15 rounds: affine %.1f GB/s, MXFP4 %.1f GB/s; "
                    "MXFP4 / affine paired in each round %.2fx (p25 %.2f, p75 %.2f; target 0.9x: %s)\n",
                    p.data.size(), on->size(), median(rates[0]), median(rates[1]), ratio, quantile(ratios, 0.25),
                    quantile(ratios, 0.75), ratio >= 0.9 ? "met" : "not met");
    }
}

const char* precisionName(runtime::Precision p) { return p == runtime::Precision::Fast ? "fast" : "exact"; }

// The variants of --compare A,B, or the model's own precision alone.
std::vector<Variant> variantsOf(const std::string& compare, runtime::Precision own)
{
    using P = runtime::Precision;
    if (compare == "exact,fast")
        return {{"exact", P::Exact, P::Exact}, {"fast", P::Fast, P::Fast}};
    if (compare == "f32cache,bf16cache")
        return {{"f32cache", P::Fast, P::Exact}, {"bf16cache", P::Fast, P::Fast}};
    if (compare == "filerows,laidrows")
        return {{"filerows", own, own, true}, {"laidrows", own, own}};
    if (!compare.empty())
        std::printf("--compare takes exact,fast, f32cache,bf16cache or filerows,laidrows; decoding at %s only\n",
                    precisionName(own));
    return {{precisionName(own), own, own}};
}

void printBreakdown(const std::vector<DecodeRun>& runs, const std::vector<int>& tokensOf, const runtime::DecoderModel& model,
                    const runtime::KVCache& prompt)
{
    using P = runtime::DecoderModel::Profile;
    std::printf("\nper-token breakdown, ms (weights: GB/s they stream at; waiting: time the average thread waits)\n");
    std::printf("%-24s", "threads");
    for (const DecodeRun& r : runs)
        std::printf(" %14d", r.threads);
    std::printf("\n");
    for (int s = 0; s < P::StageCount; ++s) {
        const auto stage = P::Stage(s);
        const double bytes = double(model.bytesPerDecodedToken(stage, prompt));
        std::printf("%-24s", stageName(stage));
        for (size_t i = 0; i < runs.size(); ++i) {
            const DecodeRun& r = runs[i];
            const double ms = 1e3 * r.profile.seconds[s] / tokensOf[i];
            if (bytes > 0)
                std::printf(" %6.2f %4.0fGB/s", ms, bytes / (ms / 1e3) / 1e9);
            else
                std::printf(" %6.2f        ", ms);
        }
        std::printf("\n");
    }
    std::printf("%-24s", "outside the stages");
    for (size_t i = 0; i < runs.size(); ++i) {
        double staged = 0;
        for (double t : runs[i].profile.seconds)
            staged += t;
        std::printf(" %6.2f        ", 1e3 * (runs[i].forwardSeconds - staged) / tokensOf[i]);
    }
    std::printf("\n%-24s", "  of all, waiting");
    for (size_t i = 0; i < runs.size(); ++i) {
        double waiting = 0;
        for (double w : runs[i].profile.waiting)
            waiting += w;
        std::printf(" %6.2f        ", 1e3 * waiting / tokensOf[i]);
    }
    std::printf("\n%-24s", "  of all, runs");
    for (size_t i = 0; i < runs.size(); ++i) {
        double shared = 0;
        for (double n : runs[i].profile.runs)
            shared += n;
        std::printf(" %6.0f        ", shared / tokensOf[i]);
    }
    std::printf("\n%-24s", "sampling");
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf(" %6.2f        ", 1e3 * runs[i].samplingSeconds / tokensOf[i]);
    std::printf("\n%-24s", "forward (mean)");
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf(" %6.2f        ", 1e3 * runs[i].forwardSeconds / tokensOf[i]);
    std::printf("\n\nper-token waiting, ms, and the pool's runs shared by the threads, by stage\n");
    for (int s = 0; s < P::StageCount; ++s) {
        std::printf("%-24s", stageName(P::Stage(s)));
        for (size_t i = 0; i < runs.size(); ++i)
            std::printf(" %6.2f %4.0f run", 1e3 * runs[i].profile.waiting[s] / tokensOf[i],
                        runs[i].profile.runs[s] / tokensOf[i]);
        std::printf("\n");
    }
}

// With experts: the weight bytes a decoded token read as the profile counted them (the router
// and the experts it chose) beside those the bound takes from bytesPerDecodedToken.
void printExpertBytes(const Decoder& d, const runtime::ModelConfig& config)
{
    using P = runtime::DecoderModel::Profile;
    double counted = 0, bound = 0;
    for (int s = 0; s < P::StageCount; ++s) {
        if (s == P::Attention)
            continue;
        counted += d.run.profile.bytes[s] / std::max(1, d.tokensTimed);
        bound += double(d.model->bytesPerDecodedToken(P::Stage(s), d.prompt));
    }
    std::printf("\nweights read per decoded token, %d of %d experts on %d layers: %.3f GB counted, %.3f GB in the bound\n",
                config.expertsPerToken, config.experts, config.layers, counted / 1e9, bound / 1e9);
}

// A product of an image encoder by its shape (m × n × k), and how many of them one image takes.
struct EncoderShape {
    int m, n, k;
    double count;
};

// The media settings' 1024 × 1024 image: a pattern in every channel.
QImage benchImagePixels()
{
    QImage image(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    return image;
}

// Three rounds, each sgemm at the encoder's shapes (weighted by their work) and then encode, so
// that the machine's other work weighs on both alike; prints the medians as label's rate.
void encoderRounds(runtime::ThreadPool& pool, const std::vector<EncoderShape>& shapes, double flops, const char* label,
                   const std::function<void()>& encode)
{
    std::vector<double> times, baselines;
    for (int round = 0; round < 3; ++round) {
        double baselineSeconds = 0, baselineFlops = 0;
        for (const EncoderShape& s : shapes) {
            const double f = 2.0 * s.m * s.n * double(s.k) * s.count;
            baselineSeconds += f / (sgemmRate(pool.size(), s.m, s.n, s.k) * 1e9);
            baselineFlops += f;
        }
        baselines.push_back(baselineFlops / baselineSeconds / 1e9);
        const auto start = Clock::now();
        encode();
        times.push_back(seconds(start));
    }
    const double encodeSeconds = median(times), baseline = median(baselines);
    const double rate = flops / encodeSeconds / 1e9;
    std::printf("OpenBLAS sgemm, %d threads, at the encoder's shapes (weighted by their work): %.0f GFLOP/s\n", pool.size(),
                baseline);
    std::printf("%s: %.2f s per image (median of %zu) = %.0f GFLOP/s = %.0f%% of sgemm (target 50%%: %s)\n", label,
                encodeSeconds, times.size(), rate, 100.0 * rate / baseline, rate >= 0.5 * baseline ? "met" : "not met");
}

// Ministral 3's encoder on the media settings' 1024 × 1024 image beside sgemm at the shapes of
// its products.
void benchImage(runtime::ThreadPool& pool)
{
    QTemporaryDir temporary;
    const QString folder = temporary.filePath("pixtral");
    auto start = Clock::now();
    tools::writeSyntheticPixtral(folder, {});
    std::printf("\ngenerated a Ministral-3 image encoder (bf16) in %.1f s\n", seconds(start));
    const auto ids = [](std::string_view token) -> std::optional<int32_t> {
        if (token == "[IMG_BREAK]")
            return 12;
        if (token == "[IMG_END]")
            return 13;
        return std::nullopt;
    };
    const auto config = runtime::PixtralEncoder::readConfig(folder, ids);
    const auto encoder = runtime::PixtralEncoder::load(folder, config, pool);

    const QImage image = benchImagePixels();
    start = Clock::now();
    const runtime::ImageTensor prepared = encoder->prepare(runtime::ImagePixels::fromImage(image));
    const double prepareSeconds = seconds(start);
    const int rows = prepared.height / config.patchSize, columns = prepared.width / config.patchSize;
    const int n = rows * columns, d = config.hiddenSize, inner = config.intermediateSize, head = config.headDim;
    const int merged = n / 4;
    const std::vector<EncoderShape> shapes = {
        {n, d, 3 * config.patchSize * config.patchSize, 1},
        {n, d, d, 4.0 * config.layers},
        {n, inner, d, 2.0 * config.layers},
        {n, d, inner, 1.0 * config.layers},
        {n, n, head, double(config.heads) * config.layers},
        {n, head, n, double(config.heads) * config.layers},
        {merged, d, 4 * d, 1},
        {merged, config.textHidden, d, 1},
        {merged, config.textHidden, config.textHidden, 1},
    };
    // The first pass faults the weights in.
    encoder->encode(encoder->prepare(runtime::ImagePixels::resize(runtime::ImagePixels::fromImage(image), 112, 112)));
    std::printf("image: 1024x1024 prepared to %dx%d in %.3f s: %dx%d patches, %zu tokens\n", prepared.width, prepared.height,
                prepareSeconds, columns, rows, encoder->tokens(prepared).size());
    encoderRounds(pool, shapes, encoder->flops(rows, columns), "image encoder and projector",
                  [&] { encoder->encode(prepared); });
}

// Gemma 4's encoders (bf16) on the same image as benchImage, as the smaller models have it
// (width 768) and as the larger ones do (width 1152), beside sgemm at the shapes of their
// products.
void benchGemmaImage(runtime::ThreadPool& pool)
{
    tools::SyntheticGemmaVisionSpec small;
    tools::SyntheticGemmaVisionSpec large;
    large.width = 1152;
    large.intermediate = 4304;
    large.layers = 27;
    large.heads = 16;
    large.headDim = 72;
    large.standardize = true;
    large.textWidth = 2816;
    const QImage image = benchImagePixels();
    for (const tools::SyntheticGemmaVisionSpec& spec : {small, large}) {
        QTemporaryDir temporary;
        const QString folder = temporary.filePath("gemma-vision");
        auto start = Clock::now();
        tools::writeSyntheticGemmaVision(folder, spec);
        std::printf("\ngenerated a Gemma 4 image encoder of width %d (bf16) in %.1f s\n", spec.width, seconds(start));
        const auto config = runtime::GemmaVisionEncoder::readConfig(folder, [](std::string_view) { return std::nullopt; });
        const auto encoder = runtime::GemmaVisionEncoder::load(folder, config, pool);
        start = Clock::now();
        const runtime::ImageTensor prepared = encoder->prepare(runtime::ImagePixels::fromImage(image));
        const double prepareSeconds = seconds(start);
        const int rows = prepared.height / config.patchSize, columns = prepared.width / config.patchSize;
        const int n = rows * columns, d = config.hiddenSize, head = config.headDim, width = config.heads * head;
        const int pooled = n / (config.pooling * config.pooling);
        const double layers = config.layers, heads = double(config.heads) * config.layers;
        const std::vector<EncoderShape> shapes = {
            {n, d, 3 * config.patchSize * config.patchSize, 1},
            {n, width, d, 3 * layers},
            {n, d, width, layers},
            {n, config.intermediateSize, d, 2 * layers},
            {n, d, config.intermediateSize, layers},
            {n, n, head, heads},
            {n, head, n, heads},
            {pooled, config.textHidden, d, 1},
        };
        // The first pass faults the weights in.
        encoder->encode(encoder->prepare(runtime::ImagePixels::resize(runtime::ImagePixels::fromImage(image), 96, 96)));
        std::printf("image: 1024x1024 prepared to %dx%d in %.3f s: %dx%d patches, %zu tokens\n", prepared.width,
                    prepared.height, prepareSeconds, columns, rows, encoder->tokens(prepared).size());
        encoderRounds(pool, shapes, encoder->flops(rows, columns), "image encoder and projection",
                      [&] { encoder->encode(prepared); });
    }
}

// Qwen3-VL 4B's encoder (bf16) on the same image as benchImage, then that image's tokens
// between two short texts, on their grid's positions, as a prompt through the text model:
// rounds of sgemm at the text model's shape and the prefill.
void benchQwenImage(runtime::ThreadPool& pool, const runtime::DecoderModel& model)
{
    QTemporaryDir temporary;
    const QString folder = temporary.filePath("qwen-vision");
    auto start = Clock::now();
    tools::writeSyntheticQwenVision(folder, {});
    std::printf("\ngenerated a Qwen3-VL-4B image encoder (bf16) in %.1f s\n", seconds(start));
    const auto config = runtime::QwenVisionEncoder::readConfig(folder);
    const auto encoder = runtime::QwenVisionEncoder::load(folder, config, pool);
    const QImage image = benchImagePixels();
    start = Clock::now();
    const runtime::ImageTensor prepared = encoder->prepare(runtime::ImagePixels::fromImage(image));
    const double prepareSeconds = seconds(start);
    const int rows = prepared.height / config.patchSize, columns = prepared.width / config.patchSize;
    const int n = rows * columns, d = config.hiddenSize, inner = config.intermediateSize, head = d / config.heads;
    const int merged = n / 4, mergers = int(1 + config.deepstackLayers.size());
    const std::vector<EncoderShape> shapes = {
        {n, d, 3 * config.patchSize * config.patchSize, 1},
        {n, 3 * d, d, 1.0 * config.layers},
        {n, d, d, 1.0 * config.layers},
        {n, inner, d, 1.0 * config.layers},
        {n, d, inner, 1.0 * config.layers},
        {n, n, head, double(config.heads) * config.layers},
        {n, head, n, double(config.heads) * config.layers},
        {merged, 4 * d, 4 * d, double(mergers)},
        {merged, config.textHidden, 4 * d, double(mergers)},
    };
    encoder->encode(encoder->prepare(runtime::ImagePixels::resize(runtime::ImagePixels::fromImage(image), 256, 256)));
    std::printf("image: 1024x1024 prepared to %dx%d in %.3f s: %dx%d patches, %zu tokens\n", prepared.width, prepared.height,
                prepareSeconds, columns, rows, encoder->tokens(prepared).size());
    std::vector<float> encoded;
    encoderRounds(pool, shapes, encoder->flops(rows, columns), "image encoder and mergers",
                  [&] { encoded = encoder->encode(prepared); });

    // The image's rows in place of its tokens' embeddings.
    std::vector<int32_t> rendered(10, 100);
    rendered.push_back(encoder->placeholderToken());
    rendered.insert(rendered.end(), 10, 101);
    const runtime::ImagePrompt prompt = runtime::ImagePrompt::expand(rendered, {prepared}, *encoder);
    std::vector<const float*> embeddings(prompt.tokens.size(), nullptr);
    const size_t width = size_t(encoder->outputWidth());
    for (size_t i = 0, next = 0; i < prompt.tokens.size(); ++i) {
        if (prompt.tokens[i] == encoder->embeddingToken())
            embeddings[i] = encoded.data() + width * next++;
    }
    const runtime::ModelConfig& text = model.config();
    const int tokens = int(prompt.tokens.size());
    std::vector<float> logits(size_t(text.vocabSize));
    std::vector<double> prefill, baselines;
    for (int round = 0; round < 3; ++round) {
        baselines.push_back(sgemmRate(pool.size(), std::min(tokens, runtime::DecoderModel::kPrefillStep),
                                      text.intermediateSize, text.hiddenSize));
        runtime::KVCache cache = model.makeCache();
        start = Clock::now();
        model.forward(prompt.tokens, cache, logits, {}, runtime::DecoderModel::kPrefillStep, embeddings, prompt.positions);
        prefill.push_back(seconds(start));
    }
    const double prefillSeconds = median(prefill), gflops = prefillFlops(text, tokens) / prefillSeconds / 1e9;
    std::printf("image-token prefill: %d tokens (%zu of the image) in %.2f s = %.0f tokens/s = %.0f GFLOP/s = %.0f%% of "
                "sgemm %dx%dx%d (%.0f GFLOP/s; medians of 3)\n",
                tokens, encoder->tokens(prepared).size(), prefillSeconds, tokens / prefillSeconds, gflops,
                100.0 * gflops / median(baselines), std::min(tokens, runtime::DecoderModel::kPrefillStep),
                text.intermediateSize, text.hiddenSize, median(baselines));
}

int main(int argc, char** argv)
{
    // Line by line, so that a long run shows how far it is.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString folder;
    int promptTokens = 512;
    int decodeTokens = 64;
    std::vector<int> threadCounts;
    std::string family = "qwen3-4b";
    bool images = false;
    std::string compare;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--image") {
            images = true;
            continue;
        }
        if (flag == "--mxfp4") {
            mxfp4AgainstAffine(runtime::ThreadPool::shared());
            return 0;
        }
        if (flag == "--one-product") {
            oneProductOfEach();
            return 0;
        }
        // Every other flag takes the argument after it.
        if (i + 1 >= argc)
            break;
        if (flag == "--model")
            folder = QString::fromLocal8Bit(argv[i + 1]);
        else if (flag == "--family")
            family = argv[i + 1];
        else if (flag == "--compare")
            compare = argv[i + 1];
        else if (flag == "--prompt")
            promptTokens = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--decode")
            decodeTokens = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--threads") {
            for (const char* at = argv[i + 1]; *at;) {
                char* end = nullptr;
                const long threads = std::strtol(at, &end, 10);
                if (end == at)
                    break;
                threadCounts.push_back(int(threads));
                at = *end == ',' ? end + 1 : end;
            }
        }
        ++i;
    }
    runtime::ThreadPool& pool = runtime::ThreadPool::shared();
    std::printf("threads: %d (the CPUs this process may use)\n", pool.size());

    std::unique_ptr<QTemporaryDir> temporary;
    if (folder.isEmpty()) {
        temporary = bench::weightFolder();
        tools::SyntheticModelSpec spec;
        spec.bits = 4;
        spec.groupSize = 64;
        spec.tieWordEmbeddings = true;
        spec.maxShardBytes = size_t(5) << 30;
        spec.heads = 32;
        spec.kvHeads = 8;
        spec.headDim = 128;
        const char* shape = "Qwen3-4B";
        if (family == "glm-4.7-flash") {
            shape = "GLM-4.7-Flash";
            glmShape(spec);
        } else if (family == "gpt-oss-20b") {
            shape = "gpt-oss-20b (8 of 24 layers)";
            gptOssShape(spec);
        } else if (family == "ministral3-3b") {
            shape = "Ministral-3-3B";
            spec.architecture = "ministral3";
            spec.vocabSize = 131072;
            spec.hiddenSize = 3072;
            spec.intermediateSize = 9216;
            spec.layers = 26;
            spec.maxPositions = 262144;
            spec.eosTokenIds = {2};
        } else {
            spec.vocabSize = 151936;
            spec.hiddenSize = 2560;
            spec.intermediateSize = 9728;
            spec.layers = 36;
            spec.maxPositions = 40960;
            spec.eosTokenIds = {151645, 151643};
        }
        if (const char* variant = qwenVariantShape(family, spec))
            shape = variant;
        if (const char* gemma = gemmaShape(family, spec))
            shape = gemma;
        folder = temporary->filePath("synthetic-4bit");
        const auto start = Clock::now();
        tools::writeSyntheticModel(folder, spec);
        std::printf("generated a %s-shaped %d-bit folder in %.1f s\n", shape, spec.bits, seconds(start));
    }

    auto start = Clock::now();
    const auto model = runtime::DecoderModel::load(folder, pool, runtime::DecoderModel::usableMemory(),
                                                    precisionFromEnvironment());
    const double loadSeconds = seconds(start);
    const runtime::ModelConfig& config = model->config();

    std::mt19937 random(1);
    std::vector<int32_t> prompt(static_cast<size_t>(promptTokens));
    for (int32_t& t : prompt)
        t = int32_t(random() % uint32_t(config.vocabSize));
    std::vector<float> logits(static_cast<size_t>(config.vocabSize));

    // A first short pass faults the weights in, as the first use after loading would.
    {
        runtime::KVCache warm = model->makeCache();
        start = Clock::now();
        model->forward(std::span(prompt).first(1), warm, logits);
        std::printf("first token after load: %.2f s\n", seconds(start));
    }

    // The sgemm baseline right before the prefill it bounds, then the peak RSS starts afresh
    // so that the baseline's matrices do not count.
    // With experts, at an expert's width for all the prompt's tokens: a stricter shape than
    // the few tokens each expert gets.
    const int mlpWidth = config.experts ? config.expertWidth : config.intermediateSize;
    const double sgemm = sgemmRate(pool.size(), 512, mlpWidth, config.hiddenSize);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }

    runtime::KVCache cache = model->makeCache();
    start = Clock::now();
    model->forward(prompt, cache, logits);
    const double prefillSeconds = seconds(start);
    const std::vector<float> promptLogits = logits;

    // Decoding with the client's sampling settings, the sampler's cost included.
    runtime::GenerateParameters parameters;
    parameters.seed = 1;
    runtime::Sampler sampler(parameters, &model->pool());
    start = Clock::now();
    for (int i = 0; i < decodeTokens; ++i) {
        const int32_t next = sampler.sample(logits, cache.tokens());
        model->forward(std::span(&next, 1), cache, logits);
    }
    const double decodeSeconds = seconds(start);

    const double peakRss = peakRssGiB();
    StreamingRead streaming;
    double bandwidth = 0;
    for (int round = 0; round < 5; ++round)
        bandwidth = std::max(bandwidth, streaming.pass(pool));

    const double bytesPerToken = double(model->bytesPerDecodedToken(cache));
    const double decodeRate = decodeTokens / decodeSeconds;
    const double decodeBound = bandwidth * 1e9 / bytesPerToken;
    const double prefillRate = promptTokens / prefillSeconds;
    const double prefillGflops
        = (config.latentRank > 0                 ? latentPrefillFlops
           : config.architecture == "gemma4_text" ? gemmaPrefillFlops
                                                  : prefillFlops)(config, promptTokens)
          / prefillSeconds / 1e9;

    std::printf("load: %.3f s (warm page cache)\n", loadSeconds);
    std::printf("cache bytes a token: %zu (%d layers)\n",
                model->bytesPerDecodedToken(runtime::DecoderModel::Profile::Attention, model->makeCache()),
                config.layers);
    std::printf("peak RSS of prefill and decode: %.3f GiB\n", peakRss);
    std::printf("memory bandwidth (streaming read, %d threads): %.1f GB/s\n", pool.size(), bandwidth);
    std::printf("bytes read per decoded token (weights, cache rows): %.3f GB -> bound %.1f tokens/s\n", bytesPerToken / 1e9,
                decodeBound);
    std::printf("decode: %.2f tokens/s over %d tokens = %.0f%% of the bandwidth bound (%.1f GB/s; target 60%%: %s)\n",
                decodeRate, decodeTokens, 100.0 * decodeRate / decodeBound, decodeRate * bytesPerToken / 1e9,
                decodeRate >= 0.6 * decodeBound ? "met" : "not met");
    std::printf("OpenBLAS sgemm, %d threads, 512x%dx%d: %.0f GFLOP/s\n", pool.size(), mlpWidth, config.hiddenSize, sgemm);
    std::printf("prefill: %.1f tokens/s over %d tokens = %.0f GFLOP/s = %.0f%% of the sgemm rate (target 50%%: %s)\n",
                prefillRate, promptTokens, prefillGflops, 100.0 * prefillGflops / sgemm,
                prefillGflops >= 0.5 * sgemm ? "met" : "not met");

    // The same decoding after the same prompt at each thread count, in interleaved rounds.
    if (threadCounts.empty())
        threadCounts = {1, 2, 4, pool.size()};
    std::vector<int> counts;
    for (int threads : threadCounts) {
        if (threads >= 1 && threads <= pool.size() && std::find(counts.begin(), counts.end(), threads) == counts.end())
            counts.push_back(threads);
    }
    const std::vector<Variant> chosen = variantsOf(compare, model->precision());
    // Each variant's prompt once, on all threads.
    std::vector<std::pair<runtime::KVCache, std::vector<float>>> prompts;
    for (const Variant& v : chosen) {
        const auto prefill = loadVariant(folder, pool, v);
        // The model's own layer shapes (rings, shared layers, two head widths), in the variant's rows.
        runtime::KVCache rows = prefill->makeCache(v.rows);
        std::vector<float> out(logits.size());
        prefill->forward(prompt, rows, out);
        prompts.emplace_back(std::move(rows), std::move(out));
    }
    std::vector<std::vector<Decoder>> variants;
    for (int threads : counts) {
        variants.emplace_back();
        for (size_t v = 0; v < chosen.size(); ++v)
            variants.back().push_back(makeDecoder(folder, threads, chosen[v], prompts[v].first, prompts[v].second));
    }
    std::vector<Rounds> rounds(counts.size());
    decodeRounds(variants, rounds, streaming);
    std::printf("\ndecode after the %d-token prompt: rounds of a streaming read, %d tokens%s and a read, by as many "
                "threads, round-robin; ratio = bytes per token (weights and cache rows) x tokens/s / the mean read\n",
                promptTokens, Rounds::kTokens, chosen.size() > 1 ? " of each variant" : "");
    std::vector<DecodeRun> runs;
    std::vector<int> tokensOf;
    for (size_t t = 0; t < counts.size(); ++t) {
        for (const Decoder& d : variants[t]) {
            std::printf("  %d threads, %s: median %.0f%% of the bound (p25 %.0f%%, p75 %.0f%%; target 60%%: %s), median read "
                        "%.1f GB/s, %zu rounds kept, %d dropped\n",
                        counts[t], d.variant.name, 100 * median(d.ratios), 100 * quantile(d.ratios, 0.25),
                        100 * quantile(d.ratios, 0.75), median(d.ratios) >= 0.6 ? "met" : "not met", median(d.bounds),
                        d.ratios.size(), rounds[t].dropped);
        }
        if (rounds[t].dropped > 0)
            std::printf("  %d threads, dropped rounds: the read before was the faster in %d of %d; faster / slower read "
                        "median %.2f (p75 %.2f)\n",
                        counts[t], rounds[t].droppedFaster, rounds[t].dropped, median(rounds[t].gaps),
                        quantile(rounds[t].gaps, 0.75));
        if (!rounds[t].paired.empty())
            std::printf("  %d threads, %s / %s rate, paired in each round: median %.3f (p25 %.3f, p75 %.3f)\n", counts[t],
                        chosen[1].name, chosen[0].name, median(rounds[t].paired), quantile(rounds[t].paired, 0.25),
                        quantile(rounds[t].paired, 0.75));
        runs.push_back(variants[t][0].run);
        tokensOf.push_back(std::max(1, variants[t][0].tokensTimed));
    }
    printBreakdown(runs, tokensOf, *variants[0][0].model, variants[0][0].prompt);

    // The pattern reads of the quantised stages at each thread count (a synthetic folder's
    // names; not GLM's, whose attention has products of its own), beside the rates of the breakdown above.
    const auto store = runtime::WeightStore::open(folder);
    const std::string layersPrefix = store->find("model.language_model.embed_tokens.weight") ? "model.language_model." : "model.";
    if (store->find(layersPrefix + "layers.0.mlp.gate_proj.scales") && config.latentRank == 0) {
        using P = runtime::DecoderModel::Profile;
        const std::vector<PatternStage> stages = {
            {P::QueryKeyValue, {"self_attn.q_proj", "self_attn.k_proj", "self_attn.v_proj"}},
            {P::AttentionOutput, {"self_attn.o_proj"}},
            {P::GateUp, {"mlp.gate_proj", "mlp.up_proj"}, true},
            {P::Down, {"mlp.down_proj"}},
        };
        std::printf("\npattern read of each stage's bytes in its order, no arithmetic, GB/s (best of 3)\n%-24s", "threads");
        std::vector<std::vector<double>> rates;
        for (size_t t = 0; t < counts.size(); ++t) {
            std::printf(" %14d", counts[t]);
            rates.push_back(patternReads(*store, config, *variants[t][0].pool, layersPrefix, stages));
        }
        std::printf("\n");
        for (size_t s = 0; s < stages.size(); ++s) {
            std::printf("%-24s", stageName(stages[s].stage));
            for (size_t t = 0; t < counts.size(); ++t)
                std::printf("    %5.0fGB/s  ", rates[t][s]);
            std::printf("\n");
        }
    }
    if (config.experts)
        printExpertBytes(variants[0][0], config);
    if (config.declaresMxfp4("model.layers.0.mlp.experts.gate_proj")) {
        std::printf("\n");
        mxfp4AgainstAffine(pool);
    }
    if (images && family == "qwen3-vl-4b")
        benchQwenImage(pool, *model);
    else if (images && family.rfind("gemma4", 0) == 0)
        benchGemmaImage(pool);
    else if (images)
        benchImage(pool);
    return 0;
}
