#pragma once

#include "foundation/AppError.h"
#include "foundation/JSONValue.h"
#include "foundation/JSONWriter.h"
#include "foundation/Localization.h"

#include <QtCore/QByteArray>

namespace vorlex {

// The bytes of a model request body; throws AppError "error.api.unencodableRequest" when the
// body holds a value JSON cannot carry (a NaN or an infinity in a tool schema, say).
inline QByteArray encodeRequestBody(const JSONValue::Object& body)
{
    JSONWriter writer;
    writer.value(JSONValue(body));
    if (!writer.ok())
        throw AppError(Localization::shared().string(QStringLiteral("error.api.unencodableRequest")));
    return writer.takeBytes();
}

} // namespace vorlex
