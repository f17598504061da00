#pragma once

#include <QtCore/QString>

namespace vorlex::AppVersion {

// The program's version, from the CMake project version: "0.1.0".
QString shortVersion();
// The build number that the version policy and the usage packets compare: major × 10000 +
// minor × 100 + patch of the same version, as decimal text ("100" for 0.1.0).
QString buildNumber();

} // namespace vorlex::AppVersion
