// The recorder's encoding path: 10 minutes of two of the meeting application's streams (48 kHz
// stereo, in the 20 ms blocks the monitor streams deliver) through the mixer into the system
// file, and a microphone (48 kHz mono, 2048-frame blocks) into its file, both fragmented m4a,
// against FFmpeg's AAC encoder alone on the same audio (the two streams mixed beforehand), its
// packets dropped. Targets: at most 1.2× the encoder alone; the share of the audio's length is
// printed beside it.
#include "meetings/SystemAudioMixer.h"
#include "platform/audio/AudioFileWriter.h"
#include "support/RunBenchmarks.h"
#include "support/SpeechLikeAudio.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <vector>

using namespace vorlex;

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 600;
constexpr size_t kStreamBlock = kRate / 50;
constexpr size_t kMicBlock = 2048;
constexpr size_t kStreamBlocks = size_t(kSeconds * kRate) / kStreamBlock;
constexpr size_t kMicBlocks = size_t(kSeconds * kRate) / kMicBlock;

// A stream's block as stereo: the speech-like minute, its second channel a little softer.
std::vector<float> stereoBlock(size_t index, float gain)
{
    const std::span<const float> mono = bench::speechLikeBlock(kRate, kStreamBlock, index);
    std::vector<float> out(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        out[2 * i] = gain * mono[i];
        out[2 * i + 1] = 0.8f * gain * mono[i];
    }
    return out;
}

// The two streams' blocks, made once: the first stream's audio, and the second's a block later.
struct Streams {
    std::vector<std::vector<float>> first;
    std::vector<std::vector<float>> second;
    std::vector<float> mixed;
};

const Streams& streams()
{
    static const Streams made = [] {
        Streams s;
        const size_t perMinute = size_t(60 * kRate) / kStreamBlock;
        for (size_t i = 0; i < perMinute; ++i) {
            s.first.push_back(stereoBlock(i, 1.0f));
            s.second.push_back(stereoBlock(i + 7, 0.6f));
        }
        for (size_t i = 0; i < kStreamBlocks; ++i) {
            const std::vector<float>& a = s.first[i % perMinute];
            const std::vector<float>& b = s.second[i % perMinute];
            for (size_t j = 0; j < a.size(); ++j)
                s.mixed.push_back(std::clamp(a[j] + b[j], -1.0f, 1.0f));
        }
        return s;
    }();
    return made;
}

void BM_RecorderPath(benchmark::State& state)
{
    const Streams& s = streams();
    QTemporaryDir dir;
    for (auto _ : state) {
        AudioFileWriter system({dir.filePath(QStringLiteral("system.m4a")), kRate, 2, 96000});
        AudioFileWriter mic({dir.filePath(QStringLiteral("mic.m4a")), kRate, 1, 64000});
        SystemAudioMixer mixer([&system](std::span<const float> frames) { system.write(frames); });
        size_t micNext = 0;
        for (size_t i = 0; i < kStreamBlocks; ++i) {
            const Clock::Duration now((int64_t(i) + 1) * 20);
            mixer.deliver(1, s.first[i % s.first.size()], now);
            mixer.deliver(2, s.second[i % s.second.size()], now);
            // The microphone's blocks as they fall due on the same timeline.
            while (micNext < kMicBlocks && (micNext + 1) * kMicBlock <= (i + 1) * kStreamBlock)
                mic.write(bench::speechLikeBlock(kRate, kMicBlock, micNext++));
        }
        mixer.finish();
        system.finish();
        mic.finish();
        if (system.framesWritten() < int64_t(kSeconds * kRate) - int64_t(kStreamBlock))
            state.SkipWithError("the mixer lost audio");
    }
}

// One encoder over interleaved audio in 1024-frame frames, its packets dropped.
void encodeAlone(std::span<const float> interleaved, int channels, int64_t bitRate)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* encoder = avcodec_alloc_context3(aac);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = kRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = bitRate;
    encoder->time_base = AVRational{1, kRate};
    avcodec_open2(encoder, aac, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const size_t frames = interleaved.size() / size_t(channels);
    const auto frameSize = size_t(encoder->frame_size);
    for (size_t start = 0; start < frames; start += frameSize) {
        const size_t count = std::min(frameSize, frames - start);
        frame->nb_samples = int(count);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (size_t i = 0; i < count; ++i)
                plane[i] = interleaved[(start + i) * size_t(channels) + size_t(c)];
        }
        frame->pts = int64_t(start);
        avcodec_send_frame(encoder, frame);
        av_frame_unref(frame);
        while (avcodec_receive_packet(encoder, packet) == 0)
            av_packet_unref(packet);
    }
    avcodec_send_frame(encoder, nullptr);
    while (avcodec_receive_packet(encoder, packet) == 0)
        av_packet_unref(packet);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
}

void BM_EncoderAlone(benchmark::State& state)
{
    const Streams& s = streams();
    std::vector<float> micAudio;
    for (size_t i = 0; i < kMicBlocks; ++i) {
        const std::span<const float> block = bench::speechLikeBlock(kRate, kMicBlock, i);
        micAudio.insert(micAudio.end(), block.begin(), block.end());
    }
    for (auto _ : state) {
        encodeAlone(s.mixed, 2, 96000);
        encodeAlone(micAudio, 1, 64000);
    }
}

} // namespace

BENCHMARK(BM_RecorderPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncoderAlone)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    streams();
    bench::runBenchmarks(argc, argv, 3, [](const bench::RatioReporter& reporter) {
        using Measure = bench::RatioReporter::Measure;
        const double path = reporter.median("BM_RecorderPath", Measure::cpuTime);
        const double alone = reporter.median("BM_EncoderAlone", Measure::cpuTime);
        if (path > 0 && alone > 0) {
            std::printf("recorder path, CPU for %.0f min of two streams and a microphone: %.2f s = %.2f%% of its length\n",
                        kSeconds / 60, path, 100 * path / kSeconds);
            std::printf("FFmpeg's AAC encoder alone on the same audio: %.2f s = %.2f%% of its length\n", alone,
                        100 * alone / kSeconds);
            std::printf("recorder path / encoder alone: %.2f× (target ≤ 1.20×), medians of 3\n", path / alone);
        }
    });
    return 0;
}
