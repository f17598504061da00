// Which tools count as changing something.
#include "mcp/ToolClassification.h"

using namespace vorlex;

namespace {

JSONValue json(const char* text) { return JSONValue::parse(std::string_view(text)); }

} // namespace

TEST(ToolClassification, HoldsTheWordListsInFull)
{
    EXPECT_EQ(mutatingWords().size(), 309);
    EXPECT_EQ(mutatingWords().front(), QStringLiteral("send"));
    EXPECT_EQ(mutatingWords().back(), QStringLiteral("\uc791\uc131"));
    EXPECT_EQ(mutatingWords().count(QStringLiteral("dodaj")), 2);
    EXPECT_EQ(readWords().size(), 17);
    EXPECT_EQ(readWords().back(), QStringLiteral("show"));
}

TEST(ToolClassification, HintsWinThenWordsThenMutatingByDefault)
{
    const struct {
        const char* tool;
        const char* name;
        const char* description;
        bool mutating;
    } cases[] = {
        {"{}", "get_settings", "", true}, // "settings" starts with "set"
        {"{}", "list_files", "Lists the files", false},
        {"{}", "export", "", true},
        {R"({"annotations":{"readOnlyHint":true,"destructiveHint":true}})", "delete_all", "", false},
        {R"({"annotations":{"readOnlyHint":false}})", "list", "", true},
        {R"({"annotations":{"readOnlyHint":"yes","destructiveHint":true}})", "list", "", true},
        {R"({"annotations":{"destructiveHint":false}})", "search", "", false},
        {R"({"annotations":"odd"})", "search", "", false},
        {"{}", "lookup", "\u8fd9\u662f\u4e00\u4e2a\u66f4\u65b0\u5de5\u5177", true}, // 更新 inside a run of Chinese
        {"{}", "lookup", "\u043f\u0435\u0440\u0435\u0441\u043e\u0437\u0434\u0430\u0442\u044c", false}, // созда not at a token's start
        {"{}", "lookup", "\u0441\u043e\u0437\u0434\u0430\u0442\u044c", true},
        {"{}", "Fetch.Item", "", false},
        {"{}", "GÖNDER", "", true},
        {"{}", "preview", "", true}, // "view" inside a token does not count
    };
    for (const auto& c : cases)
        EXPECT_EQ(toolIsMutating(json(c.tool), QString::fromUtf8(c.name), QString::fromUtf8(c.description)), c.mutating)
            << c.name << " " << c.description;
}
