#include "platform/audio/SoundServer.h"

#include "platform/audio/SoundServerError.h"

#include "foundation/LibPulse.h"

namespace vorlex {

SoundServer& SoundServer::shared()
{
    static SoundServer server;
    return server;
}

SoundServer::SoundServer()
{
    // Without the library there is no loop: every request then finds no server.
    if (!LibPulse::load())
        return;
    m_loop = pulse().pa_threaded_mainloop_new();
    pulse().pa_threaded_mainloop_set_name(m_loop, "vorlex-audio");
    pulse().pa_threaded_mainloop_start(m_loop);
}

SoundServer::~SoundServer()
{
    if (!m_loop)
        return;
    {
        Lock lock(*this);
        dropContext();
    }
    pulse().pa_threaded_mainloop_stop(m_loop);
    pulse().pa_threaded_mainloop_free(m_loop);
}

SoundServer::Lock::Lock(SoundServer& server) : m_server(server)
{
    if (m_server.m_loop)
        pulse().pa_threaded_mainloop_lock(m_server.m_loop);
}

SoundServer::Lock::~Lock()
{
    if (m_server.m_loop)
        pulse().pa_threaded_mainloop_unlock(m_server.m_loop);
}

void SoundServer::contextChanged(pa_context*, void* data) { static_cast<SoundServer*>(data)->wake(); }

void SoundServer::wake() { pulse().pa_threaded_mainloop_signal(m_loop, 0); }

pa_mainloop_api* SoundServer::loopAPI() const { return pulse().pa_threaded_mainloop_get_api(m_loop); }

void SoundServer::dropContext()
{
    if (!m_context)
        return;
    pulse().pa_context_set_state_callback(m_context, nullptr, nullptr);
    pulse().pa_context_disconnect(m_context);
    pulse().pa_context_unref(m_context);
    m_context = nullptr;
}

pa_context* SoundServer::context(const Lock& lock, QString* error)
{
    if (!m_loop) {
        *error = QStringLiteral("libpulse did not open (Debian package libpulse0)");
        return nullptr;
    }
    if (m_context && !PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(m_context)))
        dropContext();
    if (!m_context) {
        m_context = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(m_loop), "Vorlex");
        pulse().pa_context_set_state_callback(m_context, &SoundServer::contextChanged, this);
        if (pulse().pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *error = lastError(lock);
            dropContext();
            return nullptr;
        }
    }
    const bool settled = waitUntil(lock, [this] {
        const pa_context_state_t state = pulse().pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pulse().pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return m_context;
    *error = settled ? lastError(lock) : QString::fromUtf8(pulse().pa_strerror(PA_ERR_TIMEOUT));
    dropContext();
    return nullptr;
}

pa_context* SoundServer::readyContext(const Lock& lock)
{
    QString error;
    pa_context* ready = context(lock, &error);
    if (!ready)
        throw SoundServerError(error, true);
    return ready;
}

bool SoundServer::waitUntil(const Lock&, const std::function<bool()>& done)
{
    if (done())
        return true;
    struct Deadline {
        SoundServer* server;
        bool passed = false;
    } deadline{this};
    timeval when;
    pulse().pa_gettimeofday(&when);
    pulse().pa_timeval_add(&when, pa_usec_t(std::chrono::microseconds(timeout).count()));
    pa_mainloop_api* api = pulse().pa_threaded_mainloop_get_api(m_loop);
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* deadline = static_cast<Deadline*>(data);
            deadline->passed = true;
            deadline->server->wake();
        },
        &deadline);
    while (!done() && !deadline.passed)
        pulse().pa_threaded_mainloop_wait(m_loop);
    api->time_free(timer);
    return done();
}

bool SoundServer::await(const Lock& lock, pa_operation* op)
{
    if (!op)
        return false;
    pulse().pa_operation_set_state_callback(
        op, [](pa_operation*, void* data) { static_cast<SoundServer*>(data)->wake(); }, this);
    const bool done = waitUntil(lock, [op] { return pulse().pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    pulse().pa_operation_set_state_callback(op, nullptr, nullptr);
    if (!done)
        pulse().pa_operation_cancel(op);
    pulse().pa_operation_unref(op);
    return done;
}

QString SoundServer::streamError(const Lock& lock, pa_stream* stream, int connectResult)
{
    if (connectResult < 0)
        return lastError(lock);
    const bool settled = waitUntil(lock, [stream] { return pulse().pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    if (pulse().pa_stream_get_state(stream) == PA_STREAM_READY)
        return {};
    return settled ? lastError(lock) : QString::fromUtf8(pulse().pa_strerror(PA_ERR_TIMEOUT));
}

pa_buffer_attr SoundServer::serverBuffer()
{
    constexpr auto unset = uint32_t(-1);
    return pa_buffer_attr{unset, unset, unset, unset, unset};
}

QString SoundServer::lastError(const Lock&) const
{
    return QString::fromUtf8(pulse().pa_strerror(m_context ? pulse().pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED));
}

} // namespace vorlex
