#include "guides/FlightTimeline.h"

#include "platform/quick/Spring.h"

#include <algorithm>

namespace vorlex {

namespace {

// A response of 0.5 s with a bounce of 0.3 is a damping fraction of 0.7.
constexpr Spring landingSpring(0.5, 0.7);

double velocityAt(const FlightTimeline::Track& track, size_t i)
{
    if (i == 0 || i + 1 >= track.size())
        return 0;
    return (track[i + 1].value - track[i - 1].value) / (track[i + 1].time - track[i - 1].time);
}

} // namespace

FlightTimeline::FlightTimeline(QPointF start, QPointF end)
    : m_x{{0, start.x()}, {0.12, start.x()}, {0.78, end.x()}},
      m_y{{0, start.y()}, {0.12, start.y() - 22}, {0.78, end.y()}},
      m_scale{{0, 1}, {0.12, 2.2}, {0.56, 2.0}, {0.78, 1.0, true}},
      m_opacity{{0, 1}, {0.68, 1}, {0.78, 0}},
      m_tint{{0, 0}, {0.14, 0}, {0.44, 1}, {0.78, 1}}
{
}

double FlightTimeline::sample(const Track& track, double seconds)
{
    if (seconds <= track.front().time)
        return track.front().value;
    if (seconds >= track.back().time) {
        const Key& last = track.back();
        if (!last.spring)
            return last.value;
        seconds = last.time;
    }
    size_t i = 1;
    while (i + 1 < track.size() && track[i].time < seconds)
        ++i;
    const Key& a = track[i - 1];
    const Key& b = track[i];
    const double span = b.time - a.time;
    const double local = seconds - a.time;
    if (b.spring)
        return a.value + (b.value - a.value) * landingSpring.at(local);
    // Cubic Hermite with the Catmull-Rom velocities, scaled to the segment's length.
    const double s = local / span;
    const double s2 = s * s;
    const double s3 = s2 * s;
    const double va = velocityAt(track, i - 1) * span;
    const double vb = velocityAt(track, i) * span;
    return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * va + (-2 * s3 + 3 * s2) * b.value
        + (s3 - s2) * vb;
}

FlightTimeline::Values FlightTimeline::at(double seconds) const
{
    // The opacity's curve swells past 1 before its fade; no opacity draws above that.
    return {sample(m_x, seconds), sample(m_y, seconds), sample(m_scale, seconds),
            std::clamp(sample(m_opacity, seconds), 0.0, 1.0), sample(m_tint, seconds)};
}

QColor FlightTimeline::colour(const QColor& from, const QColor& to, qreal tint)
{
    const double t = std::clamp<double>(tint, 0, 1);
    const auto mix = [t](float a, float b) { return float(a + t * (b - a)); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()));
}

} // namespace vorlex
