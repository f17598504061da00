#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace vorlex {

// What the voice features share of the OpenAI API: the host from the "openaiEndpoint" setting
// (https, or http to a loopback address only), the addresses on it, the user's key and the text
// of a failed request.
class OpenAIAudio {
public:
    // The setting's base URL. Throws AppError "error.api.insecureEndpoint" for any other scheme
    // or host, so the key goes nowhere it was not meant for.
    static QUrl endpoint();
    // An HTTP address on the host: the endpoint's path prefix followed by path.
    static QUrl httpURL(const QString& path);
    // The WebSocket address of the same place: wss for https, ws for (loopback) http, with
    // query appended as it stands (already encoded).
    static QUrl webSocketURL(const QString& path, const QString& query = {});
    // The OpenAI key from the keyring; an empty one counts as none.
    static std::optional<QString> apiKey();
    // The user text of a failed request.
    static QString failureText(int status, const QByteArray& body);
};

} // namespace vorlex
