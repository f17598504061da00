/*
 * Gives each thread a QObject to post work to, and queues functions on the thread such an object
 * lives on.
 */
#include "foundation/Executor.h"

#include <QtCore/QCoreApplication>

#include <memory>

namespace vorlex {

QObject* currentThreadContext()
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return QCoreApplication::instance();
    thread_local std::unique_ptr<QObject> context;
    if (!context)
        context = std::make_unique<QObject>();
    return context.get();
}

QObject* mainThreadContext() { return QCoreApplication::instance(); }

void postTo(QObject* context, std::function<void()> fn)
{
    if (!context)
        return;
    // Queued even when context lives on the calling thread, so fn never runs inside this call.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace vorlex
