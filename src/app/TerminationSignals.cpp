/*
 * Carries a signal from its handler to the event loop through a pipe. The handler writes the
 * signal's number as one byte, the notifier wakes on it, and drain reads the bytes and emits
 * received for each.
 */
#include "app/TerminationSignals.h"

#include "foundation/Log.h"

#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vorlex {
namespace {

// A signal handler gets no object, so the write end has to be a global.
volatile sig_atomic_t g_writeEnd = -1;

void onSignal(int number)
{
    // Only async-signal-safe calls here; errno belongs to the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // The pipe does not block: when it is full the byte is dropped, and the interrupted code goes
    // on.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

void setHandler(int number, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logError(QStringLiteral("Sonlandırma sinyalleri dinlenemiyor: borunun açılması başarısız."));
        return;
    }
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    g_writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    setHandler(SIGTERM, onSignal);
    setHandler(SIGINT, onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (m_pipe[0] < 0)
        return;
    // The default actions return before the pipe closes; otherwise a late signal could write to a
    // closed or reused descriptor.
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
    g_writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TerminationSignals::drain()
{
    unsigned char byte = 0;
    while (::read(m_pipe[0], &byte, 1) == 1) {
        const int number = byte;
        logInfo(QStringLiteral("Sonlandırma sinyali alındı (%1).")
                    .arg(number == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT")));
        Q_EMIT received(number);
    }
}

} // namespace vorlex
