#include "platform/quick/FrameClock.h"

#include <QtCore/QTimeZone>

namespace vorlex {

FrameClock::FrameClock(int interval, QObject* parent) : QObject(parent), m_interval(interval) {}

FrameClock::~FrameClock() = default;

double FrameClock::referenceSeconds(const QDateTime& time)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(time)) / 1000.0;
}

void FrameClock::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    if (running)
        step();
    else
        m_timer.reset();
    Q_EMIT runningChanged();
}

void FrameClock::setInterval(int interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    Q_EMIT intervalChanged();
}

void FrameClock::step()
{
    if (!m_running)
        return;
    m_seconds = referenceSeconds(Clock::sharedNow());
    // Posted, so the timer that fired is not replaced inside its own callback.
    m_timer = Clock::shared().schedule(Clock::Duration(m_interval), [this] {
        QMetaObject::invokeMethod(this, &FrameClock::step, Qt::QueuedConnection);
    });
    Q_EMIT tick();
}

} // namespace vorlex
