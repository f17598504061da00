#include "guides/ChecklistFrame.h"

#include <algorithm>
#include <cmath>

namespace vorlex {

QRectF ChecklistFrame::target(const QRectF& available, qreal contentHeight)
{
    const qreal height = std::min(available.height() - 2 * margin, contentHeight);
    return {std::round(available.x() + available.width() - width - margin),
            std::round(available.y() + available.height() - margin - height), width, height};
}

std::optional<qreal> ChecklistFrame::acceptedHeight(qreal current, qreal measured)
{
    const qreal height = std::max(minimumHeight, std::round(measured));
    if (std::abs(height - current) <= 0.5)
        return std::nullopt;
    return height;
}

QString ChecklistFrame::logPoint(QPointF point)
{
    return QStringLiteral("%1,%2").arg(qint64(std::trunc(point.x()))).arg(qint64(std::trunc(point.y())));
}

} // namespace vorlex
