#include "guides/ChecklistFlight.h"

#include <algorithm>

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

qreal ChecklistFlight::blend() const
{
    return std::clamp<qreal>(m_values.tint, 0, 1);
}

QColor ChecklistFlight::withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace vorlex
