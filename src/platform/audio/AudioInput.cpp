#include "platform/audio/AudioInput.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"
#include "foundation/MicrophoneSource.h"
#include "platform/audio/SoundServer.h"
#include "platform/audio/SoundServerError.h"

#include "foundation/LibPulse.h"

#include <QtCore/QByteArray>

#include <algorithm>

#include <cstring>

namespace vorlex {

AudioInput::~AudioInput() { stop(); }

std::optional<AudioFormat> AudioInput::inputFormat()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    pa_context* context = server.readyContext(lock);

    QByteArray defaultSource;
    server.await(lock, pulse().pa_context_get_server_info(
                           context,
                           [](pa_context*, const pa_server_info* info, void* data) {
                               if (info && info->default_source_name)
                                   *static_cast<QByteArray*>(data) = info->default_source_name;
                           },
                           &defaultSource));
    if (defaultSource.isEmpty())
        return std::nullopt;

    std::optional<AudioFormat> format;
    server.await(lock, pulse().pa_context_get_source_info_by_name(
                           context, defaultSource.constData(),
                           [](pa_context*, const pa_source_info* info, int last, void* data) {
                               if (last != 0 || !info || !isMicrophoneSource(*info)
                                   || !pulse().pa_sample_spec_valid(&info->sample_spec))
                                   return;
                               *static_cast<std::optional<AudioFormat>*>(data) =
                                   AudioFormat{double(info->sample_spec.rate), int(info->sample_spec.channels),
                                               QString::fromUtf8(info->name)};
                           },
                           &format));
    return format;
}

void AudioInput::start(const AudioFormat& format, BlockHandler onBlock, EndHandler onEnd, int channels,
                       MovedHandler onMoved)
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (m_stream)
        return;
    pa_context* context = server.readyContext(lock);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(format.sampleRate), uint8_t(std::clamp(channels, 0, 32))};
    if (!pulse().pa_sample_spec_valid(&spec))
        throw SoundServerError(QString::fromUtf8(pulse().pa_strerror(PA_ERR_INVALID)));
    m_stream = pulse().pa_stream_new(context, "Vorlex microphone", &spec, nullptr);
    if (!m_stream)
        throw SoundServerError(server.lastError(lock));
    m_onBlock = std::move(onBlock);
    m_onMoved = std::move(onMoved);
    m_channels = int(spec.channels);
    m_block.assign(size_t(blockFrames * m_channels), 0.0f);
    m_filledBytes = 0;
    pulse().pa_stream_set_state_callback(m_stream, &AudioInput::stateChanged, this);
    pulse().pa_stream_set_read_callback(m_stream, &AudioInput::readable, this);
    pulse().pa_stream_set_moved_callback(
        m_stream,
        [](pa_stream*, void* data) {
            auto* self = static_cast<AudioInput*>(data);
            if (self->m_onMoved)
                self->m_onMoved();
        },
        this);

    // Deliveries of about one block keep the latency near a block's length.
    pa_buffer_attr attributes = SoundServer::serverBuffer();
    attributes.fragsize = uint32_t(m_block.size() * sizeof(float));
    const QString error = server.streamError(
        lock, m_stream, pulse().pa_stream_connect_record(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY));
    if (!error.isEmpty()) {
        release();
        throw SoundServerError(error);
    }
    // Set only now, so a stream that never got going reports through the exception alone.
    m_onEnd = std::move(onEnd);
}

void AudioInput::finish()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (m_stream) {
        readable(m_stream, 0, this);
        if (m_filledBytes > 0 && m_onBlock)
            m_onBlock(std::span<const float>(m_block).first(m_filledBytes / sizeof(float)));
    }
    release();
}

void AudioInput::stop()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    release();
}

void AudioInput::release()
{
    if (!m_stream)
        return;
    pulse().pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_disconnect(m_stream);
    pulse().pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_onBlock = nullptr;
    m_onEnd = nullptr;
    m_onMoved = nullptr;
}

void AudioInput::stateChanged(pa_stream* stream, void* data)
{
    auto* self = static_cast<AudioInput*>(data);
    SoundServer::shared().wake();
    if (PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(stream)) || !self->m_onEnd)
        return;
    // Taken out first: the stream reports its end only once.
    EndHandler onEnd = std::move(self->m_onEnd);
    self->m_onEnd = nullptr;
    onEnd();
}

void AudioInput::readable(pa_stream* stream, size_t, void* data)
{
    auto* self = static_cast<AudioInput*>(data);
    while (pulse().pa_stream_readable_size(stream) > 0) {
        const void* bytes = nullptr;
        size_t count = 0;
        if (pulse().pa_stream_peek(stream, &bytes, &count) < 0 || count == 0)
            return;
        // A hole (no bytes) is audio the server lost; there is nothing to hand on for it.
        if (bytes) {
            try {
                self->take(static_cast<const char*>(bytes), count);
            } catch (...) {
                logError(QStringLiteral("Mikrofon sesi işlenemedi: ") + errorDescription(std::current_exception()));
            }
        }
        pulse().pa_stream_drop(stream);
    }
}

void AudioInput::take(const char* bytes, size_t count)
{
    const size_t blockBytes = m_block.size() * sizeof(float);
    char* block = reinterpret_cast<char*>(m_block.data());
    while (count > 0) {
        const size_t step = std::min(blockBytes - m_filledBytes, count);
        std::memcpy(block + m_filledBytes, bytes, step);
        m_filledBytes += step;
        bytes += step;
        count -= step;
        if (m_filledBytes == blockBytes) {
            m_filledBytes = 0;
            if (m_onBlock)
                m_onBlock(std::span<const float>(m_block));
        }
    }
}

} // namespace vorlex
