// The streaming dictation's capture path: 10 minutes of 48 kHz float audio in 2048-frame
// blocks, converted to 24 kHz 16-bit through ChunkSink as the tap does, each chunk Base64-encoded
// into its append message and pushed onto the socket's queue as the capture thread does, with the
// send loop taking them off it. Beside it, the same without the conversion (the chunks made
// beforehand), and Base64 encoding alone of those chunks. Target: the append messages and the
// queue at most 1.3× Base64 alone, in CPU time, the repetitions interleaved.
#include "foundation/AsyncChannel.h"
#include "foundation/Job.h"
#include "llm/Base64.h"
#include "platform/audio/AudioInput.h"
#include "platform/audio/Resampler.h"
#include "support/RatioReporter.h"
#include "support/SpeechLikeAudio.h"
#include "voice/ChunkSink.h"
#include "voice/CloudTranscriber.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace vorlex;

namespace {

constexpr double kInputRate = 48000;
constexpr double kSeconds = 600;
constexpr int kBlock = AudioInput::blockFrames;
constexpr size_t kBlocks = size_t(kSeconds * kInputRate) / kBlock;

std::span<const float> block(size_t index)
{
    return bench::speechLikeBlock(kInputRate, kBlock, index);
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

// The send loop's side of the queue: a job on this thread that takes every message, woken by
// the loop's turns between chunks as the main thread's would be.
struct SendLoop {
    AsyncChannel<QString> outbound;
    std::shared_ptr<size_t> taken = std::make_shared<size_t>(0);
    Job job = Job::start([outbound = outbound, taken = taken](CancelToken) mutable -> QCoro::Task<void> {
        while (co_await outbound.next())
            ++*taken;
    });

    // Lets the loop run now and then, as a busy main thread might.
    void pushed(size_t index)
    {
        if (index % 16 == 15)
            QCoreApplication::processEvents();
    }
    bool finish(size_t expected)
    {
        outbound.close();
        QCoreApplication::processEvents();
        return *taken == expected && job.isFinished();
    }
};

void BM_StreamingCapturePath(benchmark::State& state)
{
    for (auto _ : state) {
        SendLoop loop;
        ChunkSink sink;
        sink.setConverter(Resampler::create(kInputRate, CloudTranscriber::streamingRate));
        size_t pushed = 0;
        sink.setChunk([&loop, &pushed](const QByteArray& chunk) {
            AsyncChannel<QString>(loop.outbound).send(CloudTranscriber::appendMessage(chunk));
            loop.pushed(pushed++);
        });
        for (size_t i = 0; i < kBlocks; ++i)
            sink.process(block(i));
        if (!loop.finish(pushed) || pushed < kBlocks - 1)
            state.SkipWithError("the queue lost messages");
    }
}

void BM_EncodeAndQueue(benchmark::State& state)
{
    const std::vector<QByteArray>& input = chunks();
    for (auto _ : state) {
        SendLoop loop;
        for (size_t i = 0; i < input.size(); ++i) {
            loop.outbound.send(CloudTranscriber::appendMessage(input[i]));
            loop.pushed(i);
        }
        if (!loop.finish(input.size()))
            state.SkipWithError("the queue lost messages");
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
    // The repetitions of the three interleaved, so that a change of the machine's load meets
    // the path and its baseline alike.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.push_back(interleave.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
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
