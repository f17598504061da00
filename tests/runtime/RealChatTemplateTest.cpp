#include "PythonReference.h"
#include "runtime/Tokenizer.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace vorlex;
using namespace vorlex::runtime;

namespace {

const char* const kTools = R"([
  {"type": "function", "function": {"name": "get_weather", "description": "Current weather for a city, in °C.",
    "parameters": {"type": "object", "properties": {"city": {"type": "string", "description": "City name, e.g. \"İzmir\""},
      "unit": {"type": "string", "enum": ["celsius", "fahrenheit"]}, "days": {"type": "integer", "minimum": 1}},
      "required": ["city"]}}},
  {"type": "function", "function": {"name": "run_shell", "description": "Runs <cmd> & returns its output",
    "parameters": {"type": "object", "properties": {"command": {"type": "string"}, "timeout": {"type": "number", "default": 2.5}},
      "required": ["command", "timeout"]}}}
])";

struct Conversation {
    const char* name;
    const char* messages;
    bool withTools;
    const char* extra; // additional context, JSON object
    bool addGenerationPrompt;
};

const Conversation kConversations[] = {
    {"system and user", R"([{"role": "system", "content": "You are Vorlex, a helpful assistant."},
                            {"role": "user", "content": "Merhaba! Bugün hava nasıl?"}])", false, "{}", true},
    {"user only, no prompt", R"([{"role": "user", "content": "Hi"}])", false, "{}", false},
    {"tools, calls and results", R"([
        {"role": "system", "content": "You can use tools."},
        {"role": "user", "content": "Weather in İzmir and list my files"},
        {"role": "assistant", "content": "", "tool_calls": [
            {"id": "local_1", "type": "function", "function": {"name": "get_weather", "arguments": {"city": "İzmir", "unit": "celsius", "days": 2}}},
            {"type": "function", "function": {"name": "run_shell", "arguments": {"timeout": 1.0, "command": "ls -la ~ | head"}}}]},
        {"role": "tool", "tool_call_id": "local_1", "content": "{\"temp\": 21, \"sky\": \"clear\"}"},
        {"role": "tool", "content": "total 0\ndrwxr-xr-x  .\n"},
        {"role": "assistant", "content": "It is 21 °C and clear."},
        {"role": "user", "content": "Thanks!"}])", true, "{}", true},
    {"tools without system, text and call", R"([
        {"role": "user", "content": "Run date"},
        {"role": "assistant", "content": "Let me check.", "tool_calls": [{"name": "run_shell", "arguments": "{\"command\": \"date\"}"}]},
        {"role": "tool", "content": "Mon"}])", true, "{}", true},
    {"reasoning across turns", R"([
        {"role": "user", "content": "2+2?"},
        {"role": "assistant", "content": "<think>\nAdd them.\n</think>\n\n4"},
        {"role": "user", "content": "And 3+3?"},
        {"role": "assistant", "reasoning_content": "Again addition.", "content": "6"},
        {"role": "user", "content": "<tool_response>\nnot really a tool\n</tool_response>"},
        {"role": "assistant", "content": "<think>\nhm\n</think>\nOK"}])", false, "{}", false},
    {"thinking off", R"([{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Name a colour."}])", true,
     R"({"enable_thinking": false, "tools_in_user_message": false})", true},
};

QJsonArray hubRendering(const std::vector<std::string>& cases)
{
    std::string request = "{\"cases\": [";
    for (size_t i = 0; i < cases.size(); ++i)
        request += (i ? ", " : "") + cases[i];
    request += "]}";
    return QJsonDocument::fromJson(
               test::runPythonReference(QStringLiteral("render_template.py"), QByteArray::fromStdString(request)))
        .array();
}

void expectRendersLikeTheHub(const QString& family)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(folder, family);
    const auto tokenizer = Tokenizer::load(folder);
    const QString config = folder + QStringLiteral("/tokenizer_config.json");
    std::vector<std::string> cases;
    for (const Conversation& c : kConversations)
        cases.push_back(std::string("{\"config\": ") + test::jsonQuoted(config.toStdString()) + ", \"messages\": " + c.messages
                        + ", \"tools\": " + (c.withTools ? kTools : "null") + ", \"extra\": " + c.extra
                        + ", \"add_generation_prompt\": " + (c.addGenerationPrompt ? "true" : "false") + "}");
    const QJsonArray expected = hubRendering(cases);
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(std::size(kConversations)));
    const TemplateValue tools = TemplateValue::parseJSON(kTools);
    for (size_t i = 0; i < std::size(kConversations); ++i) {
        const Conversation& c = kConversations[i];
        SCOPED_TRACE(c.name);
        const QJsonObject reference = expected[static_cast<qsizetype>(i)].toObject();
        ASSERT_TRUE(reference.value(QStringLiteral("ok")).toBool())
            << reference.value(QStringLiteral("error")).toString().toStdString();
        const TemplateValue messages = TemplateValue::parseJSON(c.messages);
        const TemplateValue extra = TemplateValue::parseJSON(c.extra);
        const std::string rendered =
            tokenizer->renderChatTemplate(messages, c.withTools ? &tools : nullptr, &extra, c.addGenerationPrompt);
        EXPECT_EQ(rendered, reference.value(QStringLiteral("output")).toString().toStdString());
        if (c.addGenerationPrompt) {
            EXPECT_EQ(tokenizer->applyChatTemplate(messages, c.withTools ? &tools : nullptr, &extra),
                      tokenizer->encode(rendered, false));
        }
    }
}

} // namespace

TEST(RealChatTemplate, Qwen3RendersLikeTheHub)
{
    expectRendersLikeTheHub(QStringLiteral("qwen3"));
}

TEST(RealChatTemplate, Llama3RendersLikeTheHub)
{
    expectRendersLikeTheHub(QStringLiteral("llama3"));
}

TEST(RealChatTemplate, AppliedTemplateStartsWithTheTemplatesOwnTokens)
{
    VORLEX_REQUIRE_TOKENIZER_DATA(folder, QStringLiteral("llama3"));
    const auto tokenizer = Tokenizer::load(folder);
    const TemplateValue messages = TemplateValue::parseJSON(R"([{"role": "user", "content": "Hi"}])");
    const std::vector<int32_t> ids = tokenizer->applyChatTemplate(messages, nullptr, nullptr);
    // The template writes <|begin_of_text|> itself; applying it adds no second one.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], 128000);
    EXPECT_NE(ids[1], 128000);
    EXPECT_EQ(tokenizer->decode(ids), "<|begin_of_text|><|start_header_id|>user<|end_header_id|>\n\nHi<|eot_id|>"
                                      "<|start_header_id|>assistant<|end_header_id|>\n\n");
}
