#pragma once

#include "llm/HTTPRequest.h"
#include "llm/HTTPSession.h"
#include "llm/LLMClient.h"

#include <QtCore/QByteArray>

#include <functional>
#include <mutex>
#include <optional>

namespace vorlex {

// The model client for the Anthropic Messages interface. It sends the conversation almost as
// it stands and adds the envelope: the system prompt as one block cached for an hour, a cache
// mark on the newest content block, the effort, the tools, the server-side container to reuse,
// and a streamed exchange when a text callback is given. One client may serve overlapping
// requests from any thread that runs an event loop.
class ClaudeClient final : public LLMClient {
public:
    using KeySource = std::function<std::optional<QString>()>;

    // The settings key of the endpoint ("https://api.anthropic.com" unless set); the key is only
    // sent over https or to a loopback address.
    static inline const QString kEndpointSetting = QStringLiteral("anthropicEndpoint");

    // apiKey defaults to the stored Anthropic key.
    explicit ClaudeClient(HTTPSession session = HTTPSession(), KeySource apiKey = {});

    QCoro::Task<AssistantTurn> send(QString model, QString effort, QString system, JSONValue::Array messages,
                                    std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                    CancelToken token) override;

    // A copy of messages whose newest content block carries {"type": "ephemeral"} as its
    // "cache_control"; unchanged when the last message has no object as its last block.
    static JSONValue::Array markCacheBreakpoint(JSONValue::Array messages);
    // Some assistant message holds a "server_tool_use" block.
    static bool hasServerToolUse(const JSONValue::Array& messages);
    // The user text of a failed status; counts "provider_<status>" among the errors.
    static QString httpErrorMessage(int status, const QByteArray& body);

    std::optional<QString> lastContainerID() const;
    const HTTPSession& session() const { return m_session; }

private:
    JSONValue::Object makeBody(const QString& model, const QString& effort, const QString& system,
                               const JSONValue::Array& messages, const std::vector<ToolDefinition>& tools,
                               bool allowTools) const;
    HTTPRequest makeRequest(const JSONValue::Object& body, const QString& key) const;
    QCoro::Task<AssistantTurn> stream(JSONValue::Object body, QString key, TextCallback onText, CancelToken token);
    AssistantTurn oneShotTurn(int status, const QByteArray& body);
    void keepContainerID(const std::optional<QString>& id);

    HTTPSession m_session;
    KeySource m_apiKey;
    mutable std::mutex m_mutex;
    std::optional<QString> m_lastContainerID;
};

} // namespace vorlex
