/*
 * Decodes an audio file through FFmpeg into interleaved floats and supplies the arithmetic to
 * judge them. read() fills the samples and format, or puts a reason in failure; channel() then
 * picks out one channel, and toneStrength() measures a frequency in such a mono run. sine() makes
 * a matching input signal.
 */
#include "support/DecodedAudio.h"

#include <QtCore/QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <numbers>

namespace vorlex::test {

namespace {

QString ffmpegText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

DecodedAudio DecodedAudio::read(const QString& path)
{
    DecodedAudio audio;
    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int code = avformat_open_input(&format, name.constData(), nullptr, nullptr);
    if (code < 0) {
        audio.failure = ffmpegText(code);
        return audio;
    }
    // The decoder stays null until a codec is found. Failure branches from here on fall through to
    // the shared cleanup, whose free functions accept that null.
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Planar float keeps each channel in its own plane; one sample from each plane in turn gives
    // L0 R0 L1 R1 for stereo. Draining fully also makes room for the next packet.
    const auto decodeFrames = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int c = 0; c < channels; ++c) {
                    const auto* plane = reinterpret_cast<const float*>(frame->extended_data[c]);
                    audio.samples.push_back(plane[i]);
                }
            av_frame_unref(frame);
        }
    };
    if ((code = avformat_find_stream_info(format, nullptr)) < 0) {
        audio.failure = ffmpegText(code);
    } else {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
        if (!codec) {
            audio.failure = QStringLiteral("no audio stream");
        } else {
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
            if ((code = avcodec_open2(decoder, codec, nullptr)) < 0) {
                audio.failure = ffmpegText(code);
            } else if (decoder->sample_fmt != AV_SAMPLE_FMT_FLTP) {
                audio.failure = QStringLiteral("not planar float");
            } else {
                audio.sampleRate = decoder->sample_rate;
                audio.channels = decoder->ch_layout.nb_channels;
                // A cut file ends inside a packet: what comes before it still decodes.
                while (av_read_frame(format, packet) >= 0) {
                    if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0)
                        decodeFrames();
                    av_packet_unref(packet);
                }
                // A null packet marks the end of input, so the decoder gives up the frames it
                // still holds.
                avcodec_send_packet(decoder, nullptr);
                decodeFrames();
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return audio;
}

std::vector<float> DecodedAudio::channel(int index) const
{
    std::vector<float> out;
    // With 2 channels, index 1 takes samples 1, 3, 5 and so on. The index must be below channels,
    // or the walk starts in a later frame.
    for (size_t i = size_t(index); i < samples.size(); i += size_t(channels))
        out.push_back(samples[i]);
    return out;
}

double toneStrength(std::span<const float> samples, int sampleRate, double frequency)
{
    if (samples.empty())
        return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0;
    double older = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - older;
        older = previous;
        previous = current;
    }
    // For a sine of amplitude A over N samples the root of this is near A * N / 2, so dividing by
    // N leaves A / 2: a tone from sine() reads about 0.25. Rounding can push a tiny power below
    // zero, hence the clamp.
    const double power = previous * previous + older * older - coefficient * previous * older;
    return std::sqrt(std::max(0.0, power)) / double(samples.size());
}

std::vector<float> sine(double frequency, int sampleRate, int channels, size_t frames, size_t first)
{
    std::vector<float> out;
    out.reserve(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame number, so a call with first = 480 carries on
        // without a jump after one that made 480 frames.
        const auto value = float(0.5 * std::sin(2 * std::numbers::pi * frequency * double(first + i) / sampleRate));
        for (int c = 0; c < channels; ++c)
            out.push_back(value);
    }
    return out;
}

} // namespace vorlex::test
