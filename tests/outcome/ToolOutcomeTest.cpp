/*
 * Checks the JSON tool_result block built for a text, a failure and an image outcome, comparing
 * whole objects so that an extra or missing member fails too.
 */
#include "outcome/ToolOutcome.h"

using namespace vorlex;

TEST(ToolOutcome, ResultBlocksOfEachCase)
{
    const auto text = [](const char* t) { return JSONValue::object({{"type", "text"}, {"text", t}}); };
    // Even an empty text gives one text entry, not an empty content array.
    const JSONValue plain = ToolOutcome::text("").toolResultBlock("call_1");
    EXPECT_EQ(plain, JSONValue::object({{"type", "tool_result"}, {"tool_use_id", "call_1"},
                                        {"content", JSONValue::array({text("")})}}));
    EXPECT_FALSE(plain.member("is_error")) << "only a failure carries is_error";

    EXPECT_EQ(ToolOutcome::failure("no window").toolResultBlock("c"),
              JSONValue::object({{"type", "tool_result"}, {"tool_use_id", "c"}, {"is_error", true},
                                 {"content", JSONValue::array({text("no window")})}}));

    const JSONValue source = JSONValue::object({{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", "QUJD"}});
    // The caption comes first in the content and the image second; arrays compare in order, so
    // swapping them fails.
    EXPECT_EQ(ToolOutcome::image("QUJD", "image/jpeg", "The screen.").toolResultBlock("c"),
              JSONValue::object({{"type", "tool_result"}, {"tool_use_id", "c"},
                                 {"content", JSONValue::array({text("The screen."),
                                                               JSONValue::object({{"type", "image"}, {"source", source}})})}}));
}
