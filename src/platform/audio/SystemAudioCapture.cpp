#include "platform/audio/SystemAudioCapture.h"

#include "foundation/Log.h"
#include "platform/audio/SoundServer.h"
#include "platform/audio/SoundServerError.h"

#include "foundation/LibPulse.h"

#include <QtCore/QFile>

#include <csignal>
#include <cerrno>
#include <list>
#include <memory>
#include <unistd.h>

namespace vorlex {

namespace {

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parentOf(pid_t process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    // The command name in parentheses may hold spaces and parentheses itself.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields[1].toInt()) : 0;
}

bool running(pid_t process) { return process > 0 && (::kill(process, 0) == 0 || errno == EPERM); }

} // namespace

// One record stream on one sink-input's monitor (or, where the server refuses that, on its
// sink's monitor as a whole).
struct SystemAudioCapture::Tap {
    SystemAudioCapture* owner = nullptr;
    uint32_t key = 0;
    pa_stream* stream = nullptr;
    bool ended = false;
};

namespace {

// A lookup under way; cancelled at stop, so its callback never meets a capture that is gone.
struct SystemAudioRequest {
    SystemAudioCapture* owner = nullptr;
    pa_operation* operation = nullptr;
    uint32_t sinkInput = 0;
};

// The lookups under way of every capture; touched only under the loop's lock.
std::list<std::unique_ptr<SystemAudioRequest>>& requests()
{
    static std::list<std::unique_ptr<SystemAudioRequest>> list;
    return list;
}

void finishRequest(SystemAudioRequest* request)
{
    auto& list = requests();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == request) {
            if (request->operation)
                pulse().pa_operation_unref(request->operation);
            list.erase(it);
            return;
        }
}

} // namespace

SystemAudioCapture::~SystemAudioCapture() { stop(); }

int SystemAudioCapture::sinkCount()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    pa_context* context = server.readyContext(lock);
    int count = 0;
    if (!server.await(lock, pulse().pa_context_get_sink_info_list(
                               context,
                               [](pa_context*, const pa_sink_info* info, int last, void* data) {
                                   if (last == 0 && info)
                                       ++*static_cast<int*>(data);
                               },
                               &count)))
        throw SoundServerError(server.lastError(lock));
    return count;
}

bool SystemAudioCapture::descendsFrom(pid_t process, const std::set<pid_t>& ancestors)
{
    for (int depth = 0; process > 1 && depth < 64; ++depth) {
        if (ancestors.count(process))
            return true;
        process = parentOf(process);
    }
    return false;
}

bool SystemAudioCapture::wanted(pid_t process) const
{
    if (m_ancestors.empty())
        return process != m_ownProcess;
    return descendsFrom(process, m_ancestors);
}

void SystemAudioCapture::start(const std::vector<pid_t>& pids, FramesHandler onFrames, EndHandler onEnd,
                               ErrorHandler onError)
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (m_running)
        return;
    pa_context* context = server.readyContext(lock);
    m_ownProcess = ::getpid();
    m_ancestors.clear();
    for (const pid_t pid : pids)
        if (running(pid))
            m_ancestors.insert(pid);
    if (m_ancestors.empty() && !pids.empty())
        logInfo(QStringLiteral("Toplantı uygulamasının süreci yok; bu program dışındaki bütün sesler kaydediliyor."));
    m_onFrames = std::move(onFrames);
    m_onEnd = std::move(onEnd);
    m_onError = std::move(onError);
    m_taken.clear();
    m_monitorStreamsRefused = false;
    // Kept by a reference of its own: the shared connection may replace a failed context.
    m_context = pulse().pa_context_ref(context);
    m_running = true;
    pulse().pa_context_set_subscribe_callback(context, &SystemAudioCapture::subscribed, this);
    if (pa_operation* op = pulse().pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pulse().pa_operation_unref(op);

    auto& list = requests();
    list.push_back(std::make_unique<SystemAudioRequest>(SystemAudioRequest{this, nullptr, PA_INVALID_INDEX}));
    SystemAudioRequest* request = list.back().get();
    request->operation = pulse().pa_context_get_sink_input_info_list(
        context,
        [](pa_context* c, const pa_sink_input_info* info, int last, void* data) {
            auto* request = static_cast<SystemAudioRequest*>(data);
            if (last == 0 && info)
                request->owner->consider(c, info->index);
            else
                finishRequest(request);
        },
        request);
    if (!request->operation)
        finishRequest(request);
}

void SystemAudioCapture::subscribed(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data)
{
    auto* self = static_cast<SystemAudioCapture*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT
        && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW && self->m_running)
        self->consider(context, index);
}

void SystemAudioCapture::consider(pa_context* context, uint32_t sinkInput)
{
    if (!m_running || m_taps.count(sinkInput))
        return;
    auto& list = requests();
    list.push_back(std::make_unique<SystemAudioRequest>(SystemAudioRequest{this, nullptr, sinkInput}));
    SystemAudioRequest* request = list.back().get();
    request->operation = pulse().pa_context_get_sink_input_info(
        context, sinkInput,
        [](pa_context* c, const pa_sink_input_info* info, int last, void* data) {
            auto* request = static_cast<SystemAudioRequest*>(data);
            if (last != 0 || !info) {
                finishRequest(request);
                return;
            }
            SystemAudioCapture* self = request->owner;
            const char* pid = pulse().pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            if (!pid || !self->wanted(pid_t(QByteArray(pid).toInt())))
                return;
            const uint32_t sinkInput = info->index;
            auto& list = requests();
            list.push_back(std::make_unique<SystemAudioRequest>(SystemAudioRequest{self, nullptr, sinkInput}));
            SystemAudioRequest* sinkRequest = list.back().get();
            sinkRequest->operation = pulse().pa_context_get_sink_info_by_index(
                c, info->sink,
                [](pa_context* c, const pa_sink_info* sink, int last, void* data) {
                    auto* request = static_cast<SystemAudioRequest*>(data);
                    if (last == 0 && sink)
                        request->owner->connect(c, request->sinkInput, sink->index,
                                                QString::fromUtf8(sink->monitor_source_name));
                    else
                        finishRequest(request);
                },
                sinkRequest);
            if (!sinkRequest->operation)
                finishRequest(sinkRequest);
        },
        request);
    if (!request->operation)
        finishRequest(request);
}

void SystemAudioCapture::connect(pa_context* context, uint32_t sinkInput, uint32_t sink, const QString& monitorSource)
{
    if (!m_running || m_taps.count(sinkInput))
        return;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(sampleRate), uint8_t(channels)};
    pa_stream* stream = pulse().pa_stream_new(context, "Vorlex meeting audio", &spec, nullptr);
    if (!stream)
        return;
    uint32_t key = sinkInput;
    if (m_monitorStreamsRefused || pulse().pa_stream_set_monitor_stream(stream, sinkInput) < 0) {
        // Then the whole output, once per sink: the application's sound with whatever else
        // plays there.
        if (!m_monitorStreamsRefused)
            logError(QStringLiteral("Ses sunucusu tek akış izlemeyi desteklemiyor; çıkışın tamamı kaydediliyor."));
        m_monitorStreamsRefused = true;
        key = sink | 0x80000000u;
        if (m_taps.count(key)) {
            pulse().pa_stream_unref(stream);
            return;
        }
    }
    auto* tap = new Tap{this, key, stream, false};
    m_taps[key] = tap;
    m_taken.insert(sinkInput);
    pulse().pa_stream_set_read_callback(
        stream,
        [](pa_stream* s, size_t, void* data) {
            auto* tap = static_cast<Tap*>(data);
            while (pulse().pa_stream_readable_size(s) > 0) {
                const void* bytes = nullptr;
                size_t count = 0;
                if (pulse().pa_stream_peek(s, &bytes, &count) < 0 || count == 0)
                    return;
                if (bytes && tap->owner->m_onFrames)
                    tap->owner->m_onFrames(tap->key, std::span<const float>(static_cast<const float*>(bytes),
                                                                            count / sizeof(float)));
                pulse().pa_stream_drop(s);
            }
        },
        tap);
    pulse().pa_stream_set_state_callback(
        stream,
        [](pa_stream* s, void* data) {
            auto* tap = static_cast<Tap*>(data);
            const pa_stream_state_t state = pulse().pa_stream_get_state(s);
            if (PA_STREAM_IS_GOOD(state) || tap->ended)
                return;
            tap->ended = true;
            SystemAudioCapture* owner = tap->owner;
            const int code = pulse().pa_context_errno(pulse().pa_stream_get_context(s));
            // The sink-input went away (its player stopped): the stream ends with it.
            if (state == PA_STREAM_TERMINATED || code == PA_ERR_KILLED || code == PA_ERR_NOENTITY) {
                if (owner->m_onEnd)
                    owner->m_onEnd(tap->key);
            } else if (owner->m_onError) {
                owner->m_onError(QString::fromUtf8(pulse().pa_strerror(code)));
            }
        },
        tap);
    pa_buffer_attr attributes = SoundServer::serverBuffer();
    attributes.fragsize = uint32_t(sampleRate / 50 * channels * sizeof(float));
    const QByteArray source = monitorSource.toUtf8();
    if (pulse().pa_stream_connect_record(stream, source.constData(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        tap->ended = true;
        if (m_onError)
            m_onError(QString::fromUtf8(pulse().pa_strerror(pulse().pa_context_errno(context))));
    }
}

void SystemAudioCapture::release(Tap* tap)
{
    pulse().pa_stream_set_read_callback(tap->stream, nullptr, nullptr);
    pulse().pa_stream_set_state_callback(tap->stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(tap->stream)))
        pulse().pa_stream_disconnect(tap->stream);
    pulse().pa_stream_unref(tap->stream);
    delete tap;
}

void SystemAudioCapture::stop()
{
    SoundServer& server = SoundServer::shared();
    SoundServer::Lock lock(server);
    if (!m_running)
        return;
    m_running = false;
    auto& list = requests();
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->owner == this) {
            if ((*it)->operation) {
                pulse().pa_operation_cancel((*it)->operation);
                pulse().pa_operation_unref((*it)->operation);
            }
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [key, tap] : m_taps)
        release(tap);
    m_taps.clear();
    pulse().pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pulse().pa_context_unref(m_context);
    m_context = nullptr;
    m_onFrames = nullptr;
    m_onEnd = nullptr;
    m_onError = nullptr;
}

std::set<uint32_t> SystemAudioCapture::takenStreams() const
{
    SoundServer::Lock lock(SoundServer::shared());
    return m_taken;
}

} // namespace vorlex
