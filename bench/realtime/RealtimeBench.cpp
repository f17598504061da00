// The streaming dictation's capture path: 10 minutes of 48 kHz float audio in 2048-frame
// blocks, converted to 24 kHz 16-bit through ChunkSink as the tap does, each chunk Base64-encoded
// into its append message and pushed onto the socket's queue as the capture thread does. Beside
// it, the same without the conversion (the chunks made beforehand), and Base64 encoding alone of
// those chunks. Target: encoding and queueing at most 1.3× Base64 alone.
#include "foundation/AsyncChannel.h"
#include "llm/Base64.h"
#include "platform/audio/AudioInput.h"
#include "platform/audio/Resampler.h"
#include "support/RatioReporter.h"
#include "voice/ChunkSink.h"
#include "voice/CloudTranscriber.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <vector>

using namespace vorlex;

namespace {

constexpr double kInputRate = 48000;
constexpr double kSeconds = 600;
constexpr int kBlock = AudioInput::blockFrames;
constexpr size_t kBlocks = size_t(kSeconds * kInputRate) / kBlock;

// A minute of a gliding tone with overtones over a little noise, played ten times over.
const std::vector<float>& minute()
{
    static const std::vector<float> samples = [] {
        std::vector<float> out(size_t(60 * kInputRate));
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0, 0.003f);
        double phase = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / kInputRate;
            phase += 2 * std::numbers::pi * (140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t)) / kInputRate;
            out[i] = float(0.2 * (std::sin(phase) + 0.5 * std::sin(2 * phase))) + noise(random);
        }
        return out;
    }();
    return samples;
}

std::span<const float> block(size_t index)
{
    const std::vector<float>& samples = minute();
    const size_t perMinute = samples.size() / kBlock;
    return std::span<const float>(samples).subspan((index % perMinute) * kBlock, kBlock);
}

// The tap's chunks of the ten minutes, made once.
const std::vector<QByteArray>& chunks()
{
    static const std::vector<QByteArray> made = [] {
        std::vector<QByteArray> out;
        ChunkSink sink;
        sink.setConverter(Resampler::create(kInputRate, CloudTranscriber::streamingRate));
        sink.setChunk([&out](const QByteArray& chunk) { out.push_back(chunk); });
        for (size_t i = 0; i < kBlocks; ++i)
            sink.process(block(i));
        return out;
    }();
    return made;
}

void BM_StreamingCapturePath(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<AsyncChannel<QString>> outbound(std::in_place);
        ChunkSink sink;
        sink.setConverter(Resampler::create(kInputRate, CloudTranscriber::streamingRate));
        sink.setChunk([queue = *outbound](const QByteArray& chunk) mutable {
            queue.send(CloudTranscriber::appendMessage(chunk));
        });
        for (size_t i = 0; i < kBlocks; ++i)
            sink.process(block(i));
        state.PauseTiming();
        outbound.reset();
        state.ResumeTiming();
    }
}

void BM_EncodeAndQueue(benchmark::State& state)
{
    const std::vector<QByteArray>& input = chunks();
    for (auto _ : state) {
        std::optional<AsyncChannel<QString>> outbound(std::in_place);
        for (const QByteArray& chunk : input)
            outbound->send(CloudTranscriber::appendMessage(chunk));
        state.PauseTiming();
        outbound.reset();
        state.ResumeTiming();
    }
}

void BM_Base64Alone(benchmark::State& state)
{
    const std::vector<QByteArray>& input = chunks();
    for (auto _ : state) {
        size_t length = 0;
        for (const QByteArray& chunk : input)
            length += Base64::encode(chunk.constData(), size_t(chunk.size())).size();
        benchmark::DoNotOptimize(length);
    }
}

} // namespace

BENCHMARK(BM_StreamingCapturePath)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_EncodeAndQueue)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_Base64Alone)->Unit(benchmark::kMillisecond)->Repetitions(9);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    chunks();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Measure = bench::RatioReporter::Measure;
    const double path = reporter.median("BM_StreamingCapturePath", Measure::cpuTime);
    const double encode = reporter.median("BM_EncodeAndQueue", Measure::cpuTime);
    const double base64 = reporter.median("BM_Base64Alone", Measure::cpuTime);
    if (path > 0 && encode > 0 && base64 > 0) {
        std::printf("streaming capture path, CPU for %.0f min of audio: %.3f s = %.3f%% of its length\n",
                    kSeconds / 60, path, 100 * path / kSeconds);
        std::printf("of it, append messages and the queue: %.1f ms; Base64 alone of the same chunks: %.1f ms\n",
                    1000 * encode, 1000 * base64);
        std::printf("append messages and the queue / Base64 alone: %.2f× (target ≤ 1.30×), medians of 9\n",
                    encode / base64);
    }
    return 0;
}
