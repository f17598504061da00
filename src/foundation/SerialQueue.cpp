/*
 * Pairs a QThread with a plain QObject moved onto it; work is posted to that object, so the
 * thread's event loop runs the items one after another.
 */
#include "foundation/SerialQueue.h"

#include "foundation/AppError.h"
#include "foundation/Log.h"

#include <QtCore/QThread>

namespace vorlex {

SerialQueue::SerialQueue(const QString& label) : m_label(label)
{
    m_thread = new QThread;
    m_thread->setObjectName(label);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
}

SerialQueue::~SerialQueue()
{
    // Quitting from inside the queue lets every item posted before it run first.
    if (m_started) {
        QThread* thread = m_thread;
        post([thread] { thread->quit(); });
        m_thread->wait();
    }
    delete m_context;
    delete m_thread;
}

void SerialQueue::start() const
{
    std::call_once(m_starting, [this] {
        m_thread->start();
        m_started = true;
    });
}

QObject* SerialQueue::context() const
{
    start();
    return m_context;
}

void SerialQueue::post(std::function<void()> fn)
{
    start();
    postTo(m_context, [label = m_label, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            // Building the message or logging it can throw as well, and an exception must not
            // escape into the event loop.
            try {
                logError(QStringLiteral("%1 kuyruğundaki iş hatayla bitti: %2").arg(label, errorDescription(std::current_exception())));
            } catch (...) {
            }
        }
    });
}

QCoro::Task<void> SerialQueue::drain()
{
    // The empty job queues behind the earlier ones, so when it finishes they have run.
    co_await runOn(*this, [] {});
}

} // namespace vorlex
