/*
 * Merges three system events into the one signal changed(), which carries no detail, so receivers
 * have to read the clock and zone again themselves. Clock sets arrive through a timerfd watched by
 * a socket notifier, while waking and zone changes arrive as D-Bus signals on the system bus. The
 * sources are independent: if the timerfd or the bus is unavailable, the other still works.
 */
#include "platform/notifications/TimeChangeWatcher.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QVariantMap>

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vorlex {

TimeChangeWatcher::TimeChangeWatcher(QDBusConnection systemBus, QObject* parent)
    : QObject(parent), m_systemBus(std::move(systemBus))
{
    m_timerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd >= 0) {
        armClockSet();
        m_notifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &TimeChangeWatcher::onClockSet);
    }
    if (m_systemBus.isConnected()) {
        // The slots are named by text, so renaming one or changing its parameters still compiles
        // but breaks the connection at run time.
        m_systemBus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                            SLOT(onPrepareForSleep(bool)));
        m_systemBus.connect(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("/org/freedesktop/timedate1"),
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                            this, SLOT(onTimedateChanged(QString, QVariantMap, QStringList)));
    }
}

TimeChangeWatcher::~TimeChangeWatcher()
{
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

void TimeChangeWatcher::armClockSet()
{
    // An expiry that never comes: the timer is only there for the kernel to cancel it when
    // someone sets the clock.
    itimerspec spec{};
    spec.it_value.tv_sec = INT32_MAX;
    // The kernel honours cancel-on-set only for an absolute timer on a realtime clock, so both
    // flags are needed together with CLOCK_REALTIME above.
    timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TimeChangeWatcher::onClockSet()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_timerFd, &expirations, sizeof expirations);
    // Nothing to read means a wake-up without an event: the timer is still armed and nobody is
    // told.
    if (got < 0 && errno == EAGAIN)
        return;
    // ECANCELED: the clock was set; the timer has to be armed again to hear the next one.
    armClockSet();
    Q_EMIT changed();
}

// logind sends true before sleeping and false after waking. Only waking matters, since the
// monotonic clock stood still while wall time went on.
void TimeChangeWatcher::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT changed();
}

// PropertiesChanged lists a property either with its new value in changed or by name alone in
// invalidated, so both are searched. Other timedated properties are ignored.
void TimeChangeWatcher::onTimedateChanged(const QString&, const QVariantMap& changed, const QStringList& invalidated)
{
    const QString zone = QStringLiteral("Timezone");
    // The parameter changed hides the signal of the same name, hence this-> in the emit.
    if (changed.contains(zone) || invalidated.contains(zone))
        Q_EMIT this->changed();
}

} // namespace vorlex
