#include "guides/MicWaveTimeline.h"

#include "guides/TourLook.h"

#include <QtCore/QTimeZone>

namespace vorlex {

MicWaveTimeline::MicWaveTimeline(QObject* parent) : QObject(parent) {}

MicWaveTimeline::~MicWaveTimeline() = default;

void MicWaveTimeline::setRunning(bool running)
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

void MicWaveTimeline::step()
{
    if (!m_running)
        return;
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    m_seconds = double(reference.msecsTo(Clock::sharedNow())) / 1000.0;
    // Posted, so the timer that fired is not replaced inside its own callback.
    m_timer = Clock::shared().schedule(Clock::Duration(TourLook::waveInterval()), [this] {
        QMetaObject::invokeMethod(this, &MicWaveTimeline::step, Qt::QueuedConnection);
    });
    Q_EMIT tick();
}

} // namespace vorlex
