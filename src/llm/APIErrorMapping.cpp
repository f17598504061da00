#include "llm/APIErrorMapping.h"

#include "foundation/JSONValue.h"
#include "foundation/Localization.h"
#include "llm/ErrorMetric.h"
#include "llm/JSONRead.h"

namespace vorlex {

std::optional<QString> apiErrorMessage(const QByteArray& body)
{
    const JSONValue decoded = JSONValue::parse(body);
    for (const JSONValue* candidate : {jsonread::at(&decoded, {"error", "message"}),
                                       jsonread::at(&decoded, {"error", "status"}), decoded.member("message")})
        if (auto text = jsonread::qstring(candidate))
            return text;
    return std::nullopt;
}

QString mapAPIError(int status, const QByteArray& body, AIProvider provider)
{
    countErrorMetric(QStringLiteral("provider_%1").arg(status));
    const std::optional<QString> message = apiErrorMessage(body);
    const Localization& texts = Localization::shared();
    if (status == 400)
        return texts.format(QStringLiteral("error.api.badRequest"),
                            {message.value_or(texts.string(QStringLiteral("error.api.invalidRequest")))});
    if (status == 401 || status == 403)
        return texts.string(QStringLiteral("error.api.invalidKey"));
    if (status == 404)
        return texts.string(QStringLiteral("error.api.modelNotFound"));
    if (status == 429)
        return texts.string(QStringLiteral("error.api.rateLimit"));
    if (status >= 500 && status <= 599)
        return texts.format(QStringLiteral("error.api.serverIssue"), {provider.displayName()});
    return texts.format(QStringLiteral("error.api.generic"),
                        {status, message.value_or(texts.string(QStringLiteral("error.unknown")))});
}

} // namespace vorlex
