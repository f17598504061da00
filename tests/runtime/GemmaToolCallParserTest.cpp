// Gemma 4's tool calls, told by their markers' token ids.
#include "runtime/GemmaToolCallParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlex::runtime {
namespace {

// All ordinary text shares one id, so a test can put a marker's exact spelling into a plain token
// and see whether the parser goes by the id or by the text.
constexpr int32_t kOpen = 48, kClose = 49, kResponse = 50, kQuote = 52, kWord = 1000;
// The order here is open, close, quote, response, which is not the order of the constants' values.
const GemmaToolCallParser::Markers kMarkers{kOpen, kClose, kQuote, kResponse};

// One generated token: its id and the text the detokenizer gave for it.
struct Piece {
    int32_t id;
    std::string text;
};
Piece word(std::string text) { return {kWord, std::move(text)}; }
const Piece openMark{kOpen, "<|tool_call>"}, closeMark{kClose, "<tool_call|>"}, quoteMark{kQuote, "<|\"|>"};

struct Reply {
    std::string text;
    std::vector<std::string> names;
    std::vector<TemplateValue> arguments;
};

// Feeds the pieces as a generation would and sorts the events into one text and two parallel
// lists, names[i] belonging to arguments[i]. The text chunks are joined, so a test does not depend
// on how the parser cuts its text.
Reply replyOf(GemmaToolCallParser& parser, const std::vector<Piece>& pieces)
{
    std::vector<GenerationEvent> events;
    for (const Piece& p : pieces)
        for (GenerationEvent& e : parser.addToken(p.id, p.text))
            events.push_back(std::move(e));
    // An unclosed call comes out only here: the "left open" case gets its text back from finish,
    // so this has to follow the last token.
    for (GenerationEvent& e : parser.finish())
        events.push_back(std::move(e));
    Reply out;
    for (const GenerationEvent& e : events) {
        if (const auto* text = std::get_if<TextChunk>(&e)) {
            out.text += text->text;
        } else if (const auto* call = std::get_if<ToolCall>(&e)) {
            out.names.push_back(call->name);
            out.arguments.push_back(call->arguments);
        }
    }
    return out;
}

TEST(GemmaToolCallParserTest, BodiesReadAsCallsOrNone)
{
    // readBody takes the quote marker as this single character. A plain " inside a string is
    // therefore ordinary text and needs no escape.
    const std::string q(1, GemmaToolCallParser::kQuote);
    struct Case {
        std::string body;
        const char* name; // none: not a call
        const char* arguments;
    };
    // The rejected bodies each break one rule: no "call:" in front, an empty name, a missing
    // closing brace, brackets closed in the wrong order, a key without a value, a string left
    // open, and arguments that are not in braces.
    const Case cases[] = {
        {"call:get_weather{city:" + q + "Paris" + q + ",days:3}", "get_weather", R"({"city": "Paris", "days": 3})"},
        {" call: f {a:{b:[1, 2.5, " + q + "x" + q + "]}, c:true, d:null, e:-1e3}", "f",
         R"({"a": {"b": [1, 2.5, "x"]}, "c": true, "d": null, "e": -1e3})"},
        // Quotes, backslashes, brackets, colons and commas inside a string are its own.
        {"call:say{text:" + q + "a \"b\" \\ {c}: d, [e]" + q + "}", "say", R"({"text": "a \"b\" \\ {c}: d, [e]"})"},
        {"call:f{" + q + "a key" + q + ":1}", "f", R"({"a key": 1})"},
        {"call:f{}", "f", "{}"},
        {"f{a:1}", nullptr, nullptr},
        {"call:{a:1}", nullptr, nullptr},
        {"call:f{a:1", nullptr, nullptr},
        {"call:f{a:[1}]", nullptr, nullptr},
        {"call:f{a:}", nullptr, nullptr},
        {"call:f{a:" + q + "open}", nullptr, nullptr},
        {"call:f[1]", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto call = GemmaToolCallParser::readBody(c.body);
        if (!c.name) {
            EXPECT_FALSE(call.has_value());
            continue;
        }
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->name, c.name);
        // Both sides are compared as parsed values, so spacing in the expected JSON does not
        // matter.
        EXPECT_EQ(call->arguments, TemplateValue::parseJSON(c.arguments));
        EXPECT_FALSE(call->id.has_value());
    }
}

// Calls among text, by their markers' ids: two in a reply, the text before a marker that
// arrived with it, a call that cannot be read and one left open kept as text, and the markers'
// text written in ordinary tokens left alone.
TEST(GemmaToolCallParserTest, RepliesSplitIntoTextAndCallsByMarkerIds)
{
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        const char* text;
        std::vector<std::string> names;
    };
    // In the "Voilà" case the open marker's token also carries the "à" that completes the word.
    // The id alone says that a call begins, yet the characters in front of the marker must still
    // come out as text.
    const Case cases[] = {
        {"two calls",
         {word("Checking."), openMark, word("call:get_time{zone:"), quoteMark, word("UTC"), quoteMark, word("}"), closeMark, word(" and "),
          openMark, word("call:"), word("ping{}"), closeMark},
         "Checking. and ",
         {"get_time", "ping"}},
        {"text held back until the marker", {word("Voil"), {kOpen, "à<|tool_call>"}, word("call:f{}"), closeMark}, "Voilà", {"f"}},
        {"unreadable", {word("x "), openMark, word("call:f{a:}"), closeMark}, "x <|tool_call>call:f{a:}<tool_call|>", {}},
        {"left open", {openMark, word("call:f{a:"), quoteMark, word("y")}, "<|tool_call>call:f{a:<|\"|>y", {}},
        {"marker text in ordinary tokens", {word("<|tool_call>call:f{}<tool_call|>")}, "<|tool_call>call:f{}<tool_call|>", {}},
        {"a closing marker alone", {word("a"), closeMark}, "a<tool_call|>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GemmaToolCallParser parser(kMarkers);
        const Reply out = replyOf(parser, c.pieces);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.names, c.names);
        // The parser's own record of the text must equal the joined chunks, including the markers
        // given back for calls that could not be read.
        EXPECT_EQ(parser.text(), c.text);
    }
}

// The same response marker gets two answers from one parser: it does not end the reply before a
// call has been read and does so afterwards. The call has to survive finish, which replyOf runs
// before the second question is asked. An ordinary token does not end the reply even then.
TEST(GemmaToolCallParserTest, AReplyEndsAtAToolResponseMarkerOnlyAfterACall)
{
    GemmaToolCallParser parser(kMarkers);
    EXPECT_FALSE(parser.endsReply(kResponse));
    replyOf(parser, {openMark, word("call:f{}"), closeMark});
    EXPECT_TRUE(parser.endsReply(kResponse));
    EXPECT_FALSE(parser.endsReply(kWord));
}

} // namespace
} // namespace vorlex::runtime
