/*
 * Derives the version text and a comparable build number from macros fixed at compile time.
 */
#include "foundation/AppVersion.h"

namespace vorlex::AppVersion {

QString shortVersion() { return QStringLiteral(VORLEX_VERSION); }

QString buildNumber()
{
    return QString::number(VORLEX_VERSION_MAJOR * 10000 + VORLEX_VERSION_MINOR * 100 + VORLEX_VERSION_PATCH);
}

} // namespace vorlex::AppVersion
