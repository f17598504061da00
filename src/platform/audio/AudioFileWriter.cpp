#include "platform/audio/AudioFileWriter.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "platform/audio/Ffmpeg.h"

#include <QtCore/QFile>

#include <vector>

namespace vorlex {

struct AudioFileWriter::Codec {
    const Ffmpeg& av = Ffmpeg::require();
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<std::vector<float>> planes;
    bool headerWritten = false;

    ~Codec()
    {
        av.av_packet_free(&packet);
        av.av_frame_free(&frame);
        if (fifo)
            av.av_audio_fifo_free(fifo);
        av.avcodec_free_context(&encoder);
        if (format) {
            if (format->pb)
                av.avio_closep(&format->pb);
            av.avformat_free_context(format);
        }
    }
};

AudioFileWriter::AudioFileWriter(const Settings& settings) : m_settings(settings), m_codec(std::make_unique<Codec>())
{
    if (settings.sampleRate <= 0 || settings.channels <= 0 || settings.channels > 8)
        throw AppError(QStringLiteral("unusable audio format: %1 Hz, %2 channels")
                           .arg(settings.sampleRate)
                           .arg(settings.channels));
    Codec& c = *m_codec;
    const Ffmpeg& av = c.av;
    const QByteArray path = QFile::encodeName(settings.path);
    QFile::remove(settings.path);
    // "ipod" is the m4a flavour of the MP4 muxer.
    checkFfmpeg(av.avformat_alloc_output_context2(&c.format, nullptr, "ipod", path.constData()), "m4a");
    // FFmpeg's own AAC encoder: AAC-LC, planar float.
    const AVCodec* aac = av.avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        throw AppError(QStringLiteral("no AAC encoder"));
    c.encoder = av.avcodec_alloc_context3(aac);
    if (!c.encoder)
        throw AppError(ffmpegText(AVERROR(ENOMEM)));
    c.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.encoder->sample_rate = settings.sampleRate;
    av.av_channel_layout_default(&c.encoder->ch_layout, settings.channels);
    c.encoder->bit_rate = settings.bitRate;
    c.encoder->time_base = AVRational{1, settings.sampleRate};
    c.encoder->profile = FF_PROFILE_AAC_LOW;
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER)
        c.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    checkFfmpeg(av.avcodec_open2(c.encoder, aac, nullptr), "AAC");

    c.stream = av.avformat_new_stream(c.format, nullptr);
    if (!c.stream)
        throw AppError(ffmpegText(AVERROR(ENOMEM)));
    c.stream->time_base = AVRational{1, settings.sampleRate};
    checkFfmpeg(av.avcodec_parameters_from_context(c.stream->codecpar, c.encoder), "m4a");
    checkFfmpeg(av.avio_open(&c.format->pb, path.constData(), AVIO_FLAG_WRITE), "m4a");

    // An empty movie header up front and fragments cut by hand: every fragment carries its own
    // sample table, so the file reads back to its last whole fragment however the process ends.
    AVDictionary* options = nullptr;
    av.av_dict_set(&options, "movflags", "empty_moov+delay_moov+default_base_moof+frag_custom", 0);
    const int header = av.avformat_write_header(c.format, &options);
    av.av_dict_free(&options);
    checkFfmpeg(header, "m4a");
    c.headerWritten = true;

    c.fifo = av.av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, c.encoder->frame_size * 4);
    c.frame = av.av_frame_alloc();
    c.packet = av.av_packet_alloc();
    if (!c.fifo || !c.frame || !c.packet)
        throw AppError(ffmpegText(AVERROR(ENOMEM)));
    c.planes.resize(size_t(settings.channels));
    m_nextFragmentAt = int64_t(settings.sampleRate) * fragmentSeconds;
}

AudioFileWriter::~AudioFileWriter()
{
    if (m_finished)
        return;
    try {
        finish();
    } catch (...) {
        logError(QStringLiteral("Ses dosyası kapatılamadı: ") + errorDescription(std::current_exception()));
    }
}

void AudioFileWriter::write(std::span<const float> interleaved)
{
    if (m_finished)
        throw AppError(QStringLiteral("the audio file is already closed"));
    Codec& c = *m_codec;
    const Ffmpeg& av = c.av;
    const size_t channels = size_t(m_settings.channels);
    const size_t frames = interleaved.size() / channels;
    if (frames == 0)
        return;
    std::vector<void*> pointers(channels);
    for (size_t channel = 0; channel < channels; ++channel) {
        std::vector<float>& plane = c.planes[channel];
        plane.resize(frames);
        for (size_t i = 0; i < frames; ++i)
            plane[i] = interleaved[i * channels + channel];
        pointers[channel] = plane.data();
    }
    if (av.av_audio_fifo_write(c.fifo, pointers.data(), int(frames)) < int(frames))
        throw AppError(ffmpegText(AVERROR(ENOMEM)));
    m_framesWritten += int64_t(frames);
    encode(false);
}

void AudioFileWriter::encode(bool last)
{
    Codec& c = *m_codec;
    const Ffmpeg& av = c.av;
    const int frameSize = c.encoder->frame_size;
    while (av.av_audio_fifo_size(c.fifo) >= frameSize || (last && av.av_audio_fifo_size(c.fifo) > 0)) {
        const int count = std::min(frameSize, av.av_audio_fifo_size(c.fifo));
        av.av_frame_unref(c.frame);
        c.frame->nb_samples = count;
        c.frame->format = AV_SAMPLE_FMT_FLTP;
        c.frame->sample_rate = m_settings.sampleRate;
        checkFfmpeg(av.av_channel_layout_copy(&c.frame->ch_layout, &c.encoder->ch_layout), "AAC");
        checkFfmpeg(av.av_frame_get_buffer(c.frame, 0), "AAC");
        if (av.av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(c.frame->data), count) < count)
            throw AppError(QStringLiteral("AAC: short read"));
        c.frame->pts = m_framesEncoded;
        m_framesEncoded += count;
        checkFfmpeg(av.avcodec_send_frame(c.encoder, c.frame), "AAC");
        drainPackets();
    }
}

void AudioFileWriter::drainPackets()
{
    Codec& c = *m_codec;
    const Ffmpeg& av = c.av;
    for (;;) {
        const int received = av.avcodec_receive_packet(c.encoder, c.packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        checkFfmpeg(received, "AAC");
        av.av_packet_rescale_ts(c.packet, c.encoder->time_base, c.stream->time_base);
        c.packet->stream_index = c.stream->index;
        const int64_t end = c.packet->pts + c.packet->duration;
        const int written = av.av_write_frame(c.format, c.packet);
        av.av_packet_unref(c.packet);
        checkFfmpeg(written, "m4a");
        if (end >= m_nextFragmentAt) {
            cutFragment();
            m_nextFragmentAt += int64_t(m_settings.sampleRate) * fragmentSeconds;
        }
    }
}

void AudioFileWriter::cutFragment()
{
    Codec& c = *m_codec;
    const Ffmpeg& av = c.av;
    // A null packet makes the muxer write the fragment gathered so far.
    checkFfmpeg(av.av_write_frame(c.format, nullptr), "m4a");
    av.avio_flush(c.format->pb);
    checkFfmpeg(c.format->pb->error, "m4a");
    if (onFragment)
        onFragment(double(m_framesEncoded) / m_settings.sampleRate);
}

void AudioFileWriter::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Codec& c = *m_codec;
    const Ffmpeg& av = c.av;
    encode(true);
    checkFfmpeg(av.avcodec_send_frame(c.encoder, nullptr), "AAC");
    drainPackets();
    checkFfmpeg(av.av_write_trailer(c.format), "m4a");
    checkFfmpeg(av.avio_closep(&c.format->pb), "m4a");
    if (onFragment)
        onFragment(double(m_framesEncoded) / m_settings.sampleRate);
}

} // namespace vorlex
