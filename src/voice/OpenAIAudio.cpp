#include "voice/OpenAIAudio.h"

#include "foundation/AppSettings.h"
#include "foundation/JSONValue.h"
#include "foundation/SettingsStore.h"
#include "llm/APIErrorMapping.h"
#include "llm/ProviderEndpoint.h"

#include <mutex>

namespace vorlex {

namespace {

const QString kEndpointSetting = QStringLiteral("openaiEndpoint");

} // namespace

QUrl OpenAIAudio::endpoint()
{
    // The same default the chat client registers: dictation may come before any chat.
    static std::once_flag registered;
    std::call_once(registered, [] {
        SettingsStore::shared().registerDefaults({{kEndpointSetting, JSONValue("https://api.openai.com")}});
    });
    return providerEndpoint(kEndpointSetting, QStringLiteral("OpenAI"));
}

QUrl OpenAIAudio::httpURL(const QString& path)
{
    return endpointURL(endpoint(), path);
}

QUrl OpenAIAudio::webSocketURL(const QString& path, const QString& query)
{
    QUrl url = httpURL(path);
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

std::optional<QString> OpenAIAudio::apiKey()
{
    std::optional<QString> key = AppSettings::shared().apiKey(AIProvider::openai);
    if (key && key->isEmpty())
        key.reset();
    return key;
}

QString OpenAIAudio::failureText(int status, const QByteArray& body)
{
    return mapAPIError(status, body, AIProvider::openai);
}

} // namespace vorlex
