// Chat sessions over the tokenizer library: the real Qwen3 tokenizer and chat template
// (fetched test data) on a small random model with Qwen3's vocabulary, the same tokenizer with
// our Qwen3-VL template over a tiny Qwen3-VL folder, and the tokenizer files of a tiny
// Mistral 3 folder with its image encoder.
#include "FamilyModel.h"
#include "LibraryTokenizer.h"

#include "runtime/CpuRuntime.h"
#include "runtime/HarmonyParser.h"
#include "runtime/ImagePixels.h"
#include "runtime/ImagePrompt.h"
#include "runtime/LlamaToolCallParser.h"
#include "runtime/QwenToolCallParser.h"
#include "runtime/QwenVisionEncoder.h"
#include "runtime/Tokenizer.h"

#include "support/RunTask.h"
#include "support/TestEnvironment.h"
#include "support/TokenizerData.h"
#include "synthetic-model/SyntheticModel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlex::runtime {
namespace {

using test::LibraryLoader;
using test::LibraryTokenizer;

QCoro::Task<std::vector<GenerationEvent>> collect(AsyncChannel<GenerationEvent> channel)
{
    std::vector<GenerationEvent> events;
    while (auto event = co_await channel.next())
        events.push_back(std::move(*event));
    co_return events;
}

TEST(RealTokenizerSessionTest, Qwen3TemplateConversationsWithToolsRunAndReuseTheCache)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, QStringLiteral("qwen3"));
    tools::SyntheticModelSpec spec;
    spec.vocabSize = 151936;
    spec.bits = 4;
    spec.eosTokenIds = {151645, 151643};
    spec.tokenizerFrom = data;
    const QString folder = QDir(test::TemporaryHome::path()).filePath("qwen3-tiny");
    tools::writeSyntheticModel(folder, spec);

    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadTextModel(folder, std::make_shared<LibraryLoader>()));
    const TemplateValue tool = TemplateValue::parseJSON(
        R"({"type": "function", "function": {"name": "clock", "description": "The time.", "parameters": {"type": "object", "properties": {"zone": {"type": "string"}}}}})");
    const TemplateValue context = TemplateValue::object({{"enable_thinking", false}, {"tools_in_user_message", false}});
    SessionOptions options;
    options.history = {ChatMessage{ChatMessage::Role::System, "You are terse.", {}, {}, {}}};
    options.tools = std::vector<TemplateValue>{tool};
    options.additionalContext = context;
    options.generation.temperature = 0.0f;
    options.generation.maxTokens = 5;
    auto session = container->makeSession(options);

    const auto first = test::runTask(
        collect(session->streamReply({ChatMessage{ChatMessage::Role::User, "Time?", {}, {}, {}}}, {})), std::chrono::seconds(60));
    const auto& info = std::get<CompletionInfo>(first.back());
    EXPECT_GT(info.generatedTokens, 0);

    // The session renders its messages in the hubs' form: the same prompt as the library
    // gives for that conversation written out by hand.
    const auto tokenizer = Tokenizer::load(folder);
    const TemplateValue tools = TemplateValue::array({tool});
    const auto expected = tokenizer->applyChatTemplate(
        TemplateValue::parseJSON(R"([{"role": "system", "content": "You are terse."}, {"role": "user", "content": "Time?"}])"),
        &tools, &context);
    EXPECT_EQ(info.promptTokens, int(expected.size()));

    ChatMessage call{ChatMessage::Role::Assistant, "", {}, {}, {}};
    call.toolCalls.push_back(ToolCall{"clock", TemplateValue::object({{"zone", "UTC"}}), std::string("call_1")});
    ChatMessage result{ChatMessage::Role::Tool, "12:00", {}, {}, std::string("call_1")};
    const auto second = test::runTask(collect(session->streamReply({call, result}, {})), std::chrono::seconds(60));
    const auto& next = std::get<CompletionInfo>(second.back());
    // Qwen3's template writes an earlier assistant turn without the empty reasoning block of
    // its generation prompt, so the cache is reused up to the start of that turn.
    const auto conversation = TemplateValue::parseJSON(
        R"([{"role": "system", "content": "You are terse."}, {"role": "user", "content": "Time?"}])");
    const size_t beforeReply =
        tokenizer->encode(tokenizer->renderChatTemplate(conversation, &tools, &context, false), false).size();
    EXPECT_GE(next.reusedPromptTokens, int(beforeReply));
    EXPECT_GT(next.promptTokens, info.promptTokens);
}

// Each family's tokenizer picks the parser of its call format: Llama 3's and Qwen3's real
// files, and the Llama 3 one's calls read from a reply it decodes.
TEST(RealTokenizerSessionTest, ToolCallFormatsFollowTheTokenizer)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(llama, "llama3");
    VORLEX_REQUIRE_TOKENIZER_DATA(qwen, "qwen3");
    const LibraryTokenizer llama3(Tokenizer::load(llama));
    const LibraryTokenizer qwen3(Tokenizer::load(qwen));
    EXPECT_TRUE(dynamic_cast<QwenToolCallParser*>(ToolCallParser::forTokenizer(qwen3).get()));
    const auto parser = ToolCallParser::forTokenizer(llama3);
    ASSERT_TRUE(dynamic_cast<LlamaToolCallParser*>(parser.get()));
    const std::vector<int32_t> reply = llama3.encode(R"({"name": "get_time", "parameters": {"zone": "UTC"}})", false);
    std::vector<GenerationEvent> events = parser->add(llama3.decode(reply, false));
    for (auto& e : parser->finish())
        events.push_back(std::move(e));
    ASSERT_EQ(parser->calls().size(), 1u);
    EXPECT_EQ(parser->calls()[0].name, "get_time");
    EXPECT_EQ(parser->text(), "");
}

// Harmony replies, read on the ids of the real gpt-oss tokenizer one token at a time: only
// final-channel text is passed on, prefixed once with the final marker, and never analysis,
// not even part of it while it streams; a message to functions.NAME is one call, and one whose
// arguments cannot be read stays text.
TEST(RealTokenizerSessionTest, HarmonyRepliesShowOnlyTheFinalChannelAndCallFunctions)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, "gptoss");
    const LibraryTokenizer tokenizer(Tokenizer::load(data));
    const auto markers = HarmonyParser::markersOf(tokenizer);
    ASSERT_TRUE(markers);
    EXPECT_EQ(markers->channel, 200005);
    EXPECT_EQ(markers->message, 200008);
    EXPECT_EQ(markers->call, 200012);
    struct Case {
        const char* what;
        const char* reply;
        std::string text; // the events' text
        const char* call; // the one call's name, if any
        const char* city; // its "city" argument
    };
    const std::string marker = "<|channel|>final<|message|>";
    const std::vector<Case> cases = {
        {"final only", "<|channel|>final<|message|>Hello there.<|return|>", marker + "Hello there.", nullptr, nullptr},
        {"analysis then final",
         "<|channel|>analysis<|message|>The user greets; secret plan.<|end|><|start|>assistant<|channel|>final"
         "<|message|>Hi! How can I help?<|return|>",
         marker + "Hi! How can I help?", nullptr, nullptr},
        {"analysis then a call",
         "<|channel|>analysis<|message|>Need the weather; secret plan.<|end|><|start|>assistant<|channel|>commentary "
         "to=functions.get_weather <|constrain|>json<|message|>{\"city\": \"Paris\"}<|call|>",
         "", "get_weather", "Paris"},
        {"the recipient before the channel",
         "<|start|>assistant to=functions.get_weather<|channel|>commentary json<|message|>{\"city\": \"Oslo\"}",
         "", "get_weather", "Oslo"},
        {"a preamble then a call",
         "<|channel|>commentary<|message|>Let me look that up; secret plan.<|end|><|start|>assistant"
         "<|channel|>commentary to=functions.get_weather<|message|>{\"city\":\"Rome\"}<|call|>",
         "", "get_weather", "Rome"},
        {"unreadable arguments",
         "<|channel|>commentary to=functions.get_weather <|constrain|>json<|message|>{\"city\": <|call|>",
         marker + "{\"city\": ", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> ids = tokenizer.encode(c.reply, false);
        EXPECT_NE(std::find(ids.begin(), ids.end(), markers->message), ids.end());
        HarmonyParser parser(tokenizer, *markers);
        std::string text;
        std::vector<ToolCall> calls;
        const auto take = [&](std::vector<GenerationEvent> events) {
            for (GenerationEvent& e : events) {
                if (auto* chunk = std::get_if<TextChunk>(&e))
                    text += chunk->text;
                else if (auto* call = std::get_if<ToolCall>(&e))
                    calls.push_back(*call);
            }
            EXPECT_EQ(text.find("secret"), std::string::npos);
            EXPECT_EQ(text.find("plan"), std::string::npos);
        };
        for (int32_t id : ids)
            take(parser.add(id));
        take(parser.finish());
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(parser.text(), c.text.empty() ? "" : c.text.substr(marker.size()));
        ASSERT_EQ(calls.size(), c.call ? 1u : 0u);
        EXPECT_EQ(parser.calls().size(), calls.size());
        if (c.call) {
            EXPECT_EQ(calls[0].name, c.call);
            const TemplateValue* city = calls[0].arguments.member("city");
            ASSERT_TRUE(city && city->stringValue());
            EXPECT_EQ(*city->stringValue(), c.city);
        }
    }
}

QImage picture(int seed)
{
    QImage image(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgb((x * 6 + seed) % 256, (y * 6 + 3 * seed) % 256, (x * y + seed) % 256));
    return image;
}

// The folder's config.json and tokenizer_config.json name no end token.
void withoutEndTokens(const QString& folder)
{
    QFile config(folder + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::ReadWrite));
    QJsonObject top = QJsonDocument::fromJson(config.readAll()).object();
    ASSERT_TRUE(top.contains("eos_token_id"));
    top["eos_token_id"] = QJsonArray();
    config.resize(0);
    config.write(QJsonDocument(top).toJson());
    config.close();
    QFile tokenizerConfig(folder + "/tokenizer_config.json");
    ASSERT_TRUE(tokenizerConfig.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tokenizerConfig.write("{}");
}

ChatMessage withImage(std::string text, int seed)
{
    ChatMessage message{ChatMessage::Role::User, std::move(text), {}, {}, {}};
    message.images.push_back(picture(seed));
    return message;
}

// A tiny Ministral 3 folder with its encoder and its own tokenizer files, loaded through the
// vision factory, answers image turns; the cache is reused over an image only when it is the
// same image.
TEST(SessionTest, ImageTurnsRunThroughTheVisionFactoryAndReuseOnlyTheSameImage)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("mistral3");
    test::writeFamilyModel(folder, "mistral3");
    // No end token, so a reply runs until its budget.
    withoutEndTokens(folder);

    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadVisionModel(folder, std::make_shared<LibraryLoader>()));
    EXPECT_TRUE(container->takesImages());
    // "[INST]", the 1024 × 1024 image of the media settings shrunk to 56 × 56 (2 × 2 merged
    // patches: 6 tokens), "Look", "[/INST]".
    constexpr int kImageBegin = 6, kPromptTokens = 6 + 6 + 4 + 7;

    SessionOptions options;
    options.generation.maxTokens = 6;
    // The likeliest token every time, so the replies are the same on every run.
    options.generation.temperature = 0;
    auto session = container->makeSession(options);
    const auto first = test::runTask(collect(session->streamReply({withImage("Look", 1)}, {})));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(first.back()));
    EXPECT_EQ(std::get<CompletionInfo>(first.back()).promptTokens, kPromptTokens);
    EXPECT_EQ(std::get<CompletionInfo>(first.back()).generatedTokens, 6);
    // The image in the history is not encoded again: its part of the cache is reused.
    const auto second
        = test::runTask(collect(session->streamReply({ChatMessage{ChatMessage::Role::User, "More", {}, {}, {}}}, {})));
    EXPECT_GE(std::get<CompletionInfo>(second.back()).reusedPromptTokens, kPromptTokens);

    // A reply cancelled after its prompt leaves that prompt in the cache but not in the
    // history: the next prompt has the same tokens, with another image of the same size.
    options.generation.maxTokens = 2000;
    auto other = container->makeSession(options);
    CancelSource source;
    auto cancelled = [&]() -> QCoro::Task<bool> {
        auto channel = other->streamReply({withImage("Look", 2)}, source.token());
        co_await channel.next();
        source.cancel();
        try {
            while (co_await channel.next()) {
            }
        } catch (const CancelledError&) {
            co_return true;
        }
        co_return false;
    };
    ASSERT_TRUE(test::runTask(cancelled()));
    const auto another = test::runTask(collect(other->streamReply({withImage("Look", 3)}, {})), std::chrono::seconds(60));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(another.back()));
    EXPECT_EQ(std::get<CompletionInfo>(another.back()).promptTokens, kPromptTokens);
    EXPECT_EQ(std::get<CompletionInfo>(another.back()).reusedPromptTokens, kImageBegin);

    // A text-only container refuses images, the vision one takes text turns too.
    auto plain = test::runTask(runtime.loadTextModel(folder, std::make_shared<LibraryLoader>()));
    EXPECT_FALSE(plain->takesImages());
    EXPECT_THROW(test::runTask(collect(plain->makeSession({})->streamReply({withImage("Look", 1)}, {}))), RuntimeError);
}

// A tiny Qwen3-VL folder through the vision factory: an image's turn on its grid of positions,
// and over another image of the same size the cache is reused only up to its first token.
TEST(SessionTest, QwenImageTurnsReuseTheCacheUpToTheFirstDifferentImage)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("qwen3_vl");
    test::writeFamilyModel(folder, "qwen3_vl");
    // No end token, so a reply runs until its budget.
    withoutEndTokens(folder);

    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadVisionModel(folder, std::make_shared<LibraryLoader>()));
    EXPECT_TRUE(container->takesImages());
    // "<|im_start|>user\n<|vision_start|>", 4 pads (16 × 16 pixels, 2 × 2 merged patches),
    // "<|vision_end|>Look<|im_end|>\n", "<|im_start|>assistant\n".
    constexpr int kImageBegin = 7, kPromptTokens = 7 + 4 + 7 + 11;
    SessionOptions options;
    options.generation.maxTokens = 2000;
    options.generation.temperature = 0;
    auto session = container->makeSession(options);
    CancelSource source;
    auto cancelled = [&]() -> QCoro::Task<bool> {
        auto channel = session->streamReply({withImage("Look", 2)}, source.token());
        co_await channel.next();
        source.cancel();
        try {
            while (co_await channel.next()) {
            }
        } catch (const CancelledError&) {
            co_return true;
        }
        co_return false;
    };
    ASSERT_TRUE(test::runTask(cancelled()));
    const auto another = test::runTask(collect(session->streamReply({withImage("Look", 3)}, {})), std::chrono::seconds(60));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(another.back()));
    EXPECT_EQ(std::get<CompletionInfo>(another.back()).promptTokens, kPromptTokens);
    EXPECT_EQ(std::get<CompletionInfo>(another.back()).reusedPromptTokens, kImageBegin);

    // The text factory on the folder loads its text model alone and refuses images.
    auto plain = test::runTask(runtime.loadTextModel(folder, std::make_shared<LibraryLoader>()));
    EXPECT_FALSE(plain->takesImages());
}

// A tiny Gemma 4 folder with its encoder and tokenizer through the vision factory answers an
// image turn, and the next turn reuses the cache over the image.
TEST(SessionTest, GemmaImageTurnsRunThroughTheVisionFactory)
{
    const QString folder = QDir(test::TemporaryHome::path()).filePath("gemma4_vision_session");
    test::writeFamilyModel(folder, "gemma4_vision");
    // No end token, so a reply runs until its budget.
    withoutEndTokens(folder);

    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadVisionModel(folder, std::make_shared<LibraryLoader>()));
    EXPECT_TRUE(container->takesImages());
    // "<|turn>user\n", the image shrunk to 24 × 24 (<|image>, 4 pooled blocks, <image|>),
    // "Look", "<turn|>\n", "<|turn>model\n".
    constexpr int kPromptTokens = 6 + 6 + 4 + 2 + 7;
    SessionOptions options;
    options.generation.maxTokens = 6;
    options.generation.temperature = 0;
    auto session = container->makeSession(options);
    const auto first = test::runTask(collect(session->streamReply({withImage("Look", 1)}, {})));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(first.back()));
    EXPECT_EQ(std::get<CompletionInfo>(first.back()).promptTokens, kPromptTokens);
    EXPECT_EQ(std::get<CompletionInfo>(first.back()).generatedTokens, 6);
    const auto second
        = test::runTask(collect(session->streamReply({ChatMessage{ChatMessage::Role::User, "More", {}, {}, {}}}, {})));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(second.back()));
    EXPECT_GE(std::get<CompletionInfo>(second.back()).reusedPromptTokens, kPromptTokens);
}

// Qwen3's real tokenizer with the Qwen3-VL template over a tiny Qwen3-VL folder of Qwen's
// vocabulary: an image turn renders <|vision_start|><|image_pad|><|vision_end|>, and the runtime
// expands the pad to the image's tokens on their grid.
TEST(RealTokenizerSessionTest, AnImageTurnsPadIsExpandedToTheImagesTokens)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(data, "qwen3");
    const QString folder = QDir(test::TemporaryHome::path()).filePath("qwen3_vl-real");
    test::writeFamilyModel(folder, "qwen3_vl", {"--qwen-vocab"});
    ASSERT_TRUE(test::writeTokenizerWithTemplate(data, folder, VORLEX_RUNTIME_TEST_DIR "/qwen3_vl_chat_template.jinja"));

    const auto tokenizer = Tokenizer::load(folder);
    const std::vector<int32_t> rendered = tokenizer->applyChatTemplate(
        TemplateValue::parseJSON(R"([{"role": "user", "content": [{"type": "image"}, {"type": "text", "text": "Look"}]}])"),
        nullptr, nullptr);
    const auto config = QwenVisionEncoder::readConfig(folder);
    const auto encoder = QwenVisionEncoder::load(folder, config);
    // 40 × 40 pixels brought down to the 16 × 16 the folder allows: 2 × 2 merged patches.
    const ImageTensor image = encoder->prepare(ImagePixels::fromImage(picture(1)));
    const ImagePrompt prompt = ImagePrompt::expand(rendered, {image}, *encoder);
    const auto pad = std::find(rendered.begin(), rendered.end(), 151655);
    ASSERT_NE(pad, rendered.end());
    ASSERT_TRUE(pad > rendered.begin() && pad + 1 < rendered.end());
    EXPECT_EQ(pad[-1], 151652);
    EXPECT_EQ(pad[1], 151653);
    std::vector<int32_t> expected(rendered.begin(), pad);
    expected.insert(expected.end(), 4, 151655);
    expected.insert(expected.end(), pad + 1, rendered.end());
    EXPECT_EQ(prompt.tokens, expected);
    const int s = int(pad - rendered.begin());
    ASSERT_EQ(prompt.positions.size(), expected.size());
    EXPECT_EQ(prompt.positions[size_t(s) + 3].row, s + 1);
    EXPECT_EQ(prompt.positions[size_t(s) + 3].column, s + 1);
    EXPECT_EQ(prompt.positions[size_t(s) + 4].time, s + 2) << "the text after the image goes on from its largest + 1";

    // The session through the vision factory feeds the same prompt.
    CpuRuntime runtime;
    auto container = test::runTask(runtime.loadVisionModel(folder, std::make_shared<LibraryLoader>()));
    SessionOptions options;
    options.generation.maxTokens = 1;
    const auto events = test::runTask(collect(container->makeSession(options)->streamReply({withImage("Look", 1)}, {})));
    ASSERT_TRUE(std::holds_alternative<CompletionInfo>(events.back()));
    EXPECT_EQ(std::get<CompletionInfo>(events.back()).promptTokens, int(expected.size()));
}

} // namespace
} // namespace vorlex::runtime
