#include "foundation/SerialQueue.h"

#include <QtCore/QThread>

namespace vorlex {

SerialQueue::SerialQueue(const QString& label) : m_label(label)
{
    m_thread = new QThread;
    m_thread->setObjectName(label);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    // Quitting from inside the queue lets every item posted before it run first.
    QThread* thread = m_thread;
    post([thread] { thread->quit(); });
    m_thread->wait();
    delete m_context;
    delete m_thread;
}

QCoro::Task<void> SerialQueue::drain()
{
    co_await runOn(*this, [] {});
}

} // namespace vorlex
