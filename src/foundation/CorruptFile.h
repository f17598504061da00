#pragma once

#include <QtCore/QString>

namespace vorlex {

// Moves a store file that cannot be decoded aside as "<name>.corrupt", or
// "<name>.<time>.corrupt" when that name is taken, so it is never overwritten, and gives the
// new path. Throws AppError naming the cause when it could not be moved; the store must then
// leave the file alone.
QString moveCorruptFileAside(const QString& path);

} // namespace vorlex
