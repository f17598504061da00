#include "state/views/TypingIndicator.h"

#include <QtCore/QTimeZone>

#include <cmath>

namespace vorlex {

namespace {

constexpr Clock::Duration interval{50};

} // namespace

TypingIndicator::TypingIndicator(QObject* parent) : QObject(parent) {}

TypingIndicator::~TypingIndicator() = default;

qreal TypingIndicator::opacity(int i, double t) { return 0.35 + 0.45 * (std::sin(6 * t - 0.9 * i) + 1) / 2; }

double TypingIndicator::referenceSeconds(const QDateTime& time)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(time)) / 1000.0;
}

void TypingIndicator::setRunning(bool running)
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

void TypingIndicator::step()
{
    if (!m_running)
        return;
    m_time = referenceSeconds(Clock::sharedNow());
    // Posted, so the timer that fired is not replaced inside its own callback.
    m_timer = Clock::shared().schedule(interval, [this] { QMetaObject::invokeMethod(this, &TypingIndicator::step, Qt::QueuedConnection); });
    Q_EMIT tick();
}

} // namespace vorlex
