#pragma once

#include "foundation/JSONValue.h"

#include <QtCore/QByteArray>

#include <optional>

namespace vorlex::PropertyList {

// The value of an XML property list as the JSON value type holds it: dict as object, array,
// string, integer and real as number, true and false as bool. Anything else (data, date, a
// malformed or over-deep document, a number JSON cannot carry) gives none, so a caller skips
// the whole file rather than reading half of it. External entities are never loaded.
std::optional<JSONValue> parse(const QByteArray& xml);

} // namespace vorlex::PropertyList
