#pragma once

#include <QtCore/QPointF>
#include <QtGui/QColor>

#include <vector>

namespace vorlex {

// Where the flying seal is t seconds into a checklist flight: it hops 22 up and grows to 2.2 in
// 0.12 s, travels to the end in 0.66 s (shrinking to 2.0, then springing down to 1 in the last
// 0.22 s), turns from its start colour to its end colour between 0.14 and 0.44 s, and fades out
// in the last 0.1 s. Five independent tracks of keyframes; cubic segments are Catmull-Rom
// curves, their velocities taken from the neighbouring keyframes and zero at the two ends.
class FlightTimeline {
public:
    struct Values {
        qreal x = 0;
        qreal y = 0;
        qreal scale = 1;
        qreal opacity = 1;
        // 0 is the start colour, 1 the end colour; a curve may carry it past either.
        qreal tint = 0;
    };

    static constexpr double duration = 0.78;

    FlightTimeline(QPointF start, QPointF end);

    Values at(double seconds) const;
    // The seal's colour at this tint, limited to lie between from and to.
    static QColor colour(const QColor& from, const QColor& to, qreal tint);

    struct Key {
        double time;
        double value;
        bool spring = false;
    };
    using Track = std::vector<Key>;

private:
    static double sample(const Track& track, double seconds);

    Track m_x;
    Track m_y;
    Track m_scale;
    Track m_opacity;
    Track m_tint;
};

} // namespace vorlex
