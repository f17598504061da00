// Chat sessions of the CPU runtime end to end: a small tokenizer of our own over a real chat
// template, and synthetic models scripted to answer each token with a chosen next one.
#include "LibraryTokenizer.h"

#include "runtime/ChatTemplate.h"
#include "runtime/CpuRuntime.h"
#include "runtime/StreamingDetokenizer.h"
#include "runtime/LlamaToolCallParser.h"
#include "runtime/MistralToolCallParser.h"
#include "runtime/QwenToolCallParser.h"

#include "support/RunTask.h"
#include "support/ScriptedGemma.h"
#include "support/ScriptedGlm.h"
#include "support/TestEnvironment.h"
#include "support/TokenizerData.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vorlex::runtime {
namespace {

// The place in the list is the token id: entry i is token 256 + i, so "<|im_end|>" is 257. A test
// below takes the call's JSON as kWords[7], so inserting a word before it moves that too. A whole
// phrase or JSON object is one token, which lets a scripted reply produce it in one step.
const std::vector<std::string> kWords = {"<|im_start|>", "<|im_end|>", "<tool_call>", "</tool_call>", "Hello",
                                         " there", "Let me check.", R"({"name": "clock", "arguments": {"zone": "UTC"}})",
                                         "tick", "tock", "é", "<think>", "</think>"};

// The generation prompt ends in a line break, the token from which scriptedModel() starts its
// chain. A reply in history renders as its text followed by <|im_end|>, just as it was generated,
// so the next prompt begins with what the cache already holds.
constexpr const char* kTemplate =
    "{% if tools %}<|im_start|>system\nTools: {{ tools | tojson }}<|im_end|>\n{% endif %}"
    "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}"
    "{% for c in m.tool_calls %}<tool_call>{\"name\": \"{{ c.function.name }}\", \"arguments\": "
    "{{ c.function.arguments | tojson }}}</tool_call>{% endfor %}<|im_end|>\n{% endfor %}"
    "{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}";

// Older Mistral templates' rule on tool call ids, and a check that a result names its call.
constexpr const char* kMistralIdTemplate =
    "{%- set ns = namespace(last='') -%}"
    "{%- for m in messages -%}"
    "{%- for c in m.tool_calls -%}"
    "{%- if c.id is not string or c.id|length != 9 -%}"
    "{{ raise_exception('Tool call IDs should be alphanumeric strings with length 9!') }}{%- endif -%}"
    "{%- set ns.last = c.id -%}{%- endfor -%}"
    "{%- if m.role == 'tool' and m.tool_call_id != ns.last -%}{{ raise_exception('no such call') }}{%- endif -%}"
    "<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n{%- endfor -%}"
    "{% if add_generation_prompt %}<|im_start|>assistant\n{% endif %}";

// The word must be in the list: for an unknown one the search returns the end, and the id falls
// just past the vocabulary.
int32_t word(const std::string& w)
{
    return int32_t(256 + (std::find(kWords.begin(), kWords.end(), w) - kWords.begin()));
}

// Bytes are tokens 0-255 and the words above follow; encoding takes the longest word first.
class WordTokenizer : public RuntimeTokenizer {
public:
    explicit WordTokenizer(bool withTemplate, const char* templateText = kTemplate)
        : m_withTemplate(withTemplate), m_template(templateText)
    {
    }

    // At each position the longest matching word wins, and a single byte is taken where none
    // matches: "Hello\n" becomes 260 and 10, and "é" becomes the one token 266, not its two UTF-8
    // bytes.
    std::vector<int32_t> encode(std::string_view text, bool) const override
    {
        std::vector<int32_t> ids;
        while (!text.empty()) {
            size_t best = 0;
            // Through unsigned char, so that a byte such as 0xC3 becomes token 195 and not a
            // negative id.
            int32_t id = static_cast<unsigned char>(text[0]);
            for (size_t i = 0; i < kWords.size(); ++i) {
                if (kWords[i].size() > best && text.substr(0, kWords[i].size()) == kWords[i]) {
                    best = kWords[i].size();
                    id = int32_t(256 + i);
                }
            }
            ids.push_back(id);
            // A byte token leaves best at 0; without the floor of 1 the text would never get
            // shorter and the loop would not end.
            text.remove_prefix(std::max<size_t>(best, 1));
        }
        return ids;
    }
    // Byte tokens are appended raw, so a single id can decode to half a UTF-8 character. Ids are
    // not checked: one past the last word would read outside kWords.
    std::string decode(std::span<const int32_t> ids, bool) const override
    {
        std::string text;
        for (int32_t id : ids)
            text += id < 256 ? std::string(1, char(id)) : kWords[size_t(id - 256)];
        return text;
    }
    // Text is a token only if it encodes to exactly one id. Text that splits into several, and
    // empty text, which gives none, have no id.
    std::optional<int32_t> tokenToId(std::string_view token) const override
    {
        const auto ids = encode(token, false);
        return ids.size() == 1 ? std::optional<int32_t>(ids[0]) : std::nullopt;
    }
    std::optional<std::string> idToToken(int32_t id) const override { return decode(std::span(&id, 1), false); }
    std::optional<std::string> bosToken() const override { return std::nullopt; }
    std::optional<std::string> eosToken() const override { return "<|im_end|>"; }
    std::optional<std::string> unknownToken() const override { return std::nullopt; }
    // The generation prompt is requested on each call. Tools enter the context only when given,
    // which is what the template's "if tools" tests, and the entries of the additional context
    // become top-level names such as enable_thinking. An additional context that is not an object
    // is ignored.
    std::vector<int32_t> applyChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                           const TemplateValue* additionalContext) const override
    {
        if (!m_withTemplate)
            throw NoChatTemplateError("no chat template");
        TemplateValue context = TemplateValue::object({{"messages", messages}, {"add_generation_prompt", true}});
        if (tools)
            context = context.with("tools", *tools);
        if (additionalContext && additionalContext->objectValue()) {
            for (const auto& [key, value] : *additionalContext->objectValue())
                context = context.with(key, value);
        }
        return encode(ChatTemplate(m_template).render(context), false);
    }

private:
    bool m_withTemplate;
    // Held as a pointer and not copied, so the text must outlive the tokenizer; the templates in
    // these tests are string literals and do.
    const char* m_template;
};

class WordTokenizerLoader : public RuntimeTokenizerLoader {
public:
    explicit WordTokenizerLoader(bool withTemplate = true, const char* templateText = kTemplate)
        : m_withTemplate(withTemplate), m_template(templateText)
    {
    }
    // The folder is ignored: the vocabulary is fixed above, and only the model itself is read from
    // disk.
    std::unique_ptr<RuntimeTokenizer> load(const QString&) const override
    {
        return std::make_unique<WordTokenizer>(m_withTemplate, m_template);
    }

private:
    bool m_withTemplate;
    const char* m_template;
};

// A model that answers the prompt's final line break with the chain of words given.
QString scriptedModel(const std::vector<std::string>& reply, const char* name = "model")
{
    tools::SyntheticModelSpec spec;
    // One id for each byte and each word, so that each token the tokenizer can produce lies within
    // the model's vocabulary.
    spec.vocabSize = 256 + int(kWords.size());
    spec.dtype = DType::F32;
    spec.eosTokenIds = {word("<|im_end|>")};
    int32_t from = '\n';
    // For {"Hello", "<|im_end|>"} the script is line break → Hello, Hello → <|im_end|>. The next
    // token depends on the current one alone, so a word cannot have two different successors in
    // one reply; a repeated word with the same successor closes a loop that runs until something
    // else stops it.
    for (const std::string& w : reply) {
        spec.script.emplace_back(from, word(w));
        from = word(w);
    }
    // Calls that leave the name at its default write to the same folder name; a test that needs
    // two models at once must name them apart.
    const QString folder = QDir(test::TemporaryHome::path()).filePath(name);
    tools::writeSyntheticModel(folder, spec);
    return folder;
}

// Of the empty fields, the fourth holds the tool calls and the fifth the id of the call that a
// tool result answers.
ChatMessage user(std::string text) { return ChatMessage{ChatMessage::Role::User, std::move(text), {}, {}, {}}; }

// The channel is taken by value, so it lives in the coroutine's own frame until the last event. An
// empty optional ends the stream. An error from next() leaves through co_await and reaches whoever
// runs the task, which the tests on failures and cancelling rely on.
QCoro::Task<std::vector<GenerationEvent>> collect(AsyncChannel<GenerationEvent> channel)
{
    std::vector<GenerationEvent> events;
    while (auto event = co_await channel.next())
        events.push_back(std::move(*event));
    co_return events;
}

// Joining the chunks makes the checks independent of how the reply was divided; tool calls and the
// completion add nothing.
std::string textOf(const std::vector<GenerationEvent>& events)
{
    std::string text;
    for (const auto& e : events) {
        if (const auto* chunk = std::get_if<TextChunk>(&e))
            text += chunk->text;
    }
    return text;
}

// The list must not be empty and its last event must be the completion; with another type std::get
// throws. The result refers into the list, so the list must stay alive while it is used.
const CompletionInfo& completion(const std::vector<GenerationEvent>& events)
{
    return std::get<CompletionInfo>(events.back());
}

// The runtime is a local that ends with this call, while the container it made stays in use.
std::shared_ptr<ModelContainer> load(const QString& folder, bool withTemplate = true)
{
    CpuRuntime runtime;
    return test::runTask(runtime.loadTextModel(folder, std::make_shared<WordTokenizerLoader>(withTemplate)));
}

TEST(SessionTest, StreamsTheReplyAndReusesTheCacheOnTheNextCall)
{
    auto container = load(scriptedModel({"Hello", " there", "<|im_end|>"}));
    SessionOptions options;
    options.history = {ChatMessage{ChatMessage::Role::System, "Be brief.", {}, {}, {}}};
    // This file's default template never reads enable_thinking; passing it shows that an extra
    // name does no harm.
    options.additionalContext = TemplateValue::object({{"enable_thinking", false}});
    auto session = container->makeSession(options);

    const auto first = test::runTask(collect(session->streamReply({user("Hi")}, {})));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(first.back()));
    EXPECT_EQ(textOf(first), "Hello there");
    // "Hello" and " there"; the stop token ends the reply without being counted.
    EXPECT_EQ(completion(first).generatedTokens, 2);
    EXPECT_EQ(completion(first).reusedPromptTokens, 0);

    // The second prompt repeats the first, the reply and the stop token's line: all that the
    // cache holds (prompt and the two fed reply tokens) is reused.
    const auto second = test::runTask(collect(session->streamReply({user("Again")}, {})));
    EXPECT_EQ(textOf(second), "Hello there");
    EXPECT_EQ(completion(second).reusedPromptTokens, completion(first).promptTokens + 2);
    EXPECT_GT(completion(second).promptTokens, completion(first).promptTokens);
}

// A template that ignores enable_thinking and opens a think block itself: the reply's text
// starts with the marker, so the block it closes is whole.
TEST(SessionTest, APromptEndingInsideAThinkBlockStartsTheReplyWithItsMarker)
{
    constexpr const char* thinking = "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n"
                                     "{% endfor %}<|im_start|>assistant\n<think>";
    tools::SyntheticModelSpec spec;
    spec.vocabSize = 256 + int(kWords.size());
    spec.dtype = DType::F32;
    spec.eosTokenIds = {word("<|im_end|>")};
    // The chain starts at <think> and not at a line break, because that is the last token of this
    // prompt. The model itself produces only "tick</think>tock"; the opening marker in the
    // expected text is added by the session.
    spec.script = {{word("<think>"), word("tick")}, {word("tick"), word("</think>")}, {word("</think>"), word("tock")},
                   {word("tock"), word("<|im_end|>")}};
    const QString folder = QDir(test::TemporaryHome::path()).filePath("thinking");
    tools::writeSyntheticModel(folder, spec);
    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadTextModel(folder, std::make_shared<WordTokenizerLoader>(true, thinking)));
    auto session = container->makeSession({});
    const auto events = test::runTask(collect(session->streamReply({user("Hi")}, {})));
    EXPECT_EQ(textOf(events), "<think>tick</think>tock");

    // A closed block, as enable_thinking false leaves it, adds nothing.
    constexpr const char* closed = "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n"
                                   "{% endfor %}<|im_start|>assistant\n<think></think>";
    // The prompt now ends in </think>, so the script must start there.
    spec.script = {{word("</think>"), word("tock")}, {word("tock"), word("<|im_end|>")}};
    const QString closedFolder = QDir(test::TemporaryHome::path()).filePath("closed");
    tools::writeSyntheticModel(closedFolder, spec);
    auto plain = test::runTask(runtime.loadTextModel(closedFolder, std::make_shared<WordTokenizerLoader>(true, closed)));
    // The session is a temporary, but it lasts until the whole expression is done, and runTask()
    // has drained the reply by then.
    EXPECT_EQ(textOf(test::runTask(collect(plain->makeSession({})->streamReply({user("Hi")}, {})))), "tock");
}

// A template that writes results without their ids, and fails unless they come in the order
// of the calls: results given out of order reach it in order, and one that answers no call
// keeps its place.
TEST(SessionTest, ToolResultsReachTheTemplateInTheOrderOfTheirCalls)
{
    // Contents are compared as strings with the previous result's, so the single digits used below
    // state the order the template demands. The first result passes because no text sorts before
    // the empty start value.
    constexpr const char* ordered
        = "{%- set ns = namespace(last='') -%}{%- for m in messages -%}{%- if m.role == 'tool' -%}"
          "{%- if m.content < ns.last -%}{{ raise_exception('out of order') }}{%- endif -%}"
          "{%- set ns.last = m.content -%}{%- endif -%}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n"
          "{%- endfor -%}{{ '<|im_start|>assistant\\n' }}";
    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadTextModel(scriptedModel({"tick", "<|im_end|>"}),
                                                         std::make_shared<WordTokenizerLoader>(true, ordered)));
    const auto result = [](std::string content, std::optional<std::string> id) {
        return ChatMessage{ChatMessage::Role::Tool, std::move(content), {}, {}, std::move(id)};
    };
    SessionOptions options;
    ChatMessage calls{ChatMessage::Role::Assistant, "", {}, {}, {}};
    calls.toolCalls = {ToolCall{"clock", TemplateValue::Object{}, "call_a"}, ToolCall{"clock", TemplateValue::Object{}, "call_b"},
                       ToolCall{"clock", TemplateValue::Object{}, "call_c"}};
    // By their ids the results sort to 1, 2, 3, and 9 keeps its place at the end, so the contents
    // rise and the template accepts them.
    options.history = {user("Hi"), calls, result("3", "call_c"), result("1", "call_a"), result("2", "call_b"),
                       result("9", "unknown")};
    const auto reordered = test::runTask(collect(container->makeSession(options)->streamReply({user("go")}, {})));
    EXPECT_EQ(textOf(reordered), "tick");
    // The one that answers no call stays first, before the others' 1, 2 and 3.
    options.history = {user("Hi"), calls, result("9", "unknown"), result("3", "call_c"), result("1", "call_a"),
                       result("2", "call_b")};
    // The template sees 9 before 1 and raises. That failure is the proof that the unmatched result
    // was not moved to the end.
    EXPECT_THROW(test::runTask(collect(container->makeSession(options)->streamReply({user("go")}, {}))), std::exception);
}

// The stand-in GLM tokenizer, keeping each prompt it renders.
class RecordingLoader : public RuntimeTokenizerLoader {
public:
    // The vector is shared by the test, the loader and each tokenizer it makes, so the test can
    // read the prompt after the reply while the tokenizer belongs to the container.
    explicit RecordingLoader(std::shared_ptr<std::vector<int32_t>> prompt) : m_prompt(std::move(prompt)) {}
    std::unique_ptr<RuntimeTokenizer> load(const QString& folder) const override
    {
        class Recording : public test::LibraryTokenizer {
        public:
            Recording(std::unique_ptr<Tokenizer> t, std::shared_ptr<std::vector<int32_t>> prompt)
                : LibraryTokenizer(std::move(t)), m_prompt(std::move(prompt))
            {
            }
            // Overwrites the shared vector, so it holds the most recent prompt only. A test that
            // sends several messages must look at it before the next one.
            std::vector<int32_t> applyChatTemplate(const TemplateValue& messages, const TemplateValue* tools,
                                                   const TemplateValue* context) const override
            {
                *m_prompt = LibraryTokenizer::applyChatTemplate(messages, tools, context);
                return *m_prompt;
            }

        private:
            std::shared_ptr<std::vector<int32_t>> m_prompt;
        };
        return std::make_unique<Recording>(Tokenizer::load(folder), m_prompt);
    }

private:
    std::shared_ptr<std::vector<int32_t>> m_prompt;
};

// GLM over its stand-in tokenizer and template: results given out of order reach the template
// in the order of their calls, the reply's call is read from its marker tokens and typed by the
// offered schema, and the stop id of generation_config.json ends the turn unseen.
TEST(SessionTest, AGlmConversationRendersInCallOrderAndItsReplyCallsByMarkerTokens)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("glm");
    test::writeScriptedGlm(folder);
    const auto prompt = std::make_shared<std::vector<int32_t>>();
    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadTextModel(folder, std::make_shared<RecordingLoader>(prompt)));
    const TemplateValue tool = TemplateValue::parseJSON(R"({"type": "function", "function": {"name": "get_time",
        "description": "The time.", "parameters": {"type": "object", "properties": {"timezone": {"type": "string"}}}}})");
    // Given to the session and to the expected rendering below alike; otherwise the two prompts
    // could differ for a reason that has nothing to do with call order.
    const TemplateValue context = TemplateValue::object({{"enable_thinking", false}});
    SessionOptions options;
    ChatMessage calls{ChatMessage::Role::Assistant, "Checking.", {}, {}, {}};
    calls.toolCalls = {ToolCall{"get_time", TemplateValue::object({{"timezone", "Europe/Istanbul"}}), "a"},
                       ToolCall{"get_time", TemplateValue::object({{"timezone", "Asia/Tokyo"}}), "b"}};
    options.history = {ChatMessage{ChatMessage::Role::System, "You are Vorlex.", {}, {}, {}}, user("Time in İzmir and Tokyo?"),
                       calls};
    options.tools = std::vector<TemplateValue>{tool};
    options.additionalContext = context;
    // The result for "b" comes before the one for "a", against the order of the calls in the
    // history.
    const auto events = test::runTask(collect(container->makeSession(options)->streamReply(
        {ChatMessage{ChatMessage::Role::Tool, "20:00", {}, {}, std::string("b")},
         ChatMessage{ChatMessage::Role::Tool, "14:00", {}, {}, std::string("a")}},
        {})));

    const TemplateValue tools = TemplateValue::array({tool});
    // The reference is rendered straight from messages already in call order, without a session,
    // and compared token by token. It also fixes the shape the session must give a call: an object
    // with type, function and id.
    const auto expected = Tokenizer::load(test::glmStandInTokenizer())->applyChatTemplate(TemplateValue::parseJSON(R"([
        {"role": "system", "content": "You are Vorlex."}, {"role": "user", "content": "Time in İzmir and Tokyo?"},
        {"role": "assistant", "content": "Checking.", "tool_calls": [
            {"type": "function", "function": {"name": "get_time", "arguments": {"timezone": "Europe/Istanbul"}}, "id": "a"},
            {"type": "function", "function": {"name": "get_time", "arguments": {"timezone": "Asia/Tokyo"}}, "id": "b"}]},
        {"role": "tool", "content": "14:00", "tool_call_id": "a"}, {"role": "tool", "content": "20:00", "tool_call_id": "b"}])"),
        &tools, &context);
    EXPECT_EQ(*prompt, expected);

    // The markers, the name and the arguments of the call must not leak into the visible text.
    EXPECT_EQ(textOf(events), "");
    std::vector<ToolCall> made;
    for (const GenerationEvent& e : events) {
        if (const auto* call = std::get_if<ToolCall>(&e))
            made.push_back(*call);
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].name, "get_time");
    EXPECT_TRUE(made[0].arguments == TemplateValue::object({{"timezone", "UTC"}}));
    EXPECT_EQ(completion(events).generatedTokens, 10);
}

// Gemma 4 over its stand-in tokenizer and later template: results given out of order go into
// the message of their calls as tool_responses, each named after the call its id answers, in
// call order, and the turn stays open after them; one that answers no call stays a turn of its
// own. The reply's call ends it at <|tool_response>, and its result, sent back on the same
// session by the id the call came with, goes into the reply's message too.
TEST(Gemma4SessionTest, ToolResultsGoIntoTheMessageOfTheirCallsByCallId)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, QStringLiteral("gemma3"));
    const QString folder = QDir(test::TemporaryHome::path()).filePath("gemma");
    ASSERT_TRUE(test::writeScriptedGemma(data, folder));
    const auto prompt = std::make_shared<std::vector<int32_t>>();
    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadTextModel(folder, std::make_shared<RecordingLoader>(prompt)));
    const auto result = [](std::string content, const char* id) {
        return ChatMessage{ChatMessage::Role::Tool, std::move(content), {}, {}, std::string(id)};
    };
    SessionOptions options;
    ChatMessage calls{ChatMessage::Role::Assistant, "", {}, {}, {}};
    calls.toolCalls = {ToolCall{"get_time", TemplateValue::object({{"zone", "UTC"}}), "call_a"},
                       ToolCall{"get_zone", TemplateValue::Object{}, "call_b"}};
    // "Europe" answers call_b, the second call, and yet comes first; "late" answers no call.
    options.history = {user("Hi"), calls, result("Europe", "call_b"), result("14:00", "call_a"), result("late", "unknown")};
    const auto session = container->makeSession(options);
    const auto events = test::runTask(collect(session->streamReply({user("go")}, {})));

    const auto tokenizer = Tokenizer::load(folder);
    const std::string text = tokenizer->decode(*prompt);
    // The response for call_a now leads. A result message carries no function name, so get_time
    // and get_zone here can only come from the calls their ids point to. "late" keeps a tool turn
    // of its own.
    EXPECT_TRUE(text.ends_with("<|turn>model\n<|tool_call>call:get_time{zone:<|\"|>UTC<|\"|>}<tool_call|>"
                               "<|tool_call>call:get_zone{}<tool_call|>"
                               "<|tool_response>response:get_time{value:<|\"|>14:00<|\"|>}<tool_response|>"
                               "<|tool_response>response:get_zone{value:<|\"|>Europe<|\"|>}<tool_response|><turn|>\n"
                               "<|turn>tool\nlate<turn|>\n<|turn>user\ngo<turn|>\n<|turn>model\n"))
        << text;
    EXPECT_EQ(textOf(events), "");
    ASSERT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return std::holds_alternative<ToolCall>(e); }), 1);
    EXPECT_EQ(completion(events).generatedTokens, 8);

    const auto call = std::find_if(events.begin(), events.end(), [](const auto& e) { return std::holds_alternative<ToolCall>(e); });
    // Copied out of the event, since the next message has to carry the very id the session handed
    // out with the call.
    const std::optional<std::string> id = std::get<ToolCall>(*call).id;
    ASSERT_TRUE(id);
    const auto answer = test::runTask(collect(session->streamReply({ChatMessage{ChatMessage::Role::Tool, "15:00", {}, {}, id}}, {})));
    // The recorded prompt is now that of the second message. It ends right after the tool
    // response, with no new model turn opened, so the model continues the turn in which it made
    // the call.
    EXPECT_TRUE(tokenizer->decode(*prompt).ends_with(
        "<|turn>model\n<|tool_call>call:get_time{}<tool_call|><|tool_response>response:get_time{value:<|\"|>15:00<|\"|>}"
        "<tool_response|>"))
        << tokenizer->decode(*prompt);
    EXPECT_EQ(textOf(answer), "Done.");
}

TEST(SessionTest, ToolCallsBecomeEventsAndTheRestStaysText)
{
    // kWords[7] is the JSON of a call to clock, a single token between the two markers.
    auto container = load(scriptedModel({"Let me check.", "<tool_call>", kWords[7], "</tool_call>", "<|im_end|>"}));
    SessionOptions options;
    const TemplateValue tool = TemplateValue::parseJSON(R"({"type": "function", "function": {"name": "clock"}})");
    options.tools = std::vector<TemplateValue>{tool};
    auto session = container->makeSession(options);

    const auto events = test::runTask(collect(session->streamReply({user("What time is it?")}, {})));
    // The text, the call and the completion. Markers and JSON appear in no text chunk, which an
    // extra event here would reveal.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<TextChunk>(events[0]).text, "Let me check.");
    const ToolCall& call = std::get<ToolCall>(events[1]);
    EXPECT_EQ(call.name, "clock");
    EXPECT_EQ(call.arguments, TemplateValue::object({{"zone", "UTC"}}));
    // The runtime names a call the model gave no id, by the turn's place.
    EXPECT_EQ(call.id, "call_1_0");

    // Without tools the prompt is shorter; the reply in history renders back as the model wrote it.
    session->setTools(std::nullopt);
    // The tools stood at the very front of the prompt, so without them almost nothing of the
    // cached prefix matches and the count below is close to the whole new prompt. The call's JSON
    // is one token if it renders back character for character and 47 byte tokens if it does not
    // match, so the short prompt also speaks for an exact rendering.
    const auto next = test::runTask(collect(session->streamReply({user("And now?")}, {})));
    EXPECT_LT(completion(next).promptTokens - completion(next).reusedPromptTokens,
              completion(events).promptTokens);
}

TEST(SessionTest, CancellingEndsTheReplyAndTheSessionGoesOn)
{
    // tick → tock → tick is a loop without a stop token, so only maxTokens or a cancel can end the
    // reply.
    auto container = load(scriptedModel({"tick", "tock", "tick"}));
    SessionOptions options;
    // Long enough that the reply is still running when its first chunk has been seen.
    options.generation.maxTokens = 2000;
    auto session = container->makeSession(options);

    CancelSource before;
    before.cancel();
    // Cancelled before the call: the reply must fail with CancelledError, not return an empty
    // result.
    EXPECT_THROW(test::runTask(collect(session->streamReply({user("Count")}, before.token()))), CancelledError);

    CancelSource source;
    // The lambda captures by reference, so the session and the source must outlive the task; it
    // runs to its end inside this test.
    auto cancelled = [&]() -> QCoro::Task<int> {
        auto channel = session->streamReply({user("Count")}, source.token());
        // Waiting for the first event makes sure that the reply is under way, so the cancel hits a
        // running generation and not one still to start.
        co_await channel.next();
        source.cancel();
        // Counts the event awaited above.
        int events = 1;
        try {
            while (co_await channel.next())
                ++events;
        } catch (const CancelledError&) {
            co_return events;
        }
        // Reached only if the channel ended normally, that is, if the cancel was lost; -1 then
        // fails the check that seen is positive.
        co_return -1;
    };
    const int seen = test::runTask(cancelled());
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 2000);

    const auto events = test::runTask(collect(session->streamReply({user("Count")}, {})), std::chrono::seconds(60));
    // The full limit, on the same session that was cancelled twice: neither cancel shortens this
    // reply. Its text starts at "tick" again, as the prompt's final line break demands.
    EXPECT_EQ(completion(events).generatedTokens, 2000);
    EXPECT_EQ(textOf(events).substr(0, 12), "ticktocktick");
}

TEST(SessionTest, FailuresReachTheCaller)
{
    const QString folder = scriptedModel({"Hello", "<|im_end|>"});
    // The tokenizer throws while the prompt is rendered, and the error must keep its type on the
    // way through the channel for callers to tell it apart.
    auto withoutTemplate = load(folder, false)->makeSession({});
    EXPECT_THROW(test::runTask(collect(withoutTemplate->streamReply({user("Hi")}, {}))), NoChatTemplateError);

    auto session = load(folder)->makeSession({});
    ChatMessage picture = user("Look");
    picture.images.emplace_back(4, 4, QImage::Format_RGB32);
    // A text model refuses a message with an image, and the next line shows that a call without
    // any message is refused too. Both use the session that has to answer normally afterwards.
    EXPECT_THROW(test::runTask(collect(session->streamReply({picture}, {}))), RuntimeError);
    EXPECT_THROW(test::runTask(collect(session->streamReply({}, {}))), RuntimeError);
    // The failed calls left nothing behind: the next one starts from an empty history.
    const auto events = test::runTask(collect(session->streamReply({user("Hi")}, {})));
    EXPECT_EQ(textOf(events), "Hello");

    CpuRuntime runtime;
    try {
        test::runTask(runtime.loadVisionModel(folder, std::make_shared<WordTokenizerLoader>()));
        ADD_FAILURE() << "a text model loaded as a vision model";
    } catch (const UnsupportedModelError& e) {
        EXPECT_NE(std::string(e.what()).find("qwen3"), std::string::npos) << e.what();
    }
}

TEST(SessionTest, ToolCallIdsATemplateRefusesAreRenderedInItsForm)
{
    // Nine letters and digits already satisfy the template, so the id passes through unchanged.
    EXPECT_EQ(MistralToolCallParser::templateId("a1B2c3D4e"), "a1B2c3D4e");
    const std::string mapped = MistralToolCallParser::templateId("local_1a2b3c4d");
    EXPECT_EQ(mapped.size(), 9u);
    EXPECT_TRUE(std::all_of(mapped.begin(), mapped.end(), [](unsigned char c) { return std::isalnum(c); }));
    // The same id must map to the same result each time: the call and its result carry it
    // separately, and the template compares the two after mapping.
    EXPECT_EQ(MistralToolCallParser::templateId("local_1a2b3c4d"), mapped);
    // Ids that differ in one character stay apart here, or a result could seem to answer the wrong
    // call.
    EXPECT_NE(MistralToolCallParser::templateId("local_1a2b3c4e"), mapped);

    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadTextModel(scriptedModel({"Hello", "<|im_end|>"}),
                                                         std::make_shared<WordTokenizerLoader>(true, kMistralIdTemplate)));
    SessionOptions options;
    const ToolCall call{"clock", TemplateValue::object({}), "local_1a2b3c4d"};
    // The id is 14 characters long with an underscore, so the template would raise on it as it
    // stands. That the reply arrives shows both places were mapped alike.
    options.history = {user("What time is it?"), ChatMessage{ChatMessage::Role::Assistant, "", {}, {call}, {}},
                       ChatMessage{ChatMessage::Role::Tool, "12:00", {}, {}, "local_1a2b3c4d"}};
    auto session = container->makeSession(options);
    const auto events = test::runTask(collect(session->streamReply({user("Thanks")}, {})));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(events.back()));
    EXPECT_EQ(textOf(events), "Hello");

    // A result for a call the conversation never made still fails, with the template's error.
    options.history.back().toolCallId = "local_00000000";
    // The changed options take effect only in a new session. The stray id has a form the template
    // refuses too, yet the expected error is the one about the missing call and not the one about
    // length.
    auto stray = container->makeSession(options);
    try {
        test::runTask(collect(stray->streamReply({user("Thanks")}, {})));
        ADD_FAILURE() << "rendered";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no such call"), std::string::npos) << e.what();
    }
}

TEST(StreamingTest, DetokenizerHoldsBackHalfCharacters)
{
    // A byte-level reply: "é" (C3 A9) arrives one byte per token.
    WordTokenizer tokenizer(true);
    StreamingDetokenizer detokenizer(tokenizer);
    EXPECT_EQ(detokenizer.add('a'), "a");
    // 0xC3 opens a two-byte character, so nothing can be shown until the next byte arrives.
    EXPECT_EQ(detokenizer.add(0xC3), "");
    EXPECT_EQ(detokenizer.add(0xA9), "\xC3\xA9");
    EXPECT_EQ(detokenizer.add('\n'), "\n");
    EXPECT_EQ(detokenizer.add(0xE2), "");
    // 0xE2 opens a three-byte character that never comes. At the end the held byte is handed over
    // as it is, so the text still equals what the model produced.
    EXPECT_EQ(detokenizer.finish(), "\xE2");
}

TEST(StreamingTest, ToolCallMarkersSplitAcrossChunks)
{
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string text;
        std::vector<std::string> calls;
    };
    // "<tools>" starts like the marker, so its beginning is held back and then released once the
    // "s" rules the marker out. In the split case "A " and " B" remain around the call, hence two
    // spaces. The line break between two calls is ordinary text. What cannot be read as a call
    // comes back whole, markers included.
    const std::vector<Case> cases = {
        {"plain text", {"Hello", " <tool", "s>"}, "Hello <tools>", {}},
        {"marker in pieces", {"A <tool_", "call>{\"name\": \"f\", \"argu", "ments\": {\"x\": 1}}</tool", "_call> B"}, "A  B", {"f"}},
        {"arguments as a JSON string", {"<tool_call>\n{\"name\": \"g\", \"arguments\": \"{\\\"y\\\": 2}\"}\n</tool_call>"}, "", {"g"}},
        {"two calls", {"<tool_call>{\"name\": \"a\"}</tool_call>\n<tool_call>{\"name\": \"b\", \"arguments\": {}}</tool_call>"}, "\n", {"a", "b"}},
        {"unreadable call stays text", {"<tool_call>{name: f}</tool_call>"}, "<tool_call>{name: f}</tool_call>", {}},
        {"unclosed call stays text", {"x<tool_call>{\"name\": \"f\""}, "x<tool_call>{\"name\": \"f\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QwenToolCallParser parser;
        std::vector<GenerationEvent> events;
        for (const std::string& chunk : c.chunks) {
            for (auto& e : parser.add(chunk))
                events.push_back(std::move(e));
        }
        // Releases what is still held back; without it the unclosed call would vanish from the
        // text.
        for (auto& e : parser.finish())
            events.push_back(std::move(e));
        std::vector<std::string> calls;
        for (const auto& e : events) {
            if (const auto* call = std::get_if<ToolCall>(&e)) {
                calls.push_back(call->name);
                // Holds for the call without arguments and for the one whose arguments came as a
                // JSON string: both must arrive as an object.
                EXPECT_TRUE(call->arguments.isObject());
            }
        }
        EXPECT_EQ(textOf(events), c.text);
        // The parser's own record of the text must agree with the chunks it gave out.
        EXPECT_EQ(parser.text(), c.text);
        EXPECT_EQ(calls, c.calls);
    }
}

// Mistral's and Llama 3's formats, fed in the chunks given; calls as name and arguments.
TEST(StreamingTest, MistralAndLlamaToolCallsSplitAcrossChunks)
{
    struct Case {
        const char* what;
        bool mistral; // else Llama 3
        std::vector<std::string> chunks;
        std::string text;
        // The arguments are JSON text, parsed before the comparison, so spacing does not matter.
        std::vector<std::pair<std::string, std::string>> calls;
    };
    // The end of Mistral's JSON has to be found by its nesting, and braces or quotes inside a
    // string must not count, as in the "}\"{ ]" case. Text resumes after it, so "Sure. " and "
    // done" join with two spaces. For Llama a call is recognised only at the start of the reply or
    // after its tag; the same JSON in the middle of a sentence stays text, and so does code after
    // the tag.
    const std::vector<Case> cases = {
        {"one call", true, {"[TOOL_CALLS]get_weather[ARGS]{\"city\": \"Paris\"}"}, "", {{"get_weather", R"({"city": "Paris"})"}}},
        {"two calls", true, {"[TOOL_CALLS]a[ARGS]{}[TOOL_CALLS]b[ARGS]{\"n\": [1, {\"m\": 2}]}"}, "",
         {{"a", "{}"}, {"b", R"({"n": [1, {"m": 2}]})"}}},
        {"braces and quotes in strings", true, {R"([TOOL_CALLS]say[ARGS]{"t": "}\"{ ]"})"}, "", {{"say", R"({"t": "}\"{ ]"})"}}},
        {"the list form", true, {R"([TOOL_CALLS][{"name": "a", "arguments": {"x": 1}}, {"name": "b", "arguments": {}}])"}, "",
         {{"a", R"({"x": 1})"}, {"b", "{}"}}},
        {"chunks inside the marker and the JSON", true, {"Sure. [TOOL", "_CAL", "LS]f[AR", "GS]{\"k\": \"v", "\"}", " done"},
         "Sure.  done", {{"f", R"({"k": "v"})"}}},
        {"broken JSON kept", true, {"[TOOL_CALLS]f[ARGS]{\"k\": }"}, "[TOOL_CALLS]f[ARGS]{\"k\": }", {}},
        {"unclosed JSON kept", true, {"[TOOL_CALLS]f[ARGS]{\"k\": 1"}, "[TOOL_CALLS]f[ARGS]{\"k\": 1", {}},
        {"a list entry without a name", true, {R"([TOOL_CALLS][{"arguments": {}}])"}, R"([TOOL_CALLS][{"arguments": {}}])", {}},
        {"plain text with a bracket", true, {"[TOOL", " is a word"}, "[TOOL is a word", {}},
        {"a bare call", false, {"{\"name\": \"f\", \"para", "meters\": {\"q\": \"a}b\"}}"}, "", {{"f", R"({"q": "a}b"})"}}},
        {"two calls with a semicolon", false, {"{\"name\": \"a\", \"parameters\": {}}; {\"name\": \"b\", \"parameters\": {\"x\": 2}}"},
         "", {{"a", "{}"}, {"b", R"({"x": 2})"}}},
        {"text before a tagged call", false, {"Let me look. <|python", "_tag|>{\"name\": \"s\", \"parameters\": {}}"},
         "Let me look. ", {{"s", "{}"}}},
        {"JSON in the middle of text stays text", false, {"See {\"name\": \"f\", \"parameters\": {}}"},
         "See {\"name\": \"f\", \"parameters\": {}}", {}},
        {"code after the tag stays text", false, {"<|python_tag|>brave_search.call(query=\"x\")"},
         "<|python_tag|>brave_search.call(query=\"x\")", {}},
        {"broken call stays text", false, {"{\"name\": \"f\", \"parameters\": [}"}, "{\"name\": \"f\", \"parameters\": [}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both parsers share one interface, so the loop below feeds them in the same way.
        std::unique_ptr<ToolCallParser> parser;
        if (c.mistral)
            parser = std::make_unique<MistralToolCallParser>();
        else
            parser = std::make_unique<LlamaToolCallParser>();
        std::vector<GenerationEvent> events;
        for (const std::string& chunk : c.chunks) {
            for (auto& e : parser->add(chunk))
                events.push_back(std::move(e));
        }
        for (auto& e : parser->finish())
            events.push_back(std::move(e));
        std::vector<std::pair<std::string, std::string>> calls;
        size_t index = 0;
        for (const auto& e : events) {
            if (const auto* call = std::get_if<ToolCall>(&e)) {
                // Fatal, because a call too many would make the next lines read past the end of
                // the expected list.
                ASSERT_LT(index, c.calls.size());
                EXPECT_EQ(call->name, c.calls[index].first);
                EXPECT_EQ(call->arguments, TemplateValue::parseJSON(c.calls[index].second));
                ++index;
            }
        }
        // Catches missing calls, which the loop above cannot notice.
        EXPECT_EQ(index, c.calls.size());
        EXPECT_EQ(textOf(events), c.text);
        EXPECT_EQ(parser->text(), c.text);
    }
}

} // namespace
} // namespace vorlex::runtime
