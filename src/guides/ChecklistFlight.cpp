#include "guides/ChecklistFlight.h"

namespace vorlex {

ChecklistFlight::ChecklistFlight(QPointF start, QPointF end, qreal landingSize, QColor from, QColor to,
                                 QObject* parent)
    : QObject(parent), m_timeline(start, end), m_start(start), m_end(end), m_landingSize(landingSize),
      m_from(from), m_to(to), m_values(m_timeline.at(0))
{
}

void ChecklistFlight::setSeconds(double seconds)
{
    if (seconds == m_seconds)
        return;
    m_seconds = seconds;
    m_values = m_timeline.at(seconds);
    Q_EMIT changed();
}

QColor ChecklistFlight::withAlpha(qreal alpha) const
{
    QColor tinted = colour();
    tinted.setAlphaF(float(alpha));
    return tinted;
}

} // namespace vorlex
