#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <coroutine>
#include <functional>

namespace vorlex {

// A QObject that lives on the calling thread, made on first use. Work posted to it runs on
// that thread's event loop, so the thread must run one (the main thread, a SerialQueue).
QObject* currentThreadContext();

// The main thread's context (the application object).
QObject* mainThreadContext();

// Runs fn later on the thread of context, in the order posted. Dropped if context is gone.
void postTo(QObject* context, std::function<void()> fn);

// co_await resumeOn(context): continues the coroutine on the thread of context. Completes
// without suspending when already there.
struct ResumeOn {
    QPointer<QObject> context;

    bool await_ready() const noexcept
    {
        return context && context->thread() == QThread::currentThread();
    }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        postTo(context, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline ResumeOn resumeOn(QObject* context) { return ResumeOn{context}; }
inline ResumeOn resumeOnMain() { return ResumeOn{mainThreadContext()}; }

} // namespace vorlex
