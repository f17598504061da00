#pragma once

#include "foundation/Executor.h"
#include "foundation/OneShot.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <type_traits>

class QThread;

namespace vorlex {

// A named thread with its own event loop that runs posted work one item at a time, in the
// order posted. Stores, the log and the clients with a private executor each own one.
// The thread starts with the first work posted, so a queue never used costs no thread.
// Destroying the queue runs what was already posted, then stops the thread.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    QThread* thread() const { return m_thread; }
    // A QObject living on the queue's thread: post to it, or co_await resumeOn(context()).
    QObject* context() const;

    // Runs fn on the queue's thread. An exception fn lets through is logged there and dropped,
    // so no queued job can end the process.
    void post(std::function<void()> fn);

    // Completes once everything posted before it has run.
    QCoro::Task<void> drain();

private:
    void start() const;

    QString m_label;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    mutable std::once_flag m_starting;
    mutable std::atomic<bool> m_started = false;
};

// Runs fn on the queue and resumes the caller on its own thread with fn's result (or its
// exception). The caller's thread must run an event loop.
template <typename Fn>
auto runOn(SerialQueue& queue, Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    OneShot<R> shot;
    queue.post([shot, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                shot.resume();
            } else {
                shot.resume(fn());
            }
        } catch (...) {
            shot.fail(std::current_exception());
        }
    });
    co_return co_await shot;
}

} // namespace vorlex
