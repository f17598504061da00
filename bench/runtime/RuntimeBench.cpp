// Speed of the on-device runtime on a synthetic model shaped like Qwen3 4B, Ministral 3 3B or
// Qwen3 30B-A3B at 4 bits, measured beside this machine's own limits in the same run: the
// memory bandwidth of a streaming read (which bounds decoding, since every token reads its
// weights once: all of them, or with experts the ones it chose) and the rate of OpenBLAS sgemm
// on all cores (which bounds prefill).
//
//   bench_runtime [--model FOLDER | --family qwen3-4b|ministral3-3b|qwen3-30b-a3b|qwen3-vl-4b] [--prompt N] [--decode N]
//                 [--threads 1,2,4,8]
//                 [--image]
//
// Without --model the folder of the family's shape (Qwen3 4B by default; of 30B-A3B, 12 of its
// 48 layers) is generated into a temporary directory and removed after;
// --threads picks the thread counts of the token-by-token runs (1, 2, 4 and all by default);
// --image adds Ministral 3's image encoder (synthetic bf16 weights) on one 1024 × 1024 image,
// beside sgemm at the shapes of its products; with qwen3-vl-4b Qwen3-VL's, and that image's
// tokens as a prompt.
#include "runtime/DecoderModel.h"
#include "runtime/ImagePixels.h"
#include "runtime/ImagePrompt.h"
#include "runtime/PixtralEncoder.h"
#include "runtime/QwenVisionEncoder.h"
#include "runtime/Sampler.h"
#include "runtime/ThreadPool.h"

#include "support/MachineLimits.h"
#include "synthetic-model/SyntheticModel.h"
#include "synthetic-model/SyntheticPixtral.h"
#include "synthetic-model/SyntheticQwenVision.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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
    const double attention = 2.0 * c.heads * c.headDim * (double(tokens) * (tokens + 1) / 2);
    return 2.0 * (c.layers * (perLayer * tokens + attention) + double(c.vocabSize) * c.hiddenSize);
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

// Decoding at one thread count, beside the streaming read of the same threads.
struct DecodeRun {
    int threads = 0;
    double bandwidth = 0;   // GB/s, the median of passes between the tokens
    double tokensPerSecond = 0;
    double shareOfBound = 0; // median over tokens of each token's rate over the pass after it
    double tokenSeconds = 0;   // median
    double forwardSeconds = 0; // mean
    double samplingSeconds = 0; // mean
    double bytesPerToken = 0;   // median of the weight bytes each token read
    runtime::DecoderModel::Profile profile;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Other programs on the machine change both figures from one moment to the next, so each
// token is timed beside a streaming read right after it, and the medians are reported.
DecodeRun decodeAt(const QString& folder, int threads, const runtime::KVCache& prompt, const std::vector<float>& promptLogits,
                   int tokens, StreamingRead& streaming)
{
    DecodeRun run;
    run.threads = threads;
    runtime::ThreadPool pool(threads);
    const auto model = runtime::DecoderModel::load(folder, pool);
    runtime::KVCache cache = prompt;
    std::vector<float> logits = promptLogits;
    runtime::GenerateParameters parameters;
    parameters.seed = 1;
    runtime::Sampler sampler(parameters);
    std::vector<double> passes, shares, times, tokenBytes;
    // One token untimed: its step gives the copied cache room to grow and faults in scratch.
    {
        const int32_t next = sampler.sample(logits, cache.tokens());
        model->forward(std::span(&next, 1), cache, logits);
    }
    streaming.pass(pool);
    for (int i = 0; i < tokens; ++i) {
        auto start = Clock::now();
        const int32_t next = sampler.sample(logits, cache.tokens());
        run.samplingSeconds += seconds(start);
        start = Clock::now();
        double before = 0;
        for (double b : run.profile.bytes)
            before += b;
        model->setProfile(&run.profile);
        model->forward(std::span(&next, 1), cache, logits);
        model->setProfile(nullptr);
        const double tokenSeconds = seconds(start);
        // The weights this token read: with experts, those of the ones it chose.
        double bytes = -before;
        for (double b : run.profile.bytes)
            bytes += b;
        tokenBytes.push_back(bytes);
        times.push_back(tokenSeconds);
        run.forwardSeconds += tokenSeconds / tokens;
        passes.push_back(streaming.pass(pool));
        shares.push_back(bytes / tokenSeconds / 1e9 / passes.back());
    }
    run.bandwidth = median(passes);
    run.tokenSeconds = median(times);
    run.tokensPerSecond = 1.0 / run.tokenSeconds;
    run.shareOfBound = median(shares);
    run.bytesPerToken = median(tokenBytes);
    run.samplingSeconds /= tokens;
    return run;
}

void printBreakdown(const std::vector<DecodeRun>& runs, int tokens)
{
    using P = runtime::DecoderModel::Profile;
    std::printf("\nper-token breakdown, ms (weights: GB/s they stream at; waiting: time the average thread waits)\n");
    std::printf("%-24s", "threads");
    for (const DecodeRun& r : runs)
        std::printf(" %14d", r.threads);
    std::printf("\n");
    for (int s = 0; s < P::StageCount; ++s) {
        const auto stage = P::Stage(s);
        std::printf("%-24s", stageName(stage));
        for (const DecodeRun& r : runs) {
            const double bytes = r.profile.bytes[s] / tokens;
            const double ms = 1e3 * r.profile.seconds[s] / tokens;
            if (bytes > 0)
                std::printf(" %6.2f %4.0fGB/s", ms, bytes / (ms / 1e3) / 1e9);
            else
                std::printf(" %6.2f        ", ms);
        }
        std::printf("\n");
    }
    std::printf("%-24s", "outside the stages");
    for (const DecodeRun& r : runs) {
        double staged = 0;
        for (double t : r.profile.seconds)
            staged += t;
        std::printf(" %6.2f        ", 1e3 * (r.forwardSeconds - staged / tokens));
    }
    std::printf("\n%-24s", "  of all, waiting");
    for (const DecodeRun& r : runs) {
        double waiting = 0;
        for (double w : r.profile.waiting)
            waiting += w;
        std::printf(" %6.2f        ", 1e3 * waiting / tokens);
    }
    std::printf("\n%-24s", "sampling");
    for (const DecodeRun& r : runs)
        std::printf(" %6.2f        ", 1e3 * r.samplingSeconds);
    std::printf("\n%-24s", "forward (mean)");
    for (const DecodeRun& r : runs)
        std::printf(" %6.2f        ", 1e3 * r.forwardSeconds);
    std::printf("\n");
}

// The encoder on the media settings' 1024 × 1024 image, three rounds, each beside sgemm at
// the shapes of the encoder's products (so that the machine's other work weighs on both
// alike); the medians are printed.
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

    QImage image(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    start = Clock::now();
    const runtime::ImageTensor prepared = encoder->prepare(runtime::ImagePixels::fromImage(image));
    const double prepareSeconds = seconds(start);
    const int rows = prepared.height / config.patchSize, columns = prepared.width / config.patchSize;
    const int n = rows * columns, d = config.hiddenSize, inner = config.intermediateSize, head = config.headDim;
    const double flops = encoder->flops(rows, columns);

    // The products by shape (m × n × k) and how many of each one image takes.
    struct Shape {
        int m, n, k;
        double count;
    };
    const int merged = n / 4;
    const std::vector<Shape> shapes = {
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
    std::vector<double> times, baselines;
    for (int round = 0; round < 3; ++round) {
        double baselineSeconds = 0, baselineFlops = 0;
        for (const Shape& s : shapes) {
            const double f = 2.0 * s.m * s.n * double(s.k) * s.count;
            baselineSeconds += f / (sgemmRate(pool.size(), s.m, s.n, s.k) * 1e9);
            baselineFlops += f;
        }
        baselines.push_back(baselineFlops / baselineSeconds / 1e9);
        start = Clock::now();
        encoder->encode(prepared);
        times.push_back(seconds(start));
    }
    const double encodeSeconds = median(times), baseline = median(baselines);
    const double rate = flops / encodeSeconds / 1e9;
    std::printf("image: 1024x1024 prepared to %dx%d in %.3f s: %dx%d patches, %zu tokens\n", prepared.width, prepared.height,
                prepareSeconds, columns, rows, encoder->tokens(prepared).size());
    std::printf("OpenBLAS sgemm, %d threads, at the encoder's shapes (weighted by their work): %.0f GFLOP/s\n", pool.size(),
                baseline);
    std::printf("image encoder and projector: %.2f s per image (median of %zu) = %.0f GFLOP/s = %.0f%% of sgemm (target 50%%: "
                "%s)\n",
                encodeSeconds, times.size(), rate, 100.0 * rate / baseline, rate >= 0.5 * baseline ? "met" : "not met");
}

// Qwen3-VL's encoder on the media settings' 1024 × 1024 image, as benchImage does Pixtral's,
// then a prompt of the image's tokens (on their grid's positions) through the text model.
void benchQwenImage(runtime::ThreadPool& pool, const runtime::DecoderModel& model)
{
    QTemporaryDir temporary;
    const QString folder = temporary.filePath("qwen-vision");
    auto start = Clock::now();
    tools::writeSyntheticQwenVision(folder, {});
    std::printf("\ngenerated a Qwen3-VL-4B image encoder (bf16) in %.1f s\n", seconds(start));
    const auto config = runtime::QwenVisionEncoder::readConfig(folder);
    const auto encoder = runtime::QwenVisionEncoder::load(folder, config, pool);
    QImage image(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const runtime::ImageTensor prepared = encoder->prepare(runtime::ImagePixels::fromImage(image));
    const int rows = prepared.height / config.patchSize, columns = prepared.width / config.patchSize;
    const int n = rows * columns, d = config.hiddenSize, inner = config.intermediateSize, head = d / config.heads;
    const double flops = encoder->flops(rows, columns);
    struct Shape {
        int m, n, k;
        double count;
    };
    const int merged = n / 4, mergers = int(1 + config.deepstackLayers.size());
    const std::vector<Shape> shapes = {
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
    std::vector<double> times, baselines;
    std::vector<float> rowsOut;
    for (int round = 0; round < 3; ++round) {
        double baselineSeconds = 0, baselineFlops = 0;
        for (const Shape& s : shapes) {
            const double f = 2.0 * s.m * s.n * double(s.k) * s.count;
            baselineSeconds += f / (sgemmRate(pool.size(), s.m, s.n, s.k) * 1e9);
            baselineFlops += f;
        }
        baselines.push_back(baselineFlops / baselineSeconds / 1e9);
        start = Clock::now();
        rowsOut = encoder->encode(prepared);
        times.push_back(seconds(start));
    }
    const double encodeSeconds = median(times), baseline = median(baselines);
    const double rate = flops / encodeSeconds / 1e9;
    std::printf("image: 1024x1024 prepared to %dx%d: %dx%d patches, %zu tokens\n", prepared.width, prepared.height, columns,
                rows, encoder->tokens(prepared).size());
    std::printf("OpenBLAS sgemm, %d threads, at the encoder's shapes (weighted by their work): %.0f GFLOP/s\n", pool.size(),
                baseline);
    std::printf("image encoder and mergers: %.2f s per image (median of %zu) = %.0f GFLOP/s = %.0f%% of sgemm (target 50%%: "
                "%s)\n",
                encodeSeconds, times.size(), rate, 100.0 * rate / baseline, rate >= 0.5 * baseline ? "met" : "not met");

    // The image between two short texts, its rows in place of its tokens' embeddings.
    std::vector<int32_t> rendered(10, 100);
    rendered.push_back(encoder->placeholderToken());
    rendered.insert(rendered.end(), 10, 101);
    const runtime::ImagePrompt prompt = runtime::ImagePrompt::expand(rendered, {prepared}, *encoder);
    std::vector<const float*> embeddings(prompt.tokens.size(), nullptr);
    const size_t width = size_t(encoder->outputWidth());
    for (size_t i = 0, next = 0; i < prompt.tokens.size(); ++i) {
        if (prompt.tokens[i] == encoder->placeholderToken())
            embeddings[i] = rowsOut.data() + width * next++;
    }
    std::vector<float> logits(size_t(model.config().vocabSize));
    std::vector<double> prefill;
    for (int round = 0; round < 3; ++round) {
        runtime::KVCache cache = model.makeCache();
        start = Clock::now();
        model.forward(prompt.tokens, cache, logits, {}, runtime::DecoderModel::kPrefillStep, embeddings, prompt.positions);
        prefill.push_back(seconds(start));
    }
    std::printf("image-token prefill: %zu tokens (%zu of the image) in %.2f s = %.0f tokens/s (median of 3)\n",
                prompt.tokens.size(), encoder->tokens(prepared).size(), median(prefill), prompt.tokens.size() / median(prefill));
}

int main(int argc, char** argv)
{
    QString folder;
    int promptTokens = 512;
    int decodeTokens = 64;
    std::vector<int> threadCounts;
    std::string family = "qwen3-4b";
    bool images = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--image") {
            images = true;
            continue;
        }
        // Every other flag takes the argument after it.
        if (i + 1 >= argc)
            break;
        if (flag == "--model")
            folder = QString::fromLocal8Bit(argv[i + 1]);
        else if (flag == "--family")
            family = argv[i + 1];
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

    QTemporaryDir temporary;
    if (folder.isEmpty()) {
        tools::SyntheticModelSpec spec;
        spec.bits = 4;
        spec.groupSize = 64;
        spec.tieWordEmbeddings = true;
        spec.maxShardBytes = size_t(5) << 30;
        spec.heads = 32;
        spec.kvHeads = 8;
        spec.headDim = 128;
        const char* shape = "Qwen3-4B";
        if (family == "ministral3-3b") {
            shape = "Ministral-3-3B";
            spec.architecture = "ministral3";
            spec.vocabSize = 131072;
            spec.hiddenSize = 3072;
            spec.intermediateSize = 9216;
            spec.layers = 26;
            spec.maxPositions = 262144;
            spec.eosTokenIds = {2};
        } else if (family == "qwen3-30b-a3b") {
            shape = "Qwen3-30B-A3B (12 of 48 layers)";
            spec.architecture = "qwen3_moe";
            spec.vocabSize = 151936;
            spec.hiddenSize = 2048;
            spec.intermediateSize = 6144;
            spec.layers = 12;
            spec.heads = 32;
            spec.kvHeads = 4;
            spec.experts = 128;
            spec.expertsPerToken = 8;
            spec.expertWidth = 768;
            spec.maxPositions = 40960;
            spec.eosTokenIds = {151645, 151643};
        } else {
            // Qwen3-VL 4B's text model has Qwen3 4B's shape, with a higher rotary theta.
            if (family == "qwen3-vl-4b") {
                shape = "Qwen3-VL-4B (text)";
                spec.ropeTheta = 5000000.0;
            }
            spec.vocabSize = 151936;
            spec.hiddenSize = 2560;
            spec.intermediateSize = 9728;
            spec.layers = 36;
            spec.maxPositions = 40960;
            spec.eosTokenIds = {151645, 151643};
        }
        folder = temporary.filePath("synthetic-4bit");
        const auto start = Clock::now();
        tools::writeSyntheticModel(folder, spec);
        std::printf("generated a %s-shaped 4-bit folder in %.1f s\n", shape, seconds(start));
    }

    auto start = Clock::now();
    const auto model = runtime::DecoderModel::load(folder);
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
    runtime::Sampler sampler(parameters);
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

    const double bytesPerToken = double(model->bytesPerDecodedToken());
    const double decodeRate = decodeTokens / decodeSeconds;
    const double decodeBound = bandwidth * 1e9 / bytesPerToken;
    const double prefillRate = promptTokens / prefillSeconds;
    const double prefillGflops = prefillFlops(config, promptTokens) / prefillSeconds / 1e9;

    std::printf("load: %.3f s (warm page cache)\n", loadSeconds);
    std::printf("peak RSS of prefill and decode: %.2f GiB\n", peakRss);
    std::printf("memory bandwidth (streaming read, %d threads): %.1f GB/s\n", pool.size(), bandwidth);
    std::printf("weights read per decoded token: %.3f GB -> bound %.1f tokens/s\n", bytesPerToken / 1e9, decodeBound);
    std::printf("decode: %.2f tokens/s over %d tokens = %.0f%% of the bandwidth bound (%.1f GB/s; target 60%%: %s)\n",
                decodeRate, decodeTokens, 100.0 * decodeRate / decodeBound, decodeRate * bytesPerToken / 1e9,
                decodeRate >= 0.6 * decodeBound ? "met" : "not met");
    std::printf("OpenBLAS sgemm, %d threads, 512x%dx%d: %.0f GFLOP/s\n", pool.size(), mlpWidth, config.hiddenSize, sgemm);
    std::printf("prefill: %.1f tokens/s over %d tokens = %.0f GFLOP/s = %.0f%% of the sgemm rate (target 50%%: %s)\n",
                prefillRate, promptTokens, prefillGflops, 100.0 * prefillGflops / sgemm,
                prefillGflops >= 0.5 * sgemm ? "met" : "not met");

    // The same decoding after the same prompt with fewer threads, each beside the bandwidth
    // as many threads reach.
    cache.truncate(promptTokens);
    if (threadCounts.empty())
        threadCounts = {1, 2, 4, pool.size()};
    std::vector<int> counts;
    for (int threads : threadCounts) {
        if (threads >= 1 && threads <= pool.size() && std::find(counts.begin(), counts.end(), threads) == counts.end())
            counts.push_back(threads);
    }
    std::vector<DecodeRun> runs;
    std::printf("\ndecode after the %d-token prompt, token by token beside a streaming read by as many threads (medians of %d):\n",
                promptTokens, decodeTokens);
    for (int threads : counts) {
        runs.push_back(decodeAt(folder, threads, cache, promptLogits, decodeTokens, streaming));
        const DecodeRun& r = runs.back();
        std::printf("  %d threads: streaming read %.1f GB/s, %.3f GB read per token -> bound %.1f tokens/s; decode %.2f tokens/s "
                    "(%.1f GB/s) = %.0f%% of the bound (target 60%%: %s)\n",
                    r.threads, r.bandwidth, r.bytesPerToken / 1e9, r.bandwidth * 1e9 / r.bytesPerToken, r.tokensPerSecond,
                    r.tokensPerSecond * r.bytesPerToken / 1e9, 100.0 * r.shareOfBound, r.shareOfBound >= 0.6 ? "met" : "not met");
    }
    printBreakdown(runs, decodeTokens);
    if (images && family == "qwen3-vl-4b")
        benchQwenImage(pool, *model);
    else if (images)
        benchImage(pool);
    return 0;
}
