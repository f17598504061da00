#pragma once

#include "foundation/AsyncMutex.h"
#include "llm/LLMClient.h"
#include "runtime/LocalRuntime.h"

#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorlex {

// The client of the on-device provider: it answers with a downloaded model through the
// on-device runtime. It keeps the runtime's chat session of its last call, so a conversation
// that only grew (the agent's next step) feeds just its new messages to the model's cache.
// Calls of one client run one after another; a later call waits for the running one.
class LocalClient final : public LLMClient {
public:
    class ContainerStore;

    // The session of the last successful call and what it already holds: the system prompt,
    // the messages of that call and the assistant reply it returned, one fingerprint each.
    struct SessionCache {
        QString modelID;
        std::shared_ptr<runtime::ChatSession> session;
        std::vector<int64_t> fingerprints;
    };

    // Over ContainerStore::shared().
    LocalClient();
    explicit LocalClient(ContainerStore& store);

    // model is a catalogue id (any other id counts as a model without images); effort is not
    // used. Throws AppError "error.local.notDownloaded" / "error.local.noMessage", the
    // runtime's and the tokenizer's errors unchanged, CancelledError.
    QCoro::Task<AssistantTurn> send(QString model, QString effort, QString system, JSONValue::Array messages,
                                    std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                    CancelToken token) override;

    std::optional<SessionCache> sessionCache() const;

    // A hash of the value's JSON text with sorted keys, stable within one run; 0 when the value
    // cannot be written (a number that is not finite).
    static int64_t messageFingerprint(const JSONValue& value);

    // The visible reply in a model's raw text: reasoning blocks, channel markers and end-of-turn
    // tokens removed; an unfinished reasoning block hides everything from its start.
    static QString cleanOutput(const QString& raw);
    // The turn from what the stream gave; logs a reply that is empty once cleaned.
    static AssistantTurn assembleTurn(const QString& raw, const std::vector<runtime::ToolCall>& calls,
                                      int64_t promptTokens, int64_t generatedTokens);

    // One conversation message in the runtime's form (zero or more messages).
    static std::vector<runtime::ChatMessage> chatMessages(const JSONValue& message, bool vision);
    struct ToolResultContent {
        QString text;
        std::vector<QImage> images;
    };
    static ToolResultContent toolResultContent(const JSONValue& block, bool vision);
    // The runtime's description of a function tool; none without an object "input_schema".
    static std::optional<runtime::TemplateValue> toolSpec(const ToolDefinition& tool);
    // Values the runtime takes: booleans, integers, other numbers, texts, lists and objects of
    // them; anything else (null) becomes its text.
    static runtime::TemplateValue sendableDictionary(const JSONValue::Object& dictionary);
    static runtime::TemplateValue sendableValue(const JSONValue& value);

private:
    QCoro::Task<AssistantTurn> run(QString model, QString system, JSONValue::Array messages,
                                   std::vector<ToolDefinition> tools, bool allowTools, TextCallback onText,
                                   CancelToken token);
    void setSessionCache(std::optional<SessionCache> cache);

    ContainerStore& m_store;
    AsyncMutex m_calls;
    mutable std::mutex m_mutex;
    std::optional<SessionCache> m_sessionCache;
};

} // namespace vorlex
