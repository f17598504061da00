#pragma once

#include <QtCore/QString>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <functional>

namespace vorlex {

// The process's one connection to the sound server (PulseAudio, or PipeWire through
// pipewire-pulse): a libpulse threaded main loop and a context that never starts a server of
// its own. Streams and their callbacks run on the loop's thread, under the loop's lock. A
// context that failed (the server went away) is replaced by a fresh one on the next use, so a
// server that comes back is found again.
class SoundServer {
public:
    // How long one request may go unanswered before it counts as failed.
    static constexpr std::chrono::milliseconds timeout{3000};

    static SoundServer& shared();

    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Holds the loop's lock for a scope. Every libpulse call, and every state that the loop's
    // callbacks share, is touched under it. Never taken on the loop's own thread: its
    // callbacks already run under it.
    class Lock {
    public:
        explicit Lock(SoundServer& server);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        SoundServer& m_server;
    };

    // The ready context, connecting first when there is none; nothing when no server answers,
    // and then the server's reason in error.
    pa_context* context(const Lock&, QString* error);
    // The same, throwing SoundServerError (serverMissing) with the reason when no server answers.
    pa_context* readyContext(const Lock& lock);

    // Waits, releasing the lock meanwhile, until done() holds or the time-out passed; false on
    // time-out. Callbacks that change what done() reads call wake().
    bool waitUntil(const Lock&, const std::function<bool()>& done);
    // Waits for op to complete (cancelling it on time-out) and releases it; false on time-out
    // or when op is null.
    bool await(const Lock&, pa_operation* op);
    // From the loop's thread: lets a waiter look again.
    void wake();

    // After a stream's connect call gave connectResult: waits until the stream is ready, and
    // gives nothing then, else the server's reason.
    QString streamError(const Lock&, pa_stream* stream, int connectResult);

    // Buffer sizes all left to the server, for a stream to set the one it cares about.
    static pa_buffer_attr serverBuffer();

    // The server's text for the context's last error.
    QString lastError(const Lock&) const;

    // The loop's own API, for timers that run on its thread; used under the lock.
    pa_mainloop_api* loopAPI() const;

private:
    SoundServer();
    ~SoundServer();
    void dropContext();
    static void contextChanged(pa_context* context, void* data);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace vorlex
