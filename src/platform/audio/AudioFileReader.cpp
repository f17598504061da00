#include "platform/audio/AudioFileReader.h"

#include "foundation/AppError.h"
#include "platform/audio/Ffmpeg.h"
#include "platform/audio/Resampler.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlex {

namespace {

// One sample as float in [-1, 1], whatever the decoder's own format (AAC gives float, WAV 16-bit).
float sampleAt(AVSampleFormat packed, const uint8_t* data, int64_t index)
{
    switch (packed) {
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(data)[index];
    case AV_SAMPLE_FMT_DBL:
        return float(reinterpret_cast<const double*>(data)[index]);
    case AV_SAMPLE_FMT_S16:
        return float(reinterpret_cast<const int16_t*>(data)[index]) / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return float(double(reinterpret_cast<const int32_t*>(data)[index]) / 2147483648.0);
    case AV_SAMPLE_FMT_U8:
        return (float(data[index]) - 128.0f) / 128.0f;
    default:
        return 0;
    }
}

// AAC needs the frame before a point to decode it whole; a little more covers the demuxer
// landing on a packet boundary.
constexpr double preRollSeconds = 0.25;

} // namespace

struct AudioFileReader::Decoder {
    const Ffmpeg& av = Ffmpeg::require();
    QByteArray path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool ended = false;
    bool flushed = false;
    // Decoded frames not yet handed out, from frame index pendingStart on.
    std::vector<std::vector<float>> pending;
    int64_t pendingStart = 0;
    // Where the next decoded frame goes when it has no time stamp of its own.
    int64_t nextFrame = 0;
    // What read last handed out.
    std::vector<std::vector<float>> block;
    std::vector<std::span<const float>> spans;

    ~Decoder()
    {
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&codec);
        av.avformat_close_input(&format);
    }
};

AudioFileReader::AudioFileReader(const QString& path) : m_decoder(std::make_unique<Decoder>())
{
    Decoder& d = *m_decoder;
    const Ffmpeg& av = d.av;
    d.path = QFile::encodeName(path);
    checkFfmpeg(av.avformat_open_input(&d.format, d.path.constData(), nullptr, nullptr), "open");
    checkFfmpeg(av.avformat_find_stream_info(d.format, nullptr), "stream info");
    d.stream = av.av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    checkFfmpeg(d.stream, "audio stream");
    const AVCodec* codec = av.avcodec_find_decoder(d.format->streams[d.stream]->codecpar->codec_id);
    if (!codec)
        throw AppError(QStringLiteral("no decoder for the audio stream"));
    d.codec = av.avcodec_alloc_context3(codec);
    d.packet = av.av_packet_alloc();
    d.frame = av.av_frame_alloc();
    if (!d.codec || !d.packet || !d.frame)
        throw AppError(ffmpegText(AVERROR(ENOMEM)));
    checkFfmpeg(av.avcodec_parameters_to_context(d.codec, d.format->streams[d.stream]->codecpar), "decoder");
    // Planar float whatever the codec's own format, so every file reads the same way.
    d.codec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
    checkFfmpeg(av.avcodec_open2(d.codec, codec, nullptr), "decoder");
    switch (av.av_get_packed_sample_fmt(d.codec->sample_fmt)) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_U8:
        break;
    default:
        throw AppError(QStringLiteral("unsupported audio sample format"));
    }
    if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0)
        throw AppError(QStringLiteral("unusable audio format"));
    d.pending.resize(size_t(d.codec->ch_layout.nb_channels));
    d.block.resize(d.pending.size());
}

AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::sampleRate() const { return m_decoder->codec->sample_rate; }

int AudioFileReader::channels() const { return m_decoder->codec->ch_layout.nb_channels; }

bool AudioFileReader::decodeMore()
{
    Decoder& d = *m_decoder;
    const Ffmpeg& av = d.av;
    while (true) {
        const int received = av.avcodec_receive_frame(d.codec, d.frame);
        if (received == 0) {
            const int rate = d.codec->sample_rate;
            int64_t at = d.nextFrame;
            if (d.frame->pts != AV_NOPTS_VALUE)
                at = av.av_rescale_q(d.frame->pts, d.format->streams[d.stream]->time_base, AVRational{1, rate});
            const int64_t frames = d.frame->nb_samples;
            d.nextFrame = at + frames;
            if (d.pending.front().empty())
                d.pendingStart = at;
            // A frame that does not follow on (after a seek) starts the pending frames anew.
            if (at != d.pendingStart + int64_t(d.pending.front().size())) {
                for (auto& channel : d.pending)
                    channel.clear();
                d.pendingStart = at;
            }
            const int channels = int(d.pending.size());
            const auto format = AVSampleFormat(d.frame->format);
            const bool planar = av.av_sample_fmt_is_planar(format);
            const AVSampleFormat packed = av.av_get_packed_sample_fmt(format);
            for (int c = 0; c < channels; ++c) {
                auto& out = d.pending[size_t(c)];
                const uint8_t* data = d.frame->extended_data[planar ? c : 0];
                const int64_t first = planar ? 0 : c;
                const int64_t step = planar ? 1 : channels;
                out.reserve(out.size() + size_t(frames));
                for (int64_t i = 0; i < frames; ++i)
                    out.push_back(sampleAt(packed, data, first + i * step));
            }
            av.av_frame_unref(d.frame);
            // The encoder's priming lies before time 0.
            if (d.pendingStart < 0)
                dropPending(-d.pendingStart);
            if (!d.pending.front().empty())
                return true;
            continue;
        }
        if (received == AVERROR_EOF || d.flushed) {
            d.ended = true;
            return false;
        }
        if (received != AVERROR(EAGAIN))
            checkFfmpeg(received, "decode");

        const int code = d.ended ? AVERROR_EOF : av.av_read_frame(d.format, d.packet);
        if (code < 0) {
            // The end, or a last packet cut short by a killed recording: what came before stands.
            if (code != AVERROR_EOF && code != AVERROR_INVALIDDATA)
                checkFfmpeg(code, "read");
            av.avcodec_send_packet(d.codec, nullptr);
            d.flushed = true;
            continue;
        }
        if (d.packet->stream_index == d.stream) {
            const int sent = av.avcodec_send_packet(d.codec, d.packet);
            // A damaged packet loses its own 21 ms, not the file.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                checkFfmpeg(sent, "decode");
        }
        av.av_packet_unref(d.packet);
    }
}

void AudioFileReader::dropPending(int64_t frames)
{
    Decoder& d = *m_decoder;
    const auto n = std::min<int64_t>(frames, int64_t(d.pending.front().size()));
    for (auto& channel : d.pending)
        channel.erase(channel.begin(), channel.begin() + n);
    d.pendingStart += n;
}

std::span<const std::span<const float>> AudioFileReader::read(int64_t frames)
{
    Decoder& d = *m_decoder;
    while (int64_t(d.pending.front().size()) < frames && decodeMore()) {
    }
    const auto n = std::min<int64_t>(frames, int64_t(d.pending.front().size()));
    d.spans.clear();
    if (n <= 0)
        return {};
    for (size_t c = 0; c < d.pending.size(); ++c) {
        d.block[c].assign(d.pending[c].begin(), d.pending[c].begin() + n);
        d.spans.emplace_back(d.block[c]);
    }
    dropPending(n);
    return d.spans;
}

void AudioFileReader::seekBefore(int64_t frame)
{
    Decoder& d = *m_decoder;
    const Ffmpeg& av = d.av;
    const int rate = d.codec->sample_rate;
    const int64_t target = std::max<int64_t>(0, frame - int64_t(preRollSeconds * rate));
    const AVRational base = d.format->streams[d.stream]->time_base;
    // A file the demuxer cannot seek in (a fragmented one without its index) is read again from
    // its start.
    if (av.av_seek_frame(d.format, d.stream, av.av_rescale_q(target, AVRational{1, rate}, base), AVSEEK_FLAG_BACKWARD) < 0) {
        av.avformat_close_input(&d.format);
        checkFfmpeg(av.avformat_open_input(&d.format, d.path.constData(), nullptr, nullptr), "open");
        checkFfmpeg(av.avformat_find_stream_info(d.format, nullptr), "stream info");
    }
    av.avcodec_flush_buffers(d.codec);
    for (auto& channel : d.pending)
        channel.clear();
    d.pendingStart = 0;
    d.nextFrame = 0;
    d.ended = false;
    d.flushed = false;
}

double AudioFileReader::duration()
{
    Decoder& d = *m_decoder;
    const Ffmpeg& av = d.av;
    const AVRational base = d.format->streams[d.stream]->time_base;
    int64_t total = 0;
    // As in reading, a torn last packet ends the file.
    while (av.av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == d.stream && d.packet->duration > 0)
            total += d.packet->duration;
        av.av_packet_unref(d.packet);
    }
    seekBefore(0);
    return base.den > 0 ? double(total) * av_q2d(base) : 0;
}

std::vector<float> AudioFileReader::loadRange(double start, double end, double outputRate)
{
    Decoder& d = *m_decoder;
    const int rate = d.codec->sample_rate;
    const int64_t first = std::max<int64_t>(0, llround(start * rate));
    // An infinite end reads to the end of the file.
    const int64_t last = std::isfinite(end) ? std::max<int64_t>(first, llround(end * rate)) : std::numeric_limits<int64_t>::max();
    seekBefore(first);

    std::vector<float> mono;
    mono.reserve(size_t(std::min<int64_t>(last - first, int64_t(rate) * 60)));
    int64_t at = first;
    bool restarted = false;
    while (at < last && decodeMore()) {
        // The demuxer may land after the target on a file without an index: start over.
        if (d.pendingStart > at && !restarted) {
            restarted = true;
            seekBefore(0);
            continue;
        }
        if (d.pendingStart < at)
            dropPending(at - d.pendingStart);
        const auto n = std::min<int64_t>(last - at, int64_t(d.pending.front().size()));
        for (int64_t i = 0; i < n; ++i) {
            float sum = 0;
            for (const auto& channel : d.pending)
                sum += channel[size_t(i)];
            mono.push_back(sum);
        }
        dropPending(n);
        at += n;
    }

    if (outputRate == rate || mono.empty())
        return mono;
    const std::unique_ptr<Resampler> resampler = Resampler::create(rate, outputRate, Resampler::Output::float32);
    if (!resampler)
        throw AppError(QStringLiteral("no conversion from %1 Hz to %2 Hz").arg(rate).arg(outputRate));
    std::vector<float> out(size_t(double(mono.size()) * outputRate / rate) + 4096);
    const std::optional<size_t> produced = resampler->process(mono, out);
    if (!produced)
        throw AppError(QStringLiteral("rate conversion failed"));
    const std::optional<size_t> drained = resampler->drain(std::span<float>(out).subspan(*produced));
    if (!drained)
        throw AppError(QStringLiteral("rate conversion failed"));
    out.resize(*produced + *drained);
    return out;
}

} // namespace vorlex
