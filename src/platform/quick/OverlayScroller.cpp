#include "platform/quick/OverlayScroller.h"

#include "foundation/Clock.h"
#include "platform/quick/ScrollerStyler.h"

#include <QtCore/QtGlobal>

namespace vorlex {

namespace {

using namespace std::chrono_literals;

// How long the scroller stays after a flash or after the area stops moving.
constexpr Clock::Duration lingerTime = 900ms;
constexpr qreal shortestBar = 20;

} // namespace

OverlayScroller::OverlayScroller(QObject* parent) : QObject(parent) {}

OverlayScroller::~OverlayScroller()
{
    if (m_window)
        ScrollerStyler::shared().unstyled(m_window);
}

void OverlayScroller::setArea(QQuickItem* area)
{
    if (area == m_area)
        return;
    if (m_area)
        disconnect(m_area, nullptr, this, nullptr);
    m_area = area;
    if (area)
        connect(area, &QQuickItem::windowChanged, this, &OverlayScroller::followWindow);
    followWindow();
    Q_EMIT changed();
}

void OverlayScroller::followWindow()
{
    QQuickWindow* window = m_area ? m_area->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        ScrollerStyler::shared().unstyled(m_window);
    m_window = window;
    if (window)
        ScrollerStyler::shared().styled(window);
}

void OverlayScroller::setVisibleFraction(qreal fraction)
{
    if (qFuzzyCompare(fraction + 1, m_visibleFraction + 1))
        return;
    const bool overflowed = overflows();
    m_visibleFraction = fraction;
    if (overflows() && !overflowed)
        linger();
    Q_EMIT changed();
}

void OverlayScroller::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!active)
        linger();
    Q_EMIT changed();
}

void OverlayScroller::setAlways(bool always)
{
    if (always == m_always)
        return;
    m_always = always;
    Q_EMIT changed();
}

void OverlayScroller::setTrackLength(qreal length)
{
    if (qFuzzyCompare(length + 1, m_trackLength + 1))
        return;
    m_trackLength = length;
    Q_EMIT changed();
}

qreal OverlayScroller::minimumFraction() const
{
    return m_trackLength > shortestBar ? shortestBar / m_trackLength : 1;
}

void OverlayScroller::linger()
{
    m_lingering = true;
    m_lingerTimer = Clock::shared().schedule(lingerTime, [this] {
        m_lingering = false;
        Q_EMIT changed();
    });
}

} // namespace vorlex
