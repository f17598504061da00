#pragma once

#include <QtCore/QString>

namespace vorlex {

// Moves a store file that cannot be decoded aside as "<name>.corrupt", or
// "<name>.<time>.corrupt" when that name is taken, so it is never overwritten.
// False when it could not be moved; the store must then leave the file alone.
bool moveCorruptFileAside(const QString& path);

} // namespace vorlex
