/*
 * Records a PulseAudio source through a threaded main loop and keeps running totals instead of the
 * samples. The constructor connects the context and then the stream, blocking until each is ready
 * or has failed. From then on the loop's thread calls readable, which adds to the energy and frame
 * count under m_lock, while a test's thread reads them through the accessors.
 */
#include "support/SourceRecorder.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/timeval.h>

namespace vorlex::test {
namespace {

void wake(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

} // namespace

SourceRecorder::SourceRecorder(const QString& source, int sampleRate)
{
    m_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(m_loop);
    // The loop's thread already runs, so calls on the context and stream are made under its lock.
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "vorlex-test-recorder");
    pa_context_set_state_callback(
        m_context, [](pa_context*, void* loop) { wake(static_cast<pa_threaded_mainloop*>(loop)); }, m_loop);
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0) {
        // The wait gives up the loop's lock while it sleeps, so the state callback can run and
        // signal. The state is read again after each wake. If connecting fails at once, state
        // stays unconnected and the failure branch below runs.
        while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
            pa_threaded_mainloop_wait(m_loop);
    }
    if (state == PA_CONTEXT_READY) {
        // With one channel a frame is a single float, which lets readable turn bytes into frames
        // by dividing by sizeof(float).
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), 1};
        m_stream = pa_stream_new(m_context, "vorlex-test-recorder", &spec, nullptr);
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* loop) { wake(static_cast<pa_threaded_mainloop*>(loop)); }, m_loop);
        pa_stream_set_read_callback(m_stream, &SourceRecorder::readable, this);
        const QByteArray name = source.toUtf8();
        pa_stream_state_t streamState = PA_STREAM_UNCONNECTED;
        // Small pieces, so what was played arrives soon after.
        pa_buffer_attr attributes;
        attributes.maxlength = uint32_t(-1);
        attributes.tlength = uint32_t(-1);
        attributes.prebuf = uint32_t(-1);
        attributes.minreq = uint32_t(-1);
        // A fragment is 20 ms of sound: at 48000 Hz, 960 frames or 3840 bytes.
        attributes.fragsize = uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
        if (pa_stream_connect_record(m_stream, name.constData(), &attributes, PA_STREAM_ADJUST_LATENCY) == 0) {
            while ((streamState = pa_stream_get_state(m_stream)) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(m_loop);
        }
        if (streamState != PA_STREAM_READY)
            m_failure = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
    } else {
        m_failure = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
    }
    pa_threaded_mainloop_unlock(m_loop);
}

SourceRecorder::~SourceRecorder()
{
    // Callbacks are cleared under the loop's lock, so none can reach this object while it goes
    // away. The lock must be released before the stop, which joins the loop's thread and would
    // otherwise deadlock. m_stream is null when the context never became ready.
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

double SourceRecorder::energy() const
{
    std::lock_guard lock(m_lock);
    return m_energy;
}

size_t SourceRecorder::frames() const
{
    std::lock_guard lock(m_lock);
    return m_frames;
}

void SourceRecorder::readable(pa_stream* stream, size_t, void* data)
{
    auto* self = static_cast<SourceRecorder*>(data);
    const void* bytes = nullptr;
    size_t count = 0;
    // A zero count means the buffer is empty; null bytes with a count above zero mean a hole. Each
    // piece must be dropped before the next peek can move on.
    while (pa_stream_peek(stream, &bytes, &count) == 0 && count > 0) {
        if (bytes) {
            const auto* samples = static_cast<const float*>(bytes);
            double sum = 0;
            for (size_t i = 0; i < count / sizeof(float); ++i)
                sum += double(samples[i]) * samples[i];
            // Held only to the end of this block, since the same non-recursive mutex is locked
            // again below.
            std::lock_guard lock(self->m_lock);
            self->m_energy += sum;
        }
        // A hole counts too: it is time the source went through.
        std::lock_guard lock(self->m_lock);
        self->m_frames += count / sizeof(float);
        pa_stream_drop(stream);
    }
}

} // namespace vorlex::test
