#include "platform/quick/Typography.h"

#include <cmath>

namespace vorlex {

QString Typography::family() { return QStringLiteral("Inter"); }

QString Typography::monoFamily() { return QStringLiteral("DejaVu Sans Mono"); }

int Typography::pixels(qreal size) { return int(std::lround(size)); }

} // namespace vorlex
