#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

class QSocketNotifier;

namespace vorlex {

// Tells when local wall-clock times have moved against the program's timers, which run on the
// monotonic clock: the wall clock was set (a timerfd on CLOCK_REALTIME that the kernel cancels on
// a set), the machine woke from sleep (logind's PrepareForSleep(false)) or the time zone changed
// (timedated's Timezone property). Main thread only.
class TimeChangeWatcher : public QObject {
    Q_OBJECT

public:
    // systemBus is where logind and timedated live; tests give a private bus of their own.
    explicit TimeChangeWatcher(QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~TimeChangeWatcher() override;

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);
    void onTimedateChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void armClockSet();
    void onClockSet();

    QDBusConnection m_systemBus;
    int m_timerFd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vorlex
