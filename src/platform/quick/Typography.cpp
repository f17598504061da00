#include "platform/quick/Typography.h"

#include <cmath>

namespace vorlex {

QString Typography::family() { return QStringLiteral("Inter"); }

QString Typography::monoFamily() { return QStringLiteral("DejaVu Sans Mono"); }

qreal Typography::scaling(qreal size)
{
    for (const int times : {1, 2, 4}) {
        const qreal scaled = size * times;
        if (std::abs(scaled - std::round(scaled)) < 1e-6)
            return 1.0 / times;
    }
    return 1.0;
}

int Typography::pixelSize(qreal size) { return int(std::lround(size / scaling(size))); }

} // namespace vorlex
