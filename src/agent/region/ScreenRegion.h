#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlex {

// The area of one display that the user marked with the laser while speaking. Rectangles and
// points are in the window system's global coordinates with y upward: origin at the bottom-left
// corner of the primary screen.
struct ScreenRegion {
    using Stroke = std::vector<QPointF>;

    // The marked box.
    QRectF screenRect;
    // The display that holds the marks.
    QRectF screenFrame;
    uint32_t displayID = 0;
    // Pixels per point.
    double scaleFactor = 1;
    // That display's kept strokes, in drawing order.
    std::vector<Stroke> strokes;

    bool operator==(const ScreenRegion&) const = default;

    // The box with the origin at the primary screen's top-left corner and y downward, for
    // cropping captures and matching element frames. primaryMaxY is the max y of the primary
    // screen's frame; without one, this region's screen stands in.
    QRectF topLeftRect(std::optional<double> primaryMaxY) const;
    // The same, with the primary screen of the running desktop.
    QRectF topLeftRect() const;
    // Every stroke point relative to the top-left corner of the region's own screen, y downward.
    std::vector<Stroke> localStrokes() const;
    // "1280×720": the box's size rounded half away from zero.
    QString sizeText() const;
};

} // namespace vorlex
