// GLM's XML tool calls, read token by token over the stand-in tokenizer with GLM's marker ids.
#include "LibraryTokenizer.h"

#include "runtime/GlmToolCallParser.h"
#include "runtime/StreamingDetokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlex::runtime {
namespace {

// What a reply gives: its text, and each call's name and arguments.
struct Outcome {
    std::string text;
    std::vector<std::string> calls;
    std::vector<TemplateValue> arguments;
};

std::vector<TemplateValue> offeredTools()
{
    // The cases rest on what this schema holds and omits: label and offset give the same text
    // different types, while the argument "note" and the tool "other" are not declared at all.
    return {TemplateValue::parseJSON(R"({"type": "function", "function": {"name": "get_time", "description": "",
        "parameters": {"type": "object", "properties": {"timezone": {"type": "string"}, "offset": {"type": "integer"},
        "label": {"type": "string"}, "options": {"type": "object"}}}}})")};
}

const test::LibraryTokenizer& standIn()
{
    // Loaded on first use and then shared by every case, since parse asks for the tokenizer each
    // time.
    static const test::LibraryTokenizer tokenizer(Tokenizer::load(QStringLiteral(VORLEX_RUNTIME_TEST_DIR "/glm_tokenizer")));
    return tokenizer;
}

// The reply as the runtime feeds it: one token at a time, each with the text it completes.
// Each piece is tokenized on its own, so a marker split over two pieces is only its characters.
Outcome parse(const std::vector<std::string>& pieces)
{
    const test::LibraryTokenizer& tokenizer = standIn();
    // The parser is chosen from the tokenizer, as opposed to being constructed directly, so these
    // cases cover that choice as well as the parsing.
    const auto parser = ToolCallParser::forTokenizer(tokenizer, offeredTools());
    StreamingDetokenizer detokenizer(tokenizer);
    std::vector<GenerationEvent> events;
    const auto keep = [&](std::vector<GenerationEvent> more) {
        for (GenerationEvent& e : more)
            events.push_back(std::move(e));
    };
    for (const std::string& piece : pieces) {
        for (int32_t token : tokenizer.encode(piece, false))
            keep(parser->addToken(token, detokenizer.add(token)));
    }
    // The order matters: the detokenizer may still hold text that no token has completed, and the
    // parser must receive it before its own finish settles a call that is still open. This text
    // belongs to no token, so it goes in through add, without an id.
    keep(parser->add(detokenizer.finish()));
    keep(parser->finish());
    Outcome out;
    for (const GenerationEvent& e : events) {
        if (const auto* text = std::get_if<TextChunk>(&e))
            out.text += text->text;
        else if (const auto* call = std::get_if<ToolCall>(&e)) {
            out.calls.push_back(call->name);
            out.arguments.push_back(call->arguments);
        }
    }
    // Checked for every case: the parser's own text must equal the joined chunks.
    EXPECT_EQ(out.text, parser->text());
    return out;
}

TEST(GlmToolCallParserTest, ReadsCallsByMarkerTokensAndTheOfferedSchemaAndKeepsWhatItCannotReadAsText)
{
    ASSERT_TRUE(GlmToolCallParser::markersOf(standIn()));
    struct Case {
        const char* what;
        std::vector<std::string> reply;
        std::string text;
        std::vector<std::string> calls;
        std::vector<std::string> arguments; // JSON, one per call
    };
    // In the schema case the text 42 stays the string "42" for label and becomes the number 42 for
    // offset. The undeclared note is not valid JSON and so is kept as a string. In the case with a
    // spelled-out end marker, "<" and "/arg_value>" lie in two pieces that are tokenized apart, so
    // no marker id arises and the characters stay part of the value. With GLM-4.5's lines, the
    // newlines inside the call disappear, while the one after its end marker is the reply's text.
    const std::vector<Case> cases = {
        {"one call", {"<tool_call>get_time<arg_key>timezone</arg_key><arg_value>UTC</arg_value></tool_call>"}, "",
         {"get_time"}, {R"({"timezone": "UTC"})"}},
        {"two calls among text",
         {"Let me see.<tool_call>get_time<arg_key>timezone</arg_key><arg_value>UTC</arg_value></tool_call>"
          "<tool_call>get_time</tool_call> Done."},
         "Let me see. Done.", {"get_time", "get_time"}, {R"({"timezone": "UTC"})", "{}"}},
        {"values by their schema types",
         {"<tool_call>get_time<arg_key>label</arg_key><arg_value>42</arg_value><arg_key>offset</arg_key>"
          "<arg_value>42</arg_value><arg_key>options</arg_key><arg_value>{\"a\": [1, true]}</arg_value>"
          "<arg_key>note</arg_key><arg_value>not JSON</arg_value></tool_call>"},
         "", {"get_time"}, {R"({"label": "42", "offset": 42, "options": {"a": [1, true]}, "note": "not JSON"})"}},
        {"an unknown tool reads its values as JSON",
         {"<tool_call>other<arg_key>n</arg_key><arg_value>5</arg_value></tool_call>"}, "", {"other"}, {R"({"n": 5})"}},
        {"a value holding < and a spelled-out end marker",
         {"<tool_call>get_time<arg_key>label</arg_key><arg_value>a < b <", "/arg_value> é</arg_value></tool_call>"}, "",
         {"get_time"}, {R"({"label": "a < b </arg_value> é"})"}},
        {"GLM-4.5's lines",
         {"<tool_call>get_time\n<arg_key>timezone</arg_key>\n<arg_value>Europe/Berlin</arg_value>\n</tool_call>\n"}, "\n",
         {"get_time"}, {R"({"timezone": "Europe/Berlin"})"}},
        {"markers only spelled out are text", {"<", "tool_call>get_time<", "/tool_call>"}, "<tool_call>get_time</tool_call>",
         {}, {}},
        {"a broken call stays text", {"<tool_call>get_time<arg_key>timezone</arg_key>UTC</tool_call>ok"},
         "<tool_call>get_time<arg_key>timezone</arg_key>UTC</tool_call>ok", {}, {}},
        {"a call inside a call stays text", {"<tool_call>a<tool_call>b</tool_call>"}, "<tool_call>a<tool_call>b</tool_call>",
         {}, {}},
        {"an unfinished call stays text", {"a <tool_call>get_time<arg_key>"}, "a <tool_call>get_time<arg_key>", {}, {}},
        {"a name with spaces is no call", {"<tool_call>get the time</tool_call>"}, "<tool_call>get the time</tool_call>",
         {}, {}},
        {"markers outside a call are text", {"</arg_value> x </tool_call>"}, "</arg_value> x </tool_call>", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = parse(c.reply);
        // For a call that could not be read, this demands the whole original spelling back,
        // markers included, and the next check demands that no call was reported beside it.
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.calls, c.calls);
        // This has to stop the case on a mismatch, because the loop below indexes both lists by
        // the same position.
        ASSERT_EQ(out.arguments.size(), c.arguments.size());
        for (size_t i = 0; i < c.arguments.size(); ++i)
            EXPECT_TRUE(out.arguments[i] == TemplateValue::parseJSON(c.arguments[i])) << c.arguments[i];
    }
}

} // namespace
} // namespace vorlex::runtime
