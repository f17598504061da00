#include "runtime/CpuRuntime.h"

#include "runtime/ModelConfig.h"
#include "runtime/DecoderModel.h"
#include "runtime/ImagePixels.h"
#include "runtime/ImagePrompt.h"
#include "runtime/GemmaVisionEncoder.h"
#include "runtime/PixtralEncoder.h"
#include "runtime/QwenVisionEncoder.h"
#include "runtime/Sampler.h"
#include "runtime/StreamingDetokenizer.h"
#include "runtime/GemmaToolCallParser.h"
#include "runtime/HarmonyParser.h"
#include "runtime/MistralToolCallParser.h"
#include "runtime/ToolCallParser.h"

#include "foundation/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vorlex::runtime {
namespace {
using Clock = std::chrono::steady_clock;

// The one compute thread. It lives as long as the process: a reply's last reference to its
// session may be dropped on this very thread, which must then not be the one to stop it.
SerialQueue& computeQueue()
{
    static SerialQueue* queue = new SerialQueue(QStringLiteral("com.kestrova.vorlex.runtime"));
    return *queue;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

const char* roleName(ChatMessage::Role role)
{
    switch (role) {
    case ChatMessage::Role::User:
        return "user";
    case ChatMessage::Role::Assistant:
        return "assistant";
    case ChatMessage::Role::System:
        return "system";
    case ChatMessage::Role::Tool:
        return "tool";
    }
    return "user";
}

// A message as chat templates read it, in the hubs' form; with mistralIds, tool call ids in
// the 9-character form older Mistral templates demand. A message with images has a list of
// parts as its content, the images first, for which the template writes its image token.
// responses: the results of an assistant's calls, for templates that read them there.
TemplateValue templateMessage(const ChatMessage& message, bool mistralIds, TemplateValue::Array responses = {})
{
    const auto id = [&](const std::string& given) {
        return mistralIds ? MistralToolCallParser::templateId(given) : given;
    };
    TemplateValue::Object object;
    object.emplace_back("role", roleName(message.role));
    if (message.images.empty()) {
        object.emplace_back("content", message.content);
    } else {
        TemplateValue::Array parts;
        for (size_t i = 0; i < message.images.size(); ++i)
            parts.emplace_back(TemplateValue::object({{"type", "image"}}));
        if (!message.content.empty())
            parts.emplace_back(TemplateValue::object({{"type", "text"}, {"text", message.content}}));
        object.emplace_back("content", std::move(parts));
    }
    if (!message.toolCalls.empty()) {
        TemplateValue::Array calls;
        for (const ToolCall& call : message.toolCalls) {
            TemplateValue::Object function;
            function.emplace_back("name", call.name);
            function.emplace_back("arguments", call.arguments);
            TemplateValue::Object entry;
            entry.emplace_back("type", "function");
            entry.emplace_back("function", std::move(function));
            if (call.id)
                entry.emplace_back("id", id(*call.id));
            calls.emplace_back(std::move(entry));
        }
        object.emplace_back("tool_calls", std::move(calls));
    }
    if (!responses.empty())
        object.emplace_back("tool_responses", std::move(responses));
    if (message.toolCallId)
        object.emplace_back("tool_call_id", id(*message.toolCallId));
    return TemplateValue(std::move(object));
}

// The conversation with each run of tool results after an assistant's calls in the order of
// those calls, as templates that write results without their call's name or id (GLM's)
// need; results that answer none of the calls keep their places.
std::vector<ChatMessage> resultsInCallOrder(std::vector<ChatMessage> conversation)
{
    for (size_t i = 0; i < conversation.size(); ++i) {
        const std::vector<ToolCall>& calls = conversation[i].toolCalls;
        size_t end = i + 1;
        while (end < conversation.size() && conversation[end].role == ChatMessage::Role::Tool)
            ++end;
        if (calls.empty() || end == i + 1)
            continue;
        // The places of the results that answer a call, and those results by the call's place.
        std::vector<size_t> places;
        std::vector<std::pair<size_t, ChatMessage>> answers;
        for (size_t m = i + 1; m < end; ++m) {
            const auto& id = conversation[m].toolCallId;
            const auto call = std::find_if(calls.begin(), calls.end(), [&](const ToolCall& c) { return id && c.id == id; });
            if (call == calls.end())
                continue;
            places.push_back(m);
            answers.emplace_back(size_t(call - calls.begin()), std::move(conversation[m]));
        }
        std::stable_sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k < places.size(); ++k)
            conversation[places[k]] = std::move(answers[k].second);
        i = end - 1;
    }
    return conversation;
}

// The conversation as templates read it. With resultsInCalls (Gemma 4's templates), the tool
// results that follow an assistant's calls go into that message as tool_responses [{name,
// response}], each named after the call its id answers, and not as messages of their own;
// a result that answers none of the calls stays a message.
TemplateValue::Array templateMessages(const std::vector<ChatMessage>& conversation, bool mistralIds, bool resultsInCalls)
{
    TemplateValue::Array messages;
    for (size_t i = 0; i < conversation.size(); ++i) {
        const std::vector<ToolCall>& calls = conversation[i].toolCalls;
        TemplateValue::Array responses;
        size_t next = i + 1;
        for (; resultsInCalls && next < conversation.size() && conversation[next].role == ChatMessage::Role::Tool; ++next) {
            const ChatMessage& result = conversation[next];
            const auto call = std::find_if(calls.begin(), calls.end(),
                                           [&](const ToolCall& c) { return result.toolCallId && c.id == result.toolCallId; });
            if (call == calls.end())
                break;
            responses.emplace_back(TemplateValue::object({{"name", call->name}, {"response", result.content}}));
        }
        messages.push_back(templateMessage(conversation[i], mistralIds, std::move(responses)));
        i = next - 1;
    }
    return messages;
}

// Whether the prompt's last think marker opens a block.
bool opensThinking(const RuntimeTokenizer& tokenizer, const std::vector<int32_t>& prompt)
{
    const auto open = tokenizer.tokenToId("<think>"), close = tokenizer.tokenToId("</think>");
    if (!open || !close)
        return false;
    for (auto it = prompt.rbegin(); it != prompt.rend(); ++it) {
        if (*it == *open)
            return true;
        if (*it == *close)
            return false;
    }
    return false;
}

class CpuModelContainer;

// All of a session that the compute thread reads and changes.
struct SessionState {
    std::shared_ptr<CpuModelContainer> container;
    std::vector<ChatMessage> history;
    std::optional<std::vector<TemplateValue>> tools;
    TemplateValue context;
    GenerateParameters parameters;
    MediaSettings media;
    KVCache cache;
    // The image key (ImagePrompt) of each position the cache holds.
    std::vector<uint64_t> keys;
    Sampler sampler;
};

class CpuModelContainer : public ModelContainer, public std::enable_shared_from_this<CpuModelContainer> {
public:
    CpuModelContainer(QString folder, std::unique_ptr<DecoderModel> model, std::unique_ptr<RuntimeTokenizer> tokenizer,
                      std::unique_ptr<VisionEncoder> vision = nullptr)
        : m_folder(std::move(folder)), m_model(std::move(model)), m_tokenizer(std::move(tokenizer)),
          m_vision(std::move(vision))
    {
        m_stopTokens = m_model->config().eosTokenIds;
        if (const auto eos = m_tokenizer->eosToken()) {
            if (const auto id = m_tokenizer->tokenToId(*eos))
                m_stopTokens.push_back(*id);
        }
    }

    QString folder() const override { return m_folder; }
    bool takesImages() const override { return m_vision != nullptr; }
    std::shared_ptr<ChatSession> makeSession(SessionOptions options) override;

    const DecoderModel& model() const { return *m_model; }
    const RuntimeTokenizer& tokenizer() const { return *m_tokenizer; }
    const VisionEncoder* vision() const { return m_vision.get(); }
    bool isStop(int32_t token) const
    {
        return std::find(m_stopTokens.begin(), m_stopTokens.end(), token) != m_stopTokens.end();
    }

private:
    QString m_folder;
    std::unique_ptr<DecoderModel> m_model;
    std::unique_ptr<RuntimeTokenizer> m_tokenizer;
    std::unique_ptr<VisionEncoder> m_vision;
    std::vector<int32_t> m_stopTokens;
};

// One reply, run on the compute thread; events go into the channel as they happen.
void generate(SessionState& state, std::vector<ChatMessage> messages, const CancelToken& cancel,
              AsyncChannel<GenerationEvent>& channel)
{
    const CpuModelContainer& container = *state.container;
    const DecoderModel& model = container.model();
    const RuntimeTokenizer& tokenizer = container.tokenizer();
    const VisionEncoder* vision = container.vision();
    for (const ChatMessage& m : messages) {
        if (!m.images.empty() && !vision)
            throw RuntimeError("This model does not take images");
    }

    std::vector<ChatMessage> conversation = state.history;
    conversation.insert(conversation.end(), messages.begin(), messages.end());
    std::optional<TemplateValue> tools;
    if (state.tools)
        tools = TemplateValue(TemplateValue::Array(state.tools->begin(), state.tools->end()));
    const std::vector<ChatMessage> ordered = resultsInCallOrder(conversation);
    const bool resultsInCalls = tokenizer.tokenToId(GemmaToolCallParser::kResponseText).has_value();
    const auto render = [&](bool mistralIds) {
        return tokenizer.applyChatTemplate(TemplateValue(templateMessages(ordered, mistralIds, resultsInCalls)),
                                           tools ? &*tools : nullptr, &state.context);
    };
    // A template that refuses our tool call ids (older Mistral ones take 9 alphanumerics
    // only) gets each in a stable form of that kind; the conversation keeps its own.
    const bool foreignIds = std::any_of(conversation.begin(), conversation.end(), [](const ChatMessage& m) {
        if (m.toolCallId && MistralToolCallParser::templateId(*m.toolCallId) != *m.toolCallId)
            return true;
        return std::any_of(m.toolCalls.begin(), m.toolCalls.end(), [](const ToolCall& call) {
            return call.id && MistralToolCallParser::templateId(*call.id) != *call.id;
        });
    });
    std::vector<int32_t> rendered;
    try {
        rendered = render(false);
    } catch (const NoChatTemplateError&) {
        throw;
    } catch (const std::exception&) {
        if (!foreignIds)
            throw;
        rendered = render(true);
    }
    if (rendered.empty())
        throw RuntimeError("The chat template gave an empty prompt");

    // Every image of the conversation, in the order the template placed them.
    std::vector<ImageTensor> images;
    for (const ChatMessage& m : conversation) {
        for (const QImage& image : m.images) {
            if (!vision)
                throw RuntimeError("This model does not take images");
            images.push_back(vision->prepare(ImagePixels::fromImage(image, state.media.imageSize)));
        }
    }
    const ImagePrompt imagePrompt
        = images.empty() ? ImagePrompt::text(std::move(rendered)) : ImagePrompt::expand(rendered, images, *vision);
    const std::vector<int32_t>& prompt = imagePrompt.tokens;

    // Keep what the cache shares with this prompt, images included; at least the last prompt
    // token is fed again, since its logits start the reply. Tokens generated after the last
    // prompt are text.
    KVCache& cache = state.cache;
    state.keys.resize(size_t(cache.length()), 0);
    const auto& cached = cache.tokens();
    size_t shared = 0;
    while (shared < cached.size() && shared < prompt.size() && cached[shared] == prompt[shared]
           && state.keys[shared] == imagePrompt.keys[shared])
        ++shared;
    // A turn whose cache could outgrow the memory left fails before any work.
    model.checkContext(int(std::min(prompt.size() + size_t(std::max(0, state.parameters.maxTokens)),
                                    size_t(model.config().maxPositions))));
    // A sliding layer's ring may no longer hold what the prefix needs: the cache then keeps
    // less, and what it dropped is fed again.
    const int reused = cache.truncate(int(std::min(shared, prompt.size() - 1)));

    const auto promptStart = Clock::now();
    // The encoder's rows for the images not yet in the cache, in place of their tokens'
    // embeddings.
    std::vector<std::vector<float>> encoded;
    std::vector<const float*> embeddings;
    if (!imagePrompt.runs.empty()) {
        embeddings.assign(prompt.size() - size_t(reused), nullptr);
        const int width = vision->outputWidth();
        for (const ImagePrompt::Run& run : imagePrompt.runs) {
            if (run.end <= reused)
                continue;
            encoded.push_back(vision->encode(images[run.image], cancel));
            const std::vector<float>& rows = encoded.back();
            size_t row = 0;
            for (int p = run.begin; p < run.end; ++p) {
                if (prompt[size_t(p)] != vision->embeddingToken())
                    continue;
                if ((row + 1) * size_t(width) > rows.size())
                    throw RuntimeError("The image encoder gave fewer rows than the image has tokens");
                if (p >= reused)
                    embeddings[size_t(p - reused)] = rows.data() + row * size_t(width);
                ++row;
            }
        }
    }
    state.keys.assign(imagePrompt.keys.begin(), imagePrompt.keys.end());
    std::vector<float> logits(size_t(model.config().vocabSize));
    // Positions on an image's grid for a model that lays them out so.
    std::span<const RotaryPosition> positions = imagePrompt.positions;
    model.forward(std::span(prompt).subspan(size_t(reused)), cache, logits, cancel, state.parameters.prefillStepSize,
                  embeddings, positions.empty() ? positions : positions.subspan(size_t(reused)));
    const double promptSeconds = seconds(promptStart);

    StreamingDetokenizer detokenizer(tokenizer);
    const auto parser = ToolCallParser::forTokenizer(tokenizer, state.tools ? *state.tools : std::vector<TemplateValue>{});
    // A harmony reply is read on its tokens instead.
    std::optional<HarmonyParser> harmony;
    if (const auto markers = HarmonyParser::markersOf(tokenizer))
        harmony.emplace(tokenizer, *markers);
    // A call without an id of its own gets one here, the same in the event and in the
    // history, so that the results the caller sends back find their calls by it (templates
    // that name or order results by their call read it); the turn's place keeps it unique.
    std::vector<ToolCall> calls;
    auto send = [&](std::vector<GenerationEvent> events) {
        for (GenerationEvent& e : events) {
            if (auto* call = std::get_if<ToolCall>(&e)) {
                if (!call->id)
                    call->id = "call_" + std::to_string(conversation.size()) + "_" + std::to_string(calls.size());
                calls.push_back(*call);
            }
            channel.send(std::move(e));
        }
    };
    // A template that ignores enable_thinking may leave the prompt inside an open think
    // block; the reply's text then starts with the block's marker, so that it closes in the
    // text and the reasoning stays out of what is shown.
    if (!harmony && opensThinking(tokenizer, prompt))
        send(parser->add("<think>"));
    const auto generationStart = Clock::now();
    int generated = 0;
    while (generated < state.parameters.maxTokens) {
        cancel.throwIfCancelled();
        const int32_t token = state.sampler.sample(logits, cache.tokens());
        if (container.isStop(token) || parser->endsReply(token))
            break;
        ++generated;
        send(harmony ? harmony->add(token) : parser->addToken(token, detokenizer.add(token)));
        if (generated == state.parameters.maxTokens || cache.length() >= model.config().maxPositions)
            break;
        const int32_t fed[1] = {token};
        model.forward(fed, cache, logits, cancel);
    }
    if (harmony) {
        send(harmony->finish());
    } else {
        send(parser->add(detokenizer.finish()));
        send(parser->finish());
    }

    ChatMessage reply;
    reply.role = ChatMessage::Role::Assistant;
    reply.content = harmony ? harmony->text() : parser->text();
    reply.toolCalls = std::move(calls);
    conversation.push_back(std::move(reply));
    state.history = std::move(conversation);
    channel.send(CompletionInfo{int(prompt.size()), reused, generated, promptSeconds, seconds(generationStart)});
}

class CpuChatSession : public ChatSession {
public:
    explicit CpuChatSession(std::shared_ptr<SessionState> state) : m_state(std::move(state)) {}

    void setTools(std::optional<std::vector<TemplateValue>> tools) override
    {
        // Through the compute thread, so a reply already asked for keeps the list it had.
        computeQueue().post([state = m_state, tools = std::move(tools)]() mutable { state->tools = std::move(tools); });
    }

    AsyncChannel<GenerationEvent> streamReply(std::vector<ChatMessage> messages, CancelToken cancel) override
    {
        AsyncChannel<GenerationEvent> channel;
        computeQueue().post([state = m_state, messages = std::move(messages), cancel, channel]() mutable {
            try {
                if (messages.empty())
                    throw RuntimeError("A reply needs at least one new message");
                generate(*state, std::move(messages), cancel, channel);
                channel.close();
            } catch (...) {
                channel.close(std::current_exception());
            }
        });
        return channel;
    }

private:
    std::shared_ptr<SessionState> m_state;
};

std::shared_ptr<ChatSession> CpuModelContainer::makeSession(SessionOptions options)
{
    auto state = std::make_shared<SessionState>(SessionState{shared_from_this(), std::move(options.history),
                                                             std::move(options.tools), std::move(options.additionalContext),
                                                             options.generation, options.media, m_model->makeCache(),
                                                             {}, Sampler(options.generation, &m_model->pool())});
    return std::make_shared<CpuChatSession>(std::move(state));
}
} // namespace

// The work is a named local, not a temporary inside co_await: GCC 12 destroys such
// temporaries of a coroutine twice.
QCoro::Task<std::shared_ptr<ModelContainer>> CpuRuntime::loadTextModel(QString folder,
                                                                      std::shared_ptr<const RuntimeTokenizerLoader> loader)
{
    auto load = [folder, loader]() -> std::shared_ptr<ModelContainer> {
        auto model = DecoderModel::load(folder);
        auto tokenizer = loader->load(folder);
        return std::make_shared<CpuModelContainer>(folder, std::move(model), std::move(tokenizer));
    };
    std::shared_ptr<ModelContainer> container = co_await runOn(computeQueue(), std::move(load));
    co_return container;
}

QCoro::Task<std::shared_ptr<ModelContainer>> CpuRuntime::loadVisionModel(QString folder,
                                                                        std::shared_ptr<const RuntimeTokenizerLoader> loader)
{
    auto load = [folder, loader]() -> std::shared_ptr<ModelContainer> {
        // Mistral 3, Qwen3-VL and Gemma 4 folders have encoders that run here.
        if (!ModelConfig::load(folder).hasVision)
            throw UnsupportedModelError("The vision model architecture " + ModelConfig::architectureOf(folder)
                                        + " is not supported yet");
        auto tokenizer = loader->load(folder);
        const std::string architecture = ModelConfig::architectureOf(folder);
        std::unique_ptr<VisionEncoder> vision;
        uint64_t visionBytes = 0;
        if (architecture == "qwen3_vl" || architecture == "Qwen3VLForConditionalGeneration") {
            auto encoder = QwenVisionEncoder::load(folder, QwenVisionEncoder::readConfig(folder));
            visionBytes = encoder->weightBytes();
            vision = std::move(encoder);
        } else if (architecture == "gemma4" || architecture == "Gemma4ForConditionalGeneration") {
            auto encoder = GemmaVisionEncoder::load(
                folder, GemmaVisionEncoder::readConfig(folder, [&](std::string_view token) { return tokenizer->tokenToId(token); }));
            visionBytes = encoder->weightBytes();
            vision = std::move(encoder);
        } else {
            const auto config = PixtralEncoder::readConfig(
                folder, [&](std::string_view token) { return tokenizer->tokenToId(token); });
            auto encoder = PixtralEncoder::load(folder, config);
            visionBytes = encoder->weightBytes();
            vision = std::move(encoder);
        }
        // The encoder's weights take their part of the memory the text model's may use.
        const uint64_t memory = DecoderModel::usableMemory();
        auto model = DecoderModel::load(folder, ThreadPool::shared(), memory > visionBytes ? memory - visionBytes : 0);
        // An image row: the text model's width, once more for each DeepStack layer.
        const ModelConfig& text = model->config();
        if (vision->outputWidth() != (1 + text.deepstackLayers) * text.hiddenSize)
            throw RuntimeError("The image projector's width differs from the text model's");
        return std::make_shared<CpuModelContainer>(folder, std::move(model), std::move(tokenizer), std::move(vision));
    };
    std::shared_ptr<ModelContainer> container = co_await runOn(computeQueue(), std::move(load));
    co_return container;
}

} // namespace vorlex::runtime
