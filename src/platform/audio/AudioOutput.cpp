#include "platform/audio/AudioOutput.h"

#include "platform/audio/SoundServer.h"
#include "platform/audio/SoundServerError.h"

#include "foundation/LibPulse.h"

#include <algorithm>
#include <cmath>

namespace vorlex {
namespace {

constexpr double kBufferSeconds = 0.15;

pa_sample_spec specFor(double sampleRate)
{
    return pa_sample_spec{PA_SAMPLE_S16LE, uint32_t(sampleRate), 1};
}

} // namespace

AudioOutput::~AudioOutput() { stop(); }

bool AudioOutput::validRate(double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > PA_RATE_MAX)
        return false;
    // Without the library the start tells why nothing plays.
    const LibPulse* api = LibPulse::load();
    const pa_sample_spec spec = specFor(sampleRate);
    return !api || api->pa_sample_spec_valid(&spec) != 0;
}

void AudioOutput::start(double sampleRate, Handler onDrained, Handler onEnded)
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    release();
    if (!validRate(sampleRate))
        throw SoundServerError(QString::fromUtf8(pulse().pa_strerror(PA_ERR_INVALID)));
    pa_context* context = server.readyContext(lock);
    const pa_sample_spec spec = specFor(sampleRate);
    m_stream = pulse().pa_stream_new(context, "Vorlex speech", &spec, nullptr);
    if (!m_stream)
        throw SoundServerError(server.lastError(lock));
    pulse().pa_stream_set_state_callback(m_stream, &AudioOutput::stateChanged, this);
    pulse().pa_stream_set_write_callback(m_stream, &AudioOutput::writable, this);

    pa_buffer_attr attributes = SoundServer::serverBuffer();
    attributes.tlength = uint32_t(pulse().pa_usec_to_bytes(pa_usec_t(kBufferSeconds * PA_USEC_PER_SEC), &spec));
    const QString error = server.streamError(lock, m_stream,
                               pulse().pa_stream_connect_playback(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY,
                                                          nullptr, nullptr));
    if (!error.isEmpty()) {
        release();
        throw SoundServerError(error);
    }
    m_onDrained = std::move(onDrained);
    m_onEnded = std::move(onEnded);
    m_spec = spec;
}

void AudioOutput::write(const QByteArray& pcm)
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (!m_stream || pcm.isEmpty())
        return;
    // Kept as it came, shared rather than copied: a long reply arrives far faster than it plays.
    m_queue.push_back(pcm);
    m_written += uint64_t(pcm.size());
    m_triggerDue = true;
    writeQueued();
}

void AudioOutput::mark(Handler onPlayed)
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (!m_stream)
        return;
    m_marks.push_back(Mark{m_written, std::move(onPlayed)});
    writeQueued();
    checkMarks();
}

void AudioOutput::drain()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (!m_stream)
        return;
    m_drainAsked = true;
    writeQueued();
}

void AudioOutput::stop()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    release();
}

// Under the lock: hands the server as much of the queue as it has room for, and sends the
// drain once the queue is empty.
void AudioOutput::writeQueued()
{
    size_t room = pulse().pa_stream_writable_size(m_stream);
    while (room != size_t(-1) && room > 0 && !m_queue.empty()) {
        const QByteArray& front = m_queue.front();
        const size_t count = std::min(room, size_t(front.size() - m_queueStart));
        if (pulse().pa_stream_write(m_stream, front.constData() + m_queueStart, count, nullptr, 0, PA_SEEK_RELATIVE) != 0)
            break;
        room -= count;
        m_queueStart += qsizetype(count);
        if (m_queueStart == front.size()) {
            m_queue.pop_front();
            m_queueStart = 0;
        }
    }
    if (m_queue.empty() && m_triggerDue && !m_marks.empty()) {
        // Without a drain the server holds a tail shorter than its prebuffer back for good.
        m_triggerDue = false;
        if (pa_operation* op = pulse().pa_stream_trigger(m_stream, nullptr, nullptr))
            pulse().pa_operation_unref(op);
    }
    if (!m_drainAsked || m_drainSent || !m_queue.empty())
        return;
    m_drainSent = true;
    pa_operation* op = pulse().pa_stream_drain(
        m_stream,
        [](pa_stream*, int success, void* data) {
            auto* self = static_cast<AudioOutput*>(data);
            if (success && self->m_onDrained)
                self->m_onDrained();
        },
        this);
    if (op)
        pulse().pa_operation_unref(op);
}

// Under the lock: runs the marks whose audio has played, and asks again when the next one is due.
void AudioOutput::checkMarks()
{
    if (!m_stream || m_marks.empty())
        return;
    const pa_timing_info* timing = pulse().pa_stream_get_timing_info(m_stream);
    pa_usec_t time = 0;
    if (!timing || pulse().pa_stream_get_time(m_stream, &time) != 0) {
        if (pa_operation* op = pulse().pa_stream_update_timing_info(m_stream, &AudioOutput::timingUpdated, this))
            pulse().pa_operation_unref(op);
        return;
    }
    const uint64_t played = pulse().pa_usec_to_bytes(time, &m_spec);
    // A stream that ran dry has played all it read; its time lags behind by the sink's latency.
    const uint64_t read = timing->read_index > 0 ? uint64_t(timing->read_index) : 0;
    const uint64_t done = timing->playing ? played : std::max(played, read);
    while (!m_marks.empty() && m_marks.front().position <= done) {
        Handler onPlayed = std::move(m_marks.front().onPlayed);
        m_marks.pop_front();
        onPlayed();
        if (!m_stream)
            return;
    }
    if (m_marks.empty())
        return;
    const pa_usec_t left = pulse().pa_bytes_to_usec(m_marks.front().position - std::min(done, m_marks.front().position), &m_spec);
    scheduleCheck(std::max<pa_usec_t>(left, 5 * PA_USEC_PER_MSEC));
}

void AudioOutput::scheduleCheck(pa_usec_t after)
{
    pa_mainloop_api* api = SoundServer::shared().loopAPI();
    timeval when;
    pulse().pa_gettimeofday(&when);
    pulse().pa_timeval_add(&when, after);
    if (m_markTimer) {
        api->time_restart(m_markTimer, &when);
        return;
    }
    m_markTimer = api->time_new(
        api, &when,
        [](pa_mainloop_api* loop, pa_time_event* timer, const timeval*, void* data) {
            auto* self = static_cast<AudioOutput*>(data);
            loop->time_free(timer);
            self->m_markTimer = nullptr;
            if (!self->m_stream)
                return;
            if (pa_operation* op = pulse().pa_stream_update_timing_info(self->m_stream, &AudioOutput::timingUpdated, self))
                pulse().pa_operation_unref(op);
        },
        this);
}

void AudioOutput::timingUpdated(pa_stream*, int, void* data) { static_cast<AudioOutput*>(data)->checkMarks(); }

void AudioOutput::release()
{
    if (m_markTimer) {
        SoundServer::shared().loopAPI()->time_free(m_markTimer);
        m_markTimer = nullptr;
    }
    m_marks.clear();
    m_written = 0;
    m_triggerDue = false;
    if (!m_stream)
        return;
    pulse().pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (pa_operation* op = pulse().pa_stream_flush(m_stream, nullptr, nullptr))
        pulse().pa_operation_unref(op);
    pulse().pa_stream_disconnect(m_stream);
    pulse().pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_onDrained = nullptr;
    m_onEnded = nullptr;
    m_queue.clear();
    m_queueStart = 0;
    m_drainAsked = false;
    m_drainSent = false;
}

void AudioOutput::stateChanged(pa_stream* stream, void* data)
{
    auto* self = static_cast<AudioOutput*>(data);
    SoundServer::shared().wake();
    if (PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(stream)) || !self->m_onEnded)
        return;
    Handler onEnded = std::move(self->m_onEnded);
    self->m_onEnded = nullptr;
    onEnded();
}

void AudioOutput::writable(pa_stream*, size_t, void* data) { static_cast<AudioOutput*>(data)->writeQueued(); }

} // namespace vorlex
