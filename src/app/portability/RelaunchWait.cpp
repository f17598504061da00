/*
 * Races two events for one result: a notifier on the process's descriptor reports its end, and a
 * timer reports the limit.
 */
#include "app/portability/RelaunchWait.h"

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"

#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace vorlex::RelaunchWait {
namespace {

using namespace std::chrono_literals;

// Counts from the start of the wait, not from the start of the program.
constexpr Clock::Duration kLimit = 10s;

} // namespace

QCoro::Task<bool> waitFor(pid_t pid)
{
    // A process file descriptor becomes readable when the process ends: no polling.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // No such process means that it has already ended, which is what the caller waits for;
        // other errors answer false, and the caller learns no more than after a timeout.
        if (errno == ESRCH)
            co_return true;
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        logError(QStringLiteral("Önceki süreç beklenemedi (pid %1): %2").arg(pid).arg(reason));
        co_return false;
    }
    logInfo(QStringLiteral("Önceki sürecin bitmesi bekleniyor (pid %1).").arg(pid));
    OneShot<bool> ended;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [ended]() mutable { ended.resume(true); });
    const auto limit = Clock::shared().schedule(kLimit, [ended]() mutable { ended.resume(false); });
    const bool done = co_await ended;
    // Switched off before the close, so the event loop does not watch a closed descriptor, whose
    // number may be given out again.
    notifier.setEnabled(false);
    ::close(fd);
    if (!done)
        logError(QStringLiteral("Önceki süreç 10 sn içinde bitmedi (pid %1); yine de açılıyor.").arg(pid));
    co_return done;
}

} // namespace vorlex::RelaunchWait
