/*
 * Checks how a tool definition fills its payload, how it reads typed fields back, and how the text
 * of a content list is joined. Values of the wrong kind are fed in to show that they count as
 * absent and do not raise an error.
 */
#include "llm/LLMClient.h"
#include "llm/ToolDefinition.h"

using namespace vorlex;

TEST(ToolDefinition, ServerToolPayloadHoldsTypeNameAndExtrasOrNothing)
{
    JSONValue::Object extra;
    extra.insert_or_assign("max_uses", JSONValue(50));
    extra.insert_or_assign("name", JSONValue("renamed"));

    const ToolDefinition search = ToolDefinition::serverTool("web_search", "web_search_20260209", extra);
    EXPECT_TRUE(search.isServerTool);
    // The field keeps the name it was given; the extra key replaces just the copy inside the
    // payload.
    EXPECT_EQ(search.name, "web_search");
    EXPECT_EQ(JSONValue(search.payload),
              JSONValue::object({{"type", "web_search_20260209"}, {"name", "renamed"}, {"max_uses", 50}}))
        << "an extra key replaces a key of the same name";

    const ToolDefinition bare = ToolDefinition::serverTool("google_search", "", extra);
    EXPECT_TRUE(bare.isServerTool);
    EXPECT_EQ(bare.name, "google_search");
    // The extras are dropped along with the type, while the name field above is still set.
    EXPECT_TRUE(bare.payload.empty());
}

TEST(ToolDefinition, DescriptionAndSchemaOnlyOfTheRightKind)
{
    const auto tool = [](JSONValue payload) {
        ToolDefinition definition;
        // The dereference needs a JSON object, which is what each use below passes.
        definition.payload = *payload.objectValue();
        return definition;
    };
    const JSONValue schema = JSONValue::object({{"type", "object"}});
    const ToolDefinition good = tool(JSONValue::object({{"description", "Clicks."}, {"input_schema", schema}}));
    EXPECT_EQ(good.descriptionText(), "Clicks.");
    ASSERT_TRUE(good.inputSchema());
    EXPECT_EQ(JSONValue(*good.inputSchema()), schema);

    // A number stands where a string belongs and an array where an object belongs.
    const ToolDefinition odd = tool(JSONValue::object({{"description", 3}, {"input_schema", JSONValue::array({})}}));
    EXPECT_EQ(odd.descriptionText(), "");
    EXPECT_FALSE(odd.inputSchema());
    EXPECT_EQ(tool(JSONValue::object({})).descriptionText(), "");
}

TEST(ContentText, JoinsNonEmptyTextBlocks)
{
    const auto text = [](const char* t) { return JSONValue::object({{"type", "text"}, {"text", t}}); };
    EXPECT_EQ(contentText({}), "");
    EXPECT_EQ(contentText({JSONValue::object({{"type", "image"}}), JSONValue("text"), text(""), text("")}), "");
    // Of the five blocks "a" and "b" count. The tool_use block is skipped although it has a text,
    // and so is the text block whose text is a number; neither leaves a blank line.
    EXPECT_EQ(contentText({text("a"), JSONValue::object({{"type", "tool_use"}, {"text", "x"}}), text(""), text("b"),
                           JSONValue::object({{"type", "text"}, {"text", 5}})}),
              "a\nb");
}
