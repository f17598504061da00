// The capture path: 10 minutes of 48 kHz float audio in 2048-frame blocks, each converted to
// 24 kHz 16-bit through ChunkSink, measured with its level and the level's post to the main
// thread as the tap's handler does them, against libsoxr alone converting the same blocks into
// one buffer. Targets: CPU time at most 0.5% of the audio's length, at most 1.2× libsoxr alone.
#include "foundation/Executor.h"
#include "platform/audio/AudioInput.h"
#include "platform/audio/Resampler.h"
#include "support/RatioReporter.h"
#include "support/SpeechLikeAudio.h"
#include "voice/AudioLevel.h"
#include "voice/ChunkSink.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cstdio>
#include <span>
#include <vector>

using namespace vorlex;

namespace {

constexpr double kInputRate = 48000;
constexpr double kOutputRate = 24000;
constexpr double kSeconds = 600;
constexpr int kBlock = AudioInput::blockFrames;
constexpr size_t kBlocks = size_t(kSeconds * kInputRate) / kBlock;

std::span<const float> block(size_t index)
{
    return bench::speechLikeBlock(kInputRate, kBlock, index);
}

void BM_CapturePath(benchmark::State& state)
{
    QObject levels;
    for (auto _ : state) {
        ChunkSink sink;
        sink.setConverter(Resampler::create(kInputRate, kOutputRate));
        qsizetype frames = 0;
        sink.setChunk([&frames](const QByteArray& chunk) { frames += chunk.size() / 2; });
        float loudest = 0;
        for (size_t i = 0; i < kBlocks; ++i) {
            const std::span<const float> input = block(i);
            sink.process(input);
            const float level = audioLevel(input);
            postTo(&levels, [&loudest, level] { loudest = std::max(loudest, level); });
        }
        state.PauseTiming();
        QCoreApplication::processEvents();
        if (frames < qsizetype(kBlocks) * kBlock / 2 - kBlock || loudest <= 0)
            state.SkipWithError("the capture path lost audio");
        state.ResumeTiming();
    }
}

void BM_SoxrAlone(benchmark::State& state)
{
    std::vector<int16_t> output(kBlock + 1024);
    for (auto _ : state) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
        soxr_t soxr = soxr_create(kInputRate, kOutputRate, 1, nullptr, &io, &quality, nullptr);
        size_t frames = 0;
        for (size_t i = 0; i < kBlocks; ++i) {
            const std::span<const float> input = block(i);
            size_t consumed = 0;
            size_t produced = 0;
            soxr_process(soxr, input.data(), input.size(), &consumed, output.data(), output.size(), &produced);
            frames += produced;
        }
        benchmark::DoNotOptimize(frames);
        soxr_delete(soxr);
    }
}

} // namespace

BENCHMARK(BM_CapturePath)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_SoxrAlone)->Unit(benchmark::kMillisecond)->Repetitions(9);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::speechLikeMinute(kInputRate);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    using Measure = bench::RatioReporter::Measure;
    const double capture = reporter.median("BM_CapturePath", Measure::cpuTime);
    const double soxr = reporter.median("BM_SoxrAlone", Measure::cpuTime);
    if (capture > 0 && soxr > 0) {
        std::printf("capture path, CPU for %.0f min of audio: %.3f s = %.3f%% of its length (target ≤ 0.5%%)\n",
                    kSeconds / 60, capture, 100 * capture / kSeconds);
        std::printf("capture path / libsoxr alone: %.2f× (target ≤ 1.20×), medians of 9\n", capture / soxr);
    }
    return 0;
}
