/*
 * Gathers the steps shared around one model request: obtain the key, build the JSON request, then
 * read the reply whole, as an error text or line by line. requireAPIKey comes first, since its
 * result goes into the header that jsonRequest sets. The functions share no state, and failures
 * leave as exceptions with localized text.
 */
#include "llm/ProviderCall.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "llm/RequestBody.h"
#include "llm/RetryingTransport.h"
#include "llm/StreamLimits.h"

#include <algorithm>

namespace vorlex {

QString requireAPIKey(const std::function<std::optional<QString>()>& source, const QString& displayName)
{
    std::optional<QString> key = source();
    if (!key || key->isEmpty())
        throw AppError(Localization::shared().format(QStringLiteral("error.api.missingKey"), {displayName}));
    // No service accepts such a key, and a line break would break the request apart: it is
    // the key that is wrong, not the network.
    if (std::any_of(key->begin(), key->end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw AppError(Localization::shared().string(QStringLiteral("error.api.invalidKey")));
    return std::move(*key);
}

HTTPRequest jsonRequest(QUrl url, QByteArray keyHeader, QByteArray keyValue, const JSONValue::Object& body)
{
    HTTPRequest request;
    request.url = std::move(url);
    request.setHeader("content-type", "application/json");
    request.setHeader(std::move(keyHeader), std::move(keyValue));
    request.body = encodeRequestBody(body);
    return request;
}

JSONValue parseReplyBody(const QByteArray& body, const QString& displayName)
{
    // A null value is the sign of failed parsing here, so a body consisting of the JSON literal
    // null is refused as well.
    JSONValue reply = JSONValue::parse(body);
    if (reply.isNull())
        throw AppError(Localization::shared().format(QStringLiteral("error.api.badReply"), {displayName}));
    return reply;
}

QCoro::Task<QByteArray> errorBody(ByteStream& body, CancelToken token)
{
    constexpr qsizetype kErrorBodyLimit = 65536;
    co_return co_await collectBytes(body, kErrorBodyLimit, token);
}

QCoro::Task<void> forEachLine(ByteStream& body, CancelToken token,
                              std::function<void(QByteArrayView)> onLine)
{
    for (;;) {
        // Declared outside the branch below because line may view its bytes, which have to live
        // until onLine returns.
        std::optional<QByteArray> awaited;
        std::optional<QByteArrayView> line = body.bufferedLineView();
        if (!line) {
            awaited = co_await body.readLine(token);
            if (!awaited)
                break;
            line = *awaited;
        }
        // Checked for buffered lines too: they involve no suspension, so a long run of them would
        // otherwise go on after cancellation.
        token.throwIfCancelled();
        StreamLimits::checkLine(line->size());
        onLine(*line);
    }
}

} // namespace vorlex
