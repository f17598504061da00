#pragma once

#include "foundation/AIProvider.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace vorlex {

// The provider's own explanation in an error body: error.message, else error.status, else a
// top-level message, whichever is text first.
std::optional<QString> apiErrorMessage(const QByteArray& body);

// The user text for a failed HTTP status (one "error.api." text); counts "provider_<status>"
// among the usage statistics' errors. Callers throw it as AppError.
QString mapAPIError(int status, const QByteArray& body, AIProvider provider);

} // namespace vorlex
