#include "platform/quick/Symbols.h"

#include <cmath>

namespace vorlex {

QUrl Symbols::source(const QString& symbol, const QColor& tint, qreal side)
{
    if (symbol.isEmpty())
        return {};
    // Opacity is the view's to animate; the image carries only the colour.
    return QUrl(QStringLiteral("image://symbol/") + symbol + QLatin1Char('/') + tint.name(QColor::HexRgb).mid(1) +
                QLatin1Char('/') + QString::number(int(std::ceil(side))));
}

} // namespace vorlex
