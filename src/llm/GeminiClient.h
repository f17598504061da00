#pragma once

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

// The model client for Google's Gemini generate-content interface. It translates the
// conversation from the Messages form into Gemini "contents" and reads replies back into it.
// Gemini signs the function calls of a thinking model and wants each signature back with its
// call; the Messages form has no place for it, so the client remembers the signatures of the
// last 200 signed calls by call id and puts them back when those calls are sent again.
//
// Calls may overlap and come from any thread that runs an event loop. The signature memory is
// read while a request is built and written, in one step under the client's lock, when a reply
// has been read; overlapping calls see each other's signatures in the order those steps ran.
class GeminiClient final : public LLMClient {
public:
    using KeySource = std::function<std::optional<QString>()>;

    // The settings key of the endpoint ("https://generativelanguage.googleapis.com" unless set);
    // the key is only sent over https or to a loopback address.
    static inline const QString kEndpointSetting = QStringLiteral("geminiEndpoint");
    static constexpr size_t kSignatureLimit = 200;

    // apiKey defaults to the stored Gemini key.
    explicit GeminiClient(HTTPSession session = HTTPSession(), KeySource apiKey = {});

    QCoro::Task<AssistantTurn> send(QString model, QString effort, QString system, JSONValue::Array messages,
                                    std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                    CancelToken token) override;

    // The conversation as Gemini contents, with the remembered signatures on their calls.
    JSONValue::Array contents(const JSONValue::Array& messages) const;
    // The turn of one Gemini response; remembers the signatures of its function calls. Throws
    // AppError for a blocked prompt, a missing candidate and an empty refused or cut reply.
    AssistantTurn parseResponse(const JSONValue& response);

    // {"inlineData": …} of an image block whose source holds base64 data.
    static std::optional<JSONValue> imagePart(const JSONValue& block);
    struct ToolResultContent {
        QString text;
        JSONValue::Array images;
    };
    static ToolResultContent toolResultContent(const JSONValue& block);
    static QString stopReason(const QString& finishReason, bool hasToolUses, const QString& text,
                              const JSONValue::Array& blocks);

    const HTTPSession& session() const { return m_session; }
    // The remembered signature of a call id.
    std::optional<QString> signature(const QString& callID) const;
    // The remembered call ids, oldest first.
    std::vector<QString> signatureOrder() const;

private:
    JSONValue::Object makeBody(const QString& model, const QString& effort, const QString& system,
                               const JSONValue::Array& messages, const std::vector<ToolDefinition>& tools,
                               bool allowTools) const;
    QCoro::Task<AssistantTurn> stream(HTTPRequest request, TextCallback onText, CancelToken token);
    void rememberSignature(const QString& callID, const QString& signature);

    HTTPSession m_session;
    KeySource m_apiKey;
    mutable std::mutex m_mutex;
    std::unordered_map<QString, QString> m_signatures;
    std::vector<QString> m_signatureOrder;
};

} // namespace vorlex
