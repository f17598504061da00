#pragma once

#include "runtime/GenerateParameters.h"
#include "runtime/RuntimeError.h"
#include "runtime/TemplateValue.h"

#include "foundation/AsyncChannel.h"
#include "foundation/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlex::runtime {

// The on-device language-model runtime as the program sees it: model containers loaded from
// a model folder, chat sessions over a container that keep their key-value cache between
// calls, and replies streamed as events. CpuRuntime runs it on this machine's cores; tests of
// the code above it may script their own.

// The runtime's tokenizer: what it needs to turn a conversation into tokens and tokens back
// into text. A loader adapts a tokenizer library to it.
class RuntimeTokenizer {
public:
    virtual ~RuntimeTokenizer() = default;
    virtual std::vector<int32_t> encode(std::string_view text, bool addSpecialTokens) const = 0;
    virtual std::string decode(std::span<const int32_t> ids, bool skipSpecialTokens) const = 0;
    virtual std::optional<int32_t> tokenToId(std::string_view token) const = 0;
    virtual std::optional<std::string> idToToken(int32_t id) const = 0;
    virtual std::optional<std::string> bosToken() const = 0;
    virtual std::optional<std::string> eosToken() const = 0;
    virtual std::optional<std::string> unknownToken() const = 0;
    // The conversation rendered by the model's chat template, with the prompt for the
    // assistant's turn, as token ids. messages is an array of objects (role, content,
    // tool_calls, tool_call_id); tools an array of tool descriptions, or none; the additional
    // context's members become template variables. Throws NoChatTemplateError when the
    // tokenizer has no chat template; other errors pass through.
    virtual std::vector<int32_t> applyChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                                   const TemplateValue* additionalContext) const = 0;
};

// Gives the runtime the tokenizer of a model folder while it loads a container; called on
// the runtime's own thread. Its errors end the load unchanged.
class RuntimeTokenizerLoader {
public:
    virtual ~RuntimeTokenizerLoader() = default;
    virtual std::unique_ptr<RuntimeTokenizer> load(const QString& folder) const = 0;
};

// A tool call of the model: one function name and its arguments (an object).
struct ToolCall {
    std::string name;
    TemplateValue arguments;
    std::optional<std::string> id;
};

// One message of a conversation in the runtime's form.
struct ChatMessage {
    enum class Role { User, Assistant, System, Tool };
    Role role = Role::User;
    std::string content;
    std::vector<QImage> images;
    std::vector<ToolCall> toolCalls;       // assistant messages
    std::optional<std::string> toolCallId; // tool messages: the call answered
};

// How images reach a model that takes them.
struct MediaSettings {
    QSize imageSize{1024, 1024}; // every image is resized to this before the model sees it
};

struct SessionOptions {
    std::vector<ChatMessage> history;
    GenerateParameters generation;
    MediaSettings media;
    // An object whose members are handed to the chat template (e.g. "enable_thinking").
    TemplateValue additionalContext = TemplateValue::Object{};
    // Tool descriptions ({"type": "function", "function": {...}}); none offers no tools.
    std::optional<std::vector<TemplateValue>> tools;
};

// Events of a streamed reply, in the order they happened.
struct TextChunk {
    std::string text;
};
struct CompletionInfo {
    int promptTokens = 0;       // the whole rendered conversation
    int reusedPromptTokens = 0; // of those, served from the session's cache
    int generatedTokens = 0;
    double promptSeconds = 0;
    double generationSeconds = 0;
};
using GenerationEvent = std::variant<TextChunk, ToolCall, CompletionInfo>;

// A conversation with one model. It holds its history and the key-value cache of everything
// it was fed or generated, so the next reply only computes what is new. Replies of one
// session are generated one after another, never at once.
class ChatSession {
public:
    virtual ~ChatSession() = default;
    // The tool list of the replies asked for from now on.
    virtual void setTools(std::optional<std::vector<TemplateValue>> tools) = 0;
    // Adds messages (at least one) to the conversation and generates the reply off the
    // calling thread. The channel yields text chunks and tool calls as they come, then one
    // CompletionInfo, and closes; a failure closes it with the error (CancelledError when
    // cancel fired). Afterwards the session holds the messages and the reply; after a
    // failure it holds neither.
    virtual AsyncChannel<GenerationEvent> streamReply(std::vector<ChatMessage> messages, CancelToken cancel) = 0;
};

// A loaded model with its tokenizer, shared by the sessions made over it.
class ModelContainer {
public:
    virtual ~ModelContainer() = default;
    virtual QString folder() const = 0;
    virtual bool takesImages() const = 0;
    virtual std::shared_ptr<ChatSession> makeSession(SessionOptions options) = 0;
};

class LocalRuntime {
public:
    virtual ~LocalRuntime() = default;
    // Load a text-only model, or one that also takes images, from a model folder. Errors:
    // RuntimeError (UnsupportedModelError for an architecture the runtime does not run),
    // and the tokenizer loader's own.
    virtual QCoro::Task<std::shared_ptr<ModelContainer>> loadTextModel(QString folder,
                                                                       std::shared_ptr<const RuntimeTokenizerLoader> loader)
        = 0;
    virtual QCoro::Task<std::shared_ptr<ModelContainer>> loadVisionModel(QString folder,
                                                                         std::shared_ptr<const RuntimeTokenizerLoader> loader)
        = 0;
};

} // namespace vorlex::runtime
