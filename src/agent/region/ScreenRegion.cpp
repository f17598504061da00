#include "agent/region/ScreenRegion.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cmath>

namespace vorlex {

QRectF ScreenRegion::topLeftRect(std::optional<double> primaryMaxY) const
{
    // QRectF's bottom() is its max y in a y-upward space.
    const double flip = primaryMaxY.value_or(screenFrame.y() + screenFrame.height());
    return QRectF(screenRect.x(), flip - (screenRect.y() + screenRect.height()), screenRect.width(),
                  screenRect.height());
}

QRectF ScreenRegion::topLeftRect() const
{
    std::optional<double> primaryMaxY;
    if (qGuiApp) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (!screens.isEmpty()) {
            // Qt's frames are y-downward with the primary screen at the origin, so its max y in
            // the y-upward space is its height.
            primaryMaxY = screens.front()->geometry().height();
        }
    }
    return topLeftRect(primaryMaxY);
}

std::vector<ScreenRegion::Stroke> ScreenRegion::localStrokes() const
{
    const double maxY = screenFrame.y() + screenFrame.height();
    std::vector<Stroke> local;
    local.reserve(strokes.size());
    for (const Stroke& stroke : strokes) {
        Stroke points;
        points.reserve(stroke.size());
        for (const QPointF& point : stroke)
            points.emplace_back(point.x() - screenFrame.x(), maxY - point.y());
        local.push_back(std::move(points));
    }
    return local;
}

QString ScreenRegion::sizeText() const
{
    // std::llround rounds halves away from zero.
    return QStringLiteral("%1×%2").arg(std::llround(screenRect.width())).arg(std::llround(screenRect.height()));
}

} // namespace vorlex
