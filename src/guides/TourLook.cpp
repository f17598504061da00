#include "guides/TourLook.h"

#include "platform/quick/Spring.h"

#include <cmath>

namespace vorlex {

QColor TourLook::white(qreal opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor TourLook::tinted(const QColor& colour, qreal opacity)
{
    QColor result = colour;
    result.setAlphaF(float(opacity));
    return result;
}

QEasingCurve TourLook::appearEasing()
{
    // The standard ease-out: a cubic Bézier through (0, 0), (0.58, 1), (1, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve TourLook::frameSpring() { return Spring::curve<340, 880>(); }
int TourLook::frameSpringDuration() { return Spring(0.34, 0.88).duration(); }
QEasingCurve TourLook::dotsSpring() { return Spring::curve<340, 750>(); }
int TourLook::dotsSpringDuration() { return Spring(0.34, 0.75).duration(); }
QEasingCurve TourLook::nextSpring() { return Spring::curve<320, 500>(); }
int TourLook::nextSpringDuration() { return Spring(0.32, 0.5).duration(); }
QEasingCurve TourLook::counterSpring() { return Spring::curve<300, 700>(); }
int TourLook::counterSpringDuration() { return Spring(0.3, 0.7).duration(); }
QEasingCurve TourLook::rowSpring() { return Spring::curve<320, 600>(); }
int TourLook::rowSpringDuration() { return Spring(0.32, 0.6).duration(); }
QEasingCurve TourLook::capSpring() { return Spring::curve<200, 550>(); }
int TourLook::capSpringDuration() { return Spring(0.2, 0.55).duration(); }

qreal TourLook::waveHeight(qreal level, double t, int i)
{
    return (level * 12 + 4) * ((std::sin(8 * t + 0.7 * i) + 1) * 0.5) + 3;
}

} // namespace vorlex
