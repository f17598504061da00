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

qreal TourLook::easeOut(qreal progress)
{
    // The standard ease-out, the cubic Bézier with control points (0, 0) and (0.58, 1), solved
    // for its x by bisection. Qt's own Bézier easing ends a little short of 1.
    if (progress <= 0)
        return 0;
    if (progress >= 1)
        return 1;
    const auto x = [](double t) { return 3 * (1 - t) * t * t * 0.58 + t * t * t; };
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (x(mid) < progress ? low : high) = mid;
    }
    const double t = (low + high) / 2;
    return 3 * (1 - t) * t * t + t * t * t;
}

QEasingCurve TourLook::appearEasing()
{
    QEasingCurve curve;
    curve.setCustomType(easeOut);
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
