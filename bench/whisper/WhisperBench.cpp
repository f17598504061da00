// Speed of the Whisper engine on random weights in the shapes of base and large-v3-turbo
// (fp16, nothing downloaded), beside this machine's own limits measured in the same run:
//   - the encoder's time for one 30 s window, beside OpenBLAS sgemm doing the same
//     multiply-adds on as many threads, in products of the encoder's largest shape (target at
//     least 70% of its rate);
//   - a decoded token, beside the bound that the bytes it reads set at the streaming read's
//     bandwidth (target at least 50%);
//   - the real-time factor of a window (encoding, the prompt and 100 tokens) at one thread and
//     at all of them.
//
//   bench_whisper [--keep FOLDER] [--shape base|large-v3-turbo]
//
// The checkpoints are generated into a temporary folder (about 1.8 GB; on /dev/shm where it
// can, see bench/support/WeightFolder.h), or kept in FOLDER
// and reused by later runs. On a machine that other work shares, sgemm and the encoder take
// turns round by round, and so do the decoded tokens and the streaming read, so that each
// pair sees the same load.
#include "runtime/ThreadPool.h"
#include "runtime/whisper/LogMel.h"
#include "runtime/whisper/WhisperModel.h"

#include "support/MachineLimits.h"
#include "support/WeightFolder.h"
#include "synthetic-model/SyntheticWhisper.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

using namespace vorlex;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// GFLOP/s of OpenBLAS on threads threads doing products of [m × k] and [n × k]ᵀ in a row until
// they reach multiplyAdds, timed as one: as long as the encoder runs, so that both meet the
// same share of the machine's other work.
double sgemmRunRate(int threads, int m, int n, int k, double multiplyAdds)
{
    std::vector<float> a(size_t(m) * size_t(k), 0.5f), b(size_t(n) * size_t(k), 0.25f), c(size_t(m) * size_t(n));
    const int products = std::max(1, int(std::ceil(multiplyAdds / (double(m) * n * k))));
    openblas_set_num_threads(threads);
    const auto start = Clock::now();
    for (int i = 0; i < products; ++i)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
    const double elapsed = seconds(start);
    openblas_set_num_threads(1);
    // OpenBLAS's threads go on spinning on sched_yield for a while after a product (its thread
    // timeout, about 2^28 cycles): left to settle, they take no cores from what is timed next.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return 2.0 * products * m * n * k / elapsed / 1e9;
}

struct Shape {
    const char* name;
    tools::SyntheticWhisperSpec spec;
};

std::vector<Shape> shapes()
{
    tools::SyntheticWhisperSpec base;
    base.width = 512;
    base.encoderLayers = 6;
    base.decoderLayers = 6;
    base.heads = 8;
    base.ffn = 2048;
    base.melBins = 80;
    base.vocabSize = 51865;
    base.dtype = runtime::DType::F16;
    base.tokenizer = false;
    tools::SyntheticWhisperSpec turbo = base;
    turbo.width = 1280;
    turbo.encoderLayers = 32;
    turbo.decoderLayers = 4;
    turbo.heads = 20;
    turbo.ffn = 5120;
    turbo.melBins = 128;
    turbo.vocabSize = 51866;
    return {{"base", base}, {"large-v3-turbo", turbo}};
}

// A window's spectrogram from a second of noise and silence after, as the front end makes it.
std::vector<float> windowMel(int bins)
{
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
    std::vector<float> samples(16000);
    for (float& s : samples)
        s = uniform(generator);
    return runtime::LogMel(bins).compute(samples);
}

struct Window {
    double encodeSeconds = 0;
    double tokenSeconds = 0; // median of the decoded tokens
    double windowSeconds = 0;
    // Of the decoded tokens: wall time in the pool's runs and the time threads spent in tasks.
    runtime::ThreadPool::Timing tokenRuns;
    int tokens = 0;
};

// Encoding, the cross-attention keys and values, a prompt of 4 tokens and 100 more.
// With timeRuns, the tokens' pool runs are timed as well, which costs them a clock reading a task.
Window decodeWindow(const runtime::WhisperModel& model, const std::vector<float>& mel, runtime::ThreadPool& pool,
                    bool timeRuns = false)
{
    Window w;
    const auto start = Clock::now();
    const std::vector<float> states = model.encode(mel);
    w.encodeSeconds = seconds(start);
    runtime::WhisperModel::Cache cache = model.startDecoding(states);
    std::vector<float> logits(size_t(model.config().vocabSize));
    std::vector<double> tokens;
    int32_t token = 50258;
    for (int i = 0; i < 104; ++i) {
        pool.measure(timeRuns && i >= 4 ? &w.tokenRuns : nullptr);
        const auto tokenStart = Clock::now();
        model.decode(token % model.config().vocabSize, cache, logits);
        if (i >= 4)
            tokens.push_back(seconds(tokenStart));
        pool.measure(nullptr);
        token = int32_t(std::max_element(logits.begin(), logits.end()) - logits.begin());
    }
    w.windowSeconds = seconds(start);
    w.tokenSeconds = median(tokens);
    w.tokens = int(tokens.size());
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    QString keep;
    std::string only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0)
            keep = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--shape") == 0)
            only = argv[i + 1];
    }
    const std::unique_ptr<QTemporaryDir> temporary = keep.isEmpty() ? bench::weightFolder() : nullptr;
    const QString root = keep.isEmpty() ? temporary->path() : keep;

    runtime::ThreadPool& all = runtime::ThreadPool::shared();
    runtime::ThreadPool one(1);
    bench::StreamingRead streaming;
    std::printf("threads: %d\n", all.size());

    for (const Shape& shape : shapes()) {
        if (!only.empty() && only != shape.name)
            continue;
        const QString folder = QDir(root).filePath(QString::fromLatin1(shape.name));
        if (!QFileInfo(QDir(folder).filePath(QStringLiteral("model.safetensors"))).isFile()) {
            const auto start = Clock::now();
            tools::writeSyntheticWhisper(folder, shape.spec);
            std::printf("generated %s in %.1f s\n", shape.name, seconds(start));
        }
        const std::vector<float> mel = windowMel(shape.spec.melBins);
        const auto model = runtime::WhisperModel::load(folder, all);
        // A first window faults the weights in, as the first use after loading would.
        decodeWindow(*model, mel, all);

        const runtime::WhisperConfig& c = model->config();
        std::vector<Window> runs;
        std::vector<double> bandwidths;
        double sgemm = 0;
        for (int round = 0; round < 3; ++round) {
            // The encoder's largest products: its states times the MLP's first weight.
            sgemm = std::max(sgemm, sgemmRunRate(all.size(), c.sourcePositions, c.encoderFfn, c.width,
                                                 model->encoderMultiplyAdds()));
            runs.push_back(decodeWindow(*model, mel, all));
            for (int pass = 0; pass < 2; ++pass)
                bandwidths.push_back(streaming.pass(all));
        }
        std::vector<double> encodes, tokens, windows;
        for (const Window& w : runs) {
            encodes.push_back(w.encodeSeconds);
            tokens.push_back(w.tokenSeconds);
            windows.push_back(w.windowSeconds);
        }
        const Window timed = decodeWindow(*model, mel, all, true);
        const double encodeSeconds = *std::min_element(encodes.begin(), encodes.end());
        const double encodeRate = 2.0 * model->encoderMultiplyAdds() / encodeSeconds / 1e9;
        const double bandwidth = median(bandwidths);
        // At the median of the timed tokens' positions.
        const double bytes = double(model->bytesPerDecodedToken(4 + 50));
        const double boundSeconds = bytes / (bandwidth * 1e9);
        const double tokenSeconds = median(tokens);

        const auto single = runtime::WhisperModel::load(folder, one);
        const Window alone = decodeWindow(*single, mel, one);

        std::printf("\n%s (d_model %d, %d + %d layers, fp16)\n", shape.name, c.width, c.encoderLayers, c.decoderLayers);
        std::printf("encoder, one 30 s window: %.3f s = %.1f GFLOP/s; OpenBLAS sgemm [%d x %d x %d]: %.1f GFLOP/s "
                    "-> %.0f%% (target 70%%: %s)\n",
                    encodeSeconds, encodeRate, c.sourcePositions, c.encoderFfn, c.width, sgemm,
                    100 * encodeRate / sgemm, encodeRate >= 0.7 * sgemm ? "met" : "missed");
        std::printf("decoded token: %.2f ms; reads %.1f MB -> bound %.2f ms at %.1f GB/s -> %.0f%% (target 50%%: %s)\n",
                    tokenSeconds * 1e3, bytes / 1e6, boundSeconds * 1e3, bandwidth, 100 * boundSeconds / tokenSeconds,
                    boundSeconds >= 0.5 * tokenSeconds ? "met" : "missed");
        std::printf("  of a token (a window timed apart): %.2f ms in the pool's runs, %.2f ms of it in tasks per thread\n",
                    timed.tokenRuns.runSeconds / timed.tokens * 1e3,
                    timed.tokenRuns.taskSeconds / all.size() / timed.tokens * 1e3);
        std::printf("real-time factor of a window (encoder, prompt, 100 tokens): %.3f at 1 thread (%.2f s), "
                    "%.3f at %d threads (%.2f s)\n",
                    alone.windowSeconds / 30, alone.windowSeconds, median(windows) / 30, all.size(), median(windows));
    }
    return 0;
}
