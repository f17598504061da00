#pragma once

#include "foundation/AIProvider.h"
#include "llm/HTTPRequest.h"
#include "llm/HTTPSession.h"
#include "llm/LLMClient.h"

#include <QtCore/QByteArray>

#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorlex {

// The model client for the Responses interface, spoken by OpenAI and xAI alike; one instance
// serves one of the two. Requests are never stored by the server, so the client keeps the raw
// output of the last 200 replies that called tools, encrypted reasoning included, and sends it
// back verbatim when such a reply reappears in the conversation. A server that refuses the
// replayed reasoning gets the request once more without it.
//
// Calls may overlap and come from any thread that runs an event loop; the store of raw replies
// is read while a request is built and written once a reply has been read, each under the
// client's lock.
class ResponsesClient final : public LLMClient {
public:
    using KeySource = std::function<std::optional<QString>()>;

    // The settings keys of the two endpoints ("https://api.openai.com" and "https://api.x.ai"
    // unless set); the key is only sent over https or to a loopback address.
    static inline const QString kOpenAIEndpointSetting = QStringLiteral("openaiEndpoint");
    static inline const QString kXAIEndpointSetting = QStringLiteral("xaiEndpoint");
    static constexpr size_t kRawTurnLimit = 200;

    // provider is openai or grok; apiKey defaults to the provider's stored key.
    explicit ResponsesClient(AIProvider provider, HTTPSession session = HTTPSession(), KeySource apiKey = {});

    QCoro::Task<AssistantTurn> send(QString model, QString effort, QString system, JSONValue::Array messages,
                                    std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                    CancelToken token) override;

    // The body without "stream"; replayReasoning asks for encrypted reasoning and replays it.
    JSONValue::Object requestBody(const QString& model, const QString& effort, const QString& system,
                                  const JSONValue::Array& messages, const std::vector<ToolDefinition>& tools,
                                  bool allowTools, bool replayReasoning) const;
    // The input items of one message of the conversation.
    JSONValue::Array inputItems(const JSONValue& message, bool replayReasoning) const;
    // An earlier assistant message: its stored raw output when it is known, else rebuilt.
    JSONValue::Array replayItems(const JSONValue::Array& blocks, bool replayReasoning) const;
    // The turn of a final response object; stores the output of a reply that called tools.
    AssistantTurn parseOutput(const JSONValue& response);

    AIProvider provider() const { return m_provider; }
    const HTTPSession& session() const { return m_session; }
    // The call ids under which raw outputs are kept, oldest first.
    std::vector<QString> rawTurnOrder() const;

private:
    // The final response, or nothing when the server refused the replayed reasoning (only
    // with rejectionCheck).
    QCoro::Task<std::optional<JSONValue>> perform(JSONValue::Object body, QString key, bool rejectionCheck,
                                                  TextCallback onText, CancelToken token);
    QCoro::Task<std::optional<JSONValue>> stream(HTTPRequest request, bool rejectionCheck, TextCallback onText,
                                                 CancelToken token);
    // A failed status: nothing for a refused reasoning replay, else throws the mapped error.
    std::optional<JSONValue> failure(int status, const QByteArray& body, bool rejectionCheck) const;
    QString displayName() const { return m_provider.displayName(); }

    AIProvider m_provider;
    HTTPSession m_session;
    KeySource m_apiKey;
    mutable std::mutex m_mutex;
    std::unordered_map<QString, JSONValue::Array> m_rawTurns;
    std::vector<QString> m_rawTurnOrder;
};

} // namespace vorlex
