#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// Where the checklist's list window sits: 306 wide, 18 from the right and bottom edges of the
// screen's available area (Qt's y-down coordinates), growing upward with its content and never
// taller than that area less two margins.
struct ChecklistFrame {
    static constexpr qreal width = 306;
    static constexpr qreal margin = 18;
    static constexpr qreal minimumHeight = 48;

    static QRectF target(const QRectF& available, qreal contentHeight);
    // The panel's measured height as the window takes it: whole, at least 48, and only when it
    // moves by more than half a point from current; nullopt leaves the window as it is.
    static std::optional<qreal> acceptedHeight(qreal current, qreal measured);
    // A point as the flights' log lines write it: whole numbers, cut toward zero, "x,y".
    static QString logPoint(QPointF point);
};

} // namespace vorlex
