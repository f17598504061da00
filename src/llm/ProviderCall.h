#pragma once

#include "foundation/CancelToken.h"
#include "foundation/JSONValue.h"
#include "llm/ByteStream.h"
#include "llm/HTTPRequest.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace vorlex {

// The steps every cloud model client takes around a request.

// The key the client's key source holds; throws AppError "error.api.missingKey" naming the
// provider when there is none or it is empty, "error.api.invalidKey" when it holds a control
// character (a line break pasted with it, say).
QString requireAPIKey(const std::function<std::optional<QString>()>& source, const QString& displayName);

// A POST of body as JSON to url, carrying the key in the provider's header; throws AppError
// "error.api.unencodableRequest" when the body cannot be written as JSON.
HTTPRequest jsonRequest(QUrl url, QByteArray keyHeader, QByteArray keyValue, const JSONValue::Object& body);

// A successful reply's body as JSON; throws AppError "error.api.badReply" naming the provider
// when it is not JSON.
JSONValue parseReplyBody(const QByteArray& body, const QString& displayName);

// The start of a failed reply's body, enough for any provider's error JSON; read failures end
// it early, cancellation is thrown.
QCoro::Task<QByteArray> errorBody(ByteStream& body, CancelToken token);

// Hands onLine each line of a streamed reply as it arrives, until the body ends. A line that has
// already arrived is handed over in place, with no copy and no coroutine; the view is valid only
// during the call. Throws CancelledError once the token is cancelled, AppError for a line past
// StreamLimits::kLine, and what onLine throws.
QCoro::Task<void> forEachLine(ByteStream& body, CancelToken token,
                              std::function<void(QByteArrayView)> onLine);

} // namespace vorlex
