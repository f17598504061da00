#include "platform/quick/Typography.h"

namespace vorlex {

QString Typography::family() { return QStringLiteral("Inter"); }

QString Typography::monoFamily() { return QStringLiteral("DejaVu Sans Mono"); }

} // namespace vorlex
