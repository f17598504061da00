/*
 * Holds the pointer's timed trail and the drawn strokes as plain points, and turns them into the
 * geometry that gets painted or reported. Hovering feeds the trail, which fade thins out by age;
 * press, drag and release, in that order, build one stroke and keep it if it is long enough. The
 * caller passes in the time, so hover, fade and smoothedTrail must all be given the same clock.
 */
#include "agent/region/LaserMarks.h"

#include <QtCore/QLineF>

#include <algorithm>
#include <cmath>

namespace vorlex {

bool LaserMarks::hover(const QPointF& point, double now)
{
    if (!m_trail.empty() && QLineF(m_trail.back().point, point).length() < 2)
        return false;
    m_trail.push_back({point, now});
    // Samples are appended in order, so cutting from the front drops the oldest.
    if (m_trail.size() > maximumSamples)
        m_trail.erase(m_trail.begin(), m_trail.end() - qsizetype(maximumSamples));
    return true;
}

bool LaserMarks::fade(double now)
{
    std::erase_if(m_trail, [now](const Sample& sample) { return now - sample.born > trailSeconds; });
    return !m_trail.empty();
}

void LaserMarks::press(const QPointF& point)
{
    // Starts afresh: an earlier stroke that was never released is dropped.
    m_current = {point};
}

void LaserMarks::drag(const QPointF& point)
{
    if (!m_current.empty())
        m_current.push_back(point);
}

bool LaserMarks::release()
{
    if (m_current.empty())
        return false;
    // Empties the current stroke even if it turns out too short, so a second release finds nothing
    // and returns false.
    Stroke stroke = std::exchange(m_current, {});
    if (length(stroke) < minimumStroke)
        return false;
    m_strokes.push_back(std::move(stroke));
    return true;
}

void LaserMarks::clear()
{
    m_strokes.clear();
    m_current.clear();
}

std::optional<QRectF> LaserMarks::box() const
{
    std::optional<QRectF> bounds;
    for (const Stroke& stroke : m_strokes)
        for (const QPointF& p : stroke) {
            const QRectF dot(p, QSizeF(0, 0));
            bounds = bounds ? QRectF(QPointF(std::min(bounds->left(), p.x()), std::min(bounds->top(), p.y())),
                                     QPointF(std::max(bounds->right(), p.x()), std::max(bounds->bottom(), p.y())))
                            : dot;
        }
    if (!bounds)
        return std::nullopt;
    // A level stroke from (10, 50) to (110, 50) grows to x -18 to 138 and y 22 to 78; bounds
    // starting at 0 then cut the left edge to 0.
    return bounds->adjusted(-boxMargin, -boxMargin, boxMargin, boxMargin).intersected(m_bounds);
}

double LaserMarks::length(const Stroke& stroke)
{
    double total = 0;
    for (size_t i = 1; i < stroke.size(); ++i)
        total += QLineF(stroke[i - 1], stroke[i]).length();
    return total;
}

QPainterPath LaserMarks::strokePath(const Stroke& stroke)
{
    QPainterPath path;
    if (stroke.size() < 2)
        return path;
    path.moveTo(stroke.front());
    for (size_t m = 1; m + 1 < stroke.size(); ++m)
        path.cubicTo(stroke[m], stroke[m], (stroke[m] + stroke[m + 1]) / 2);
    path.lineTo(stroke.back());
    return path;
}

std::vector<LaserMarks::TrailSample> LaserMarks::smoothedTrail(double now) const
{
    std::vector<TrailSample> live;
    for (const Sample& sample : m_trail) {
        // A sample 0.3 s old has a life of 0.75; at 1.2 s it reaches 0 and is skipped.
        const double life = 1 - (now - sample.born) / trailSeconds;
        if (life > 0)
            live.push_back({sample.point, life});
    }
    std::vector<TrailSample> out;
    if (live.size() < 2)
        return out;
    const size_t n = live.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const QPointF p0 = live[i == 0 ? 0 : i - 1].point;
        const QPointF p1 = live[i].point;
        const QPointF p2 = live[i + 1].point;
        const QPointF p3 = live[std::min(i + 2, n - 1)].point;
        // About one step for every 3 units: 10 apart gives 3 steps, 60 apart is held to 12.
        const int steps = std::clamp(int(QLineF(p1, p2).length() / 3), 1, 12);
        // Stops short of p2, which opens the next pair; the very last point is added after the
        // loop.
        for (int j = 0; j < steps; ++j) {
            const double t = double(j) / steps;
            const QPointF point = 0.5
                * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                   + (3 * p1 - 3 * p2 + p3 - p0) * t * t * t);
            out.push_back({point, live[i].life + (live[i + 1].life - live[i].life) * t});
        }
    }
    out.push_back(live.back());
    return out;
}

std::vector<std::pair<size_t, size_t>> LaserMarks::trailRuns(const std::vector<TrailSample>& samples)
{
    std::vector<std::pair<size_t, size_t>> runs;
    if (samples.empty())
        return runs;
    const auto band = [&](size_t i) { return int(samples[i].life * 12); };
    size_t start = 0;
    const size_t last = samples.size() - 1;
    while (start < last) {
        size_t end = start + 1;
        // The run ends on the first sample of the next band, which also starts the next run, so
        // the drawn pieces meet.
        while (end < last && band(end) == band(start))
            ++end;
        runs.emplace_back(start, end);
        start = end;
    }
    return runs;
}

} // namespace vorlex
