// GLM's XML tool calls, fed whole and a character at a time.
#include "runtime/GlmToolCallParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlex::runtime {
namespace {

// What a reply gives: its text, and each call as "name JSON".
struct Outcome {
    std::string text;
    std::vector<std::string> calls;
    std::vector<TemplateValue> arguments;
};

std::vector<TemplateValue> offeredTools()
{
    return {TemplateValue::parseJSON(R"({"type": "function", "function": {"name": "get_time", "description": "",
        "parameters": {"type": "object", "properties": {"timezone": {"type": "string"}, "offset": {"type": "integer"},
        "label": {"type": "string"}, "options": {"type": "object"}}}}})")};
}

Outcome parse(const std::string& reply, size_t chunk)
{
    GlmToolCallParser parser(offeredTools());
    std::vector<GenerationEvent> events;
    for (size_t i = 0; i < reply.size(); i += chunk)
        for (GenerationEvent& e : parser.add(std::string_view(reply).substr(i, chunk)))
            events.push_back(std::move(e));
    for (GenerationEvent& e : parser.finish())
        events.push_back(std::move(e));
    Outcome out;
    for (const GenerationEvent& e : events) {
        if (const auto* text = std::get_if<TextChunk>(&e))
            out.text += text->text;
        else if (const auto* call = std::get_if<ToolCall>(&e)) {
            out.calls.push_back(call->name);
            out.arguments.push_back(call->arguments);
        }
    }
    EXPECT_EQ(out.text, parser.text());
    return out;
}

TEST(GlmToolCallParserTest, ReadsCallsByTheOfferedSchemaAndKeepsWhatItCannotReadAsText)
{
    struct Case {
        const char* what;
        std::string reply;
        std::string text;
        std::vector<std::string> calls;
        std::vector<std::string> arguments; // JSON, one per call
    };
    const std::vector<Case> cases = {
        {"one call", "<tool_call>get_time<arg_key>timezone</arg_key><arg_value>UTC</arg_value></tool_call>", "",
         {"get_time"}, {R"({"timezone": "UTC"})"}},
        {"two calls among text",
         "Let me see.<tool_call>get_time<arg_key>timezone</arg_key><arg_value>UTC</arg_value></tool_call>"
         "<tool_call>get_time</tool_call> Done.",
         "Let me see. Done.", {"get_time", "get_time"}, {R"({"timezone": "UTC"})", "{}"}},
        {"values by their schema types",
         "<tool_call>get_time<arg_key>label</arg_key><arg_value>42</arg_value><arg_key>offset</arg_key>"
         "<arg_value>42</arg_value><arg_key>options</arg_key><arg_value>{\"a\": [1, true]}</arg_value>"
         "<arg_key>note</arg_key><arg_value>not JSON</arg_value></tool_call>",
         "", {"get_time"}, {R"({"label": "42", "offset": 42, "options": {"a": [1, true]}, "note": "not JSON"})"}},
        {"an unknown tool reads its values as JSON",
         "<tool_call>other<arg_key>n</arg_key><arg_value>5</arg_value></tool_call>", "", {"other"}, {R"({"n": 5})"}},
        {"a value holding <",
         "<tool_call>get_time<arg_key>label</arg_key><arg_value>a < b <c></arg_value></tool_call>", "", {"get_time"},
         {R"({"label": "a < b <c>"})"}},
        {"GLM-4.5's lines",
         "<tool_call>get_time\n<arg_key>timezone</arg_key>\n<arg_value>Europe/Berlin</arg_value>\n</tool_call>\n", "\n",
         {"get_time"}, {R"({"timezone": "Europe/Berlin"})"}},
        {"a broken call stays text",
         "<tool_call>get_time<arg_key>timezone</arg_key>UTC</tool_call>ok",
         "<tool_call>get_time<arg_key>timezone</arg_key>UTC</tool_call>ok", {}, {}},
        {"an unfinished call stays text", "a <tool_call>get_time<arg_key>", "a <tool_call>get_time<arg_key>", {}, {}},
        {"a name with spaces is no call", "<tool_call>get the time</tool_call>", "<tool_call>get the time</tool_call>",
         {}, {}},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {c.reply.size(), size_t(1), size_t(3)}) {
            SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
            const Outcome out = parse(c.reply, chunk);
            EXPECT_EQ(out.text, c.text);
            EXPECT_EQ(out.calls, c.calls);
            ASSERT_EQ(out.arguments.size(), c.arguments.size());
            for (size_t i = 0; i < c.arguments.size(); ++i)
                EXPECT_TRUE(out.arguments[i] == TemplateValue::parseJSON(c.arguments[i])) << c.arguments[i];
        }
    }
}

} // namespace
} // namespace vorlex::runtime
