#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

#include <optional>
#include <utility>
#include <vector>

namespace vorlex {

// What the laser leaves on one display's overlay while the user speaks: the short fading trail
// of the pointer and the red strokes drawn with a button held, which stay until the overlay
// closes. Points are in the overlay's own coordinates; times are seconds of a monotonic clock.
class LaserMarks {
public:
    using Stroke = std::vector<QPointF>;
    struct Sample {
        QPointF point;
        double born = 0;
    };
    // One point of the smoothed trail; life runs from 1 (just made) to 0 (gone).
    struct TrailSample {
        QPointF point;
        double life = 0;
    };

    static constexpr double trailSeconds = 1.2;
    static constexpr double minimumStroke = 12;
    static constexpr double boxMargin = 28;
    static constexpr size_t maximumSamples = 300;

    explicit LaserMarks(const QRectF& bounds) : m_bounds(bounds) {}

    // A pointer move: kept unless it lies within 2 of the newest sample.
    bool hover(const QPointF& point, double now);
    // Drops the samples older than the trail's life; false once the trail is empty.
    bool fade(double now);
    const std::vector<Sample>& trail() const { return m_trail; }

    void press(const QPointF& point);
    void drag(const QPointF& point);
    // Commits the stroke in progress: kept when at least 12 long (a click is not).
    bool release();
    void clear();
    const std::vector<Stroke>& strokes() const { return m_strokes; }
    const Stroke& currentStroke() const { return m_current; }

    // The kept strokes' box grown by 28 on every side and cut to the bounds; nothing without a
    // kept point.
    std::optional<QRectF> box() const;
    static double length(const Stroke& stroke);
    // A stroke as drawn: cubic curves through the midpoints, a straight line for two points.
    static QPainterPath strokePath(const Stroke& stroke);
    // The live samples through a uniform Catmull-Rom spline, at most 12 steps a pair.
    std::vector<TrailSample> smoothedTrail(double now) const;
    // The trail cut into runs of one band (life × 12); neighbouring runs share their joint.
    static std::vector<std::pair<size_t, size_t>> trailRuns(const std::vector<TrailSample>& samples);

private:
    QRectF m_bounds;
    std::vector<Sample> m_trail;
    std::vector<Stroke> m_strokes;
    Stroke m_current;
};

} // namespace vorlex
