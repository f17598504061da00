#include "agent/AgentPrompt.h"
#include "agent/AgentTexts.h"
#include "agent/AgentTools.h"
#include "agent/WebFetch.h"
#include "foundation/AppSettings.h"
#include "foundation/SettingsStore.h"
#include "llm/LocalModel.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

namespace vorlex {
namespace {

QStringList names(const std::vector<ToolDefinition>& tools)
{
    QStringList list;
    for (const ToolDefinition& tool : tools)
        list.append(tool.name);
    return list;
}

ToolDefinition serverTool(const QString& name)
{
    ToolDefinition tool;
    tool.name = name;
    tool.payload.insert_or_assign("name", JSONValue(name));
    tool.payload.insert_or_assign("description", JSONValue("[Files] Reads a file"));
    tool.payload.insert_or_assign("input_schema", JSONValue::parse(std::string_view(R"({"type":"object"})")));
    return tool;
}

class AgentToolsTest : public testing::Test {
protected:
    void SetUp() override { settings(true, ActivityLogMode::basic); }
    void TearDown() override { settings(true, ActivityLogMode::off); }

    static void settings(bool memory, ActivityLogMode mode)
    {
        SettingsStore& store = AppSettings::shared().defaults();
        store.set(QStringLiteral("memoryEnabled"), JSONValue(memory));
        store.set(QStringLiteral("activityLogMode"),
                  JSONValue(mode == ActivityLogMode::off ? "off" : mode == ActivityLogMode::basic ? "basic" : "detailed"));
    }
};

const QStringList kTable = {
    QStringLiteral("read_screen"),     QStringLiteral("open_app"),          QStringLiteral("click_element"),
    QStringLiteral("click_at"),        QStringLiteral("focus_element"),     QStringLiteral("type_text"),
    QStringLiteral("press_keys"),      QStringLiteral("run_script"),        QStringLiteral("take_screenshot"),
    QStringLiteral("wait"),            QStringLiteral("read_attachment"),   QStringLiteral("clipboard_history"),
    QStringLiteral("paste_clipboard"), QStringLiteral("create_reminder"),   QStringLiteral("list_reminders"),
    QStringLiteral("cancel_reminder"), QStringLiteral("forget"),            QStringLiteral("search_activity_history"),
    QStringLiteral("search_meetings"), QStringLiteral("start_background_task"),
};

TEST_F(AgentToolsTest, TableHoldsTwentyFunctionToolsWithObjectSchemas)
{
    const std::vector<ToolDefinition>& table = AgentTools::agentToolTable();
    EXPECT_EQ(names(table), kTable);
    for (const ToolDefinition& tool : table) {
        SCOPED_TRACE(tool.name.toStdString());
        EXPECT_FALSE(tool.isServerTool);
        EXPECT_FALSE(tool.descriptionText().isEmpty());
        const std::optional<JSONValue::Object> schema = tool.inputSchema();
        ASSERT_TRUE(schema);
        EXPECT_EQ(schema->find("type")->toQString(), QStringLiteral("object"));
        ASSERT_TRUE(schema->find("properties") && schema->find("properties")->isObject());
        ASSERT_TRUE(schema->find("required") && schema->find("required")->isArray());
        // Every required property is one the schema has.
        for (const JSONValue& required : *schema->find("required")->arrayValue())
            EXPECT_TRUE(schema->find("properties")->member(*required.stringValue())) << *required.stringValue();
    }
    EXPECT_EQ(&AgentTools::agentToolTable(), &table);
}

TEST_F(AgentToolsTest, SelectionFollowsProviderSettingsAndVision)
{
    const std::vector<ToolDefinition> mcp = {serverTool(QStringLiteral("files__read"))};
    const auto without = [](QStringList list, const QStringList& gone) {
        for (const QString& name : gone)
            list.removeAll(name);
        return list;
    };
    struct Case {
        const char* name;
        AIProvider provider;
        bool vision;
        bool meetings;
        bool memory;
        ActivityLogMode mode;
        QStringList expected;
    };
    const QString mcpName = QStringLiteral("files__read");
    const Case cases[] = {
        {"cloud, everything on", AIProvider::claude, true, true, true, ActivityLogMode::basic, kTable + QStringList{mcpName}},
        {"log off, memory off, no meetings", AIProvider::openai, true, false, false, ActivityLogMode::off,
         without(kTable, {QStringLiteral("forget"), QStringLiteral("search_activity_history"),
                          QStringLiteral("search_meetings")})
             + QStringList{mcpName}},
        {"local without vision", AIProvider::local, false, true, true, ActivityLogMode::detailed,
         without(kTable + QStringList{mcpName}, {QStringLiteral("start_background_task"),
                                                 QStringLiteral("take_screenshot"), QStringLiteral("click_at")})},
        {"local with vision", AIProvider::local, true, true, true, ActivityLogMode::basic,
         without(kTable + QStringList{mcpName}, {QStringLiteral("start_background_task")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.memory, c.mode);
        EXPECT_EQ(names(AgentTools::agentTools(c.provider, c.vision, c.meetings, mcp)), c.expected);
    }
    settings(false, ActivityLogMode::off);
    EXPECT_EQ(AgentTools::agentTools(AIProvider::gemini, true, false, {}).size(), 17u);
}

TEST_F(AgentToolsTest, VisionOfTheLocalModelComesFromTheCatalogue)
{
    EXPECT_TRUE(AgentTools::runHasVision(AIProvider::gemini, QStringLiteral("anything")));
    EXPECT_FALSE(AgentTools::runHasVision(AIProvider::local, QStringLiteral("nobody/not-in-the-catalogue")));
    for (const LocalModel& model : LocalModel::catalogue())
        EXPECT_EQ(AgentTools::runHasVision(AIProvider::local, model.id), model.vision) << model.id.toStdString();
}

TEST_F(AgentToolsTest, HostedToolsByProvider)
{
    const auto payload = [](const ToolDefinition& tool) { return QString::fromStdString(JSONValue(tool.payload).jsonString()); };
    std::vector<ToolDefinition> claude = AgentTools::serverTools(AIProvider::claude, QStringLiteral("claude-haiku-4-5"));
    ASSERT_EQ(names(claude), (QStringList{QStringLiteral("web_search"), QStringLiteral("web_fetch")}));
    EXPECT_TRUE(claude[0].isServerTool && claude[1].isServerTool);
    EXPECT_EQ(payload(claude[0]), QStringLiteral(R"({"type":"web_search_20250305","name":"web_search","max_uses":50})"));
    EXPECT_EQ(payload(claude[1]), QStringLiteral(R"({"type":"web_fetch_20250910","name":"web_fetch","max_uses":50})"));
    claude = AgentTools::serverTools(AIProvider::claude, QStringLiteral("claude-Haiku-9"));
    EXPECT_EQ(claude[0].payload.find("type")->toQString(), QStringLiteral("web_search_20260209"));
    EXPECT_EQ(claude[1].payload.find("type")->toQString(), QStringLiteral("web_fetch_20260209"));

    const std::vector<ToolDefinition> gemini = AgentTools::serverTools(AIProvider::gemini, QString());
    ASSERT_EQ(names(gemini), (QStringList{QStringLiteral("google_search"), QStringLiteral("url_context"),
                                          QStringLiteral("web_fetch")}));
    EXPECT_TRUE(gemini[0].isServerTool && gemini[0].payload.empty());
    EXPECT_TRUE(gemini[1].isServerTool && gemini[1].payload.empty());
    EXPECT_FALSE(gemini[2].isServerTool);
    EXPECT_EQ(gemini[2].payload.find("name")->toQString(), QStringLiteral("web_fetch"));

    for (const AIProvider provider : {AIProvider::openai, AIProvider::grok}) {
        const std::vector<ToolDefinition> tools = AgentTools::serverTools(provider, QString());
        ASSERT_EQ(names(tools), (QStringList{QStringLiteral("web_search"), QStringLiteral("web_fetch")}));
        EXPECT_TRUE(tools[0].isServerTool && tools[0].payload.empty());
        EXPECT_FALSE(tools[1].isServerTool);
    }
    EXPECT_TRUE(AgentTools::serverTools(AIProvider::local, QString()).empty());
}

TEST_F(AgentToolsTest, VoiceChatGetsTheOpenAISelectionWithoutHostedTools)
{
    const std::vector<ToolDefinition> voice = AgentTools::voiceChatTools(false);
    QStringList expected = kTable;
    expected.removeAll(QStringLiteral("search_meetings"));
    EXPECT_EQ(names(voice), expected);
}

TEST_F(AgentToolsTest, LookUpSectionByProvider)
{
    EXPECT_TRUE(AgentTools::lookupPromptSection(AIProvider::local).isEmpty());
    const QString opening = QStringLiteral("\n\n# Looking things up (weather, news, facts, prices)\nFor purely "
                                           "informational questions — weather, news, exchange rates, sports scores, "
                                           "general facts — ");
    const QString tail = QStringLiteral(". They run on the server, invisibly, without touching the user's screen.");
    struct Case {
        AIProvider provider;
        QString phrase;
    };
    const Case cases[] = {
        {AIProvider::claude, QStringLiteral("use web_search and web_fetch")},
        {AIProvider::openai, QStringLiteral("use web_search (and web_fetch when you need the full text of a specific page)")},
        {AIProvider::grok, QStringLiteral("use web_search (and web_fetch when you need the full text of a specific page)")},
        {AIProvider::gemini, QStringLiteral("answer from Google Search grounding, which runs automatically")},
    };
    QString sharedTail;
    for (const Case& c : cases) {
        const QString section = AgentTools::lookupPromptSection(c.provider);
        EXPECT_TRUE(section.startsWith(opening + c.phrase)) << section.toStdString();
        const qsizetype at = section.indexOf(tail);
        ASSERT_GT(at, 0);
        if (sharedTail.isEmpty())
            sharedTail = section.mid(at);
        EXPECT_EQ(section.mid(at), sharedTail);
    }
    QStringList order = {QStringLiteral("NEVER open a browser or drive any app on screen just to look up information"),
                         QStringLiteral("Search snippets can be hours old"),
                         QStringLiteral("only if no result looks fresh, fetch ONE page with web_fetch"),
                         QStringLiteral("Never fetch several pages or search repeatedly to cross-check a simple lookup"),
                         QStringLiteral("one search (plus at most one fetch) and answer"),
                         QStringLiteral("in one or two short sentences, in the user's language.")};
    qsizetype from = 0;
    for (const QString& phrase : order) {
        const qsizetype at = sharedTail.indexOf(phrase, from);
        EXPECT_GE(at, from) << phrase.toStdString();
        from = at;
    }
}

// Every text the model reads, gathered from the builders themselves.
QStringList modelFacingTexts()
{
    QStringList texts;
    std::vector<ToolDefinition> tools = AgentTools::agentToolTable();
    tools.push_back(WebFetch::toolDefinition());
    for (const ToolDefinition& tool : tools)
        texts.append(QString::fromStdString(JSONValue(tool.payload).jsonString()));
    for (const AIProvider provider : AIProvider::allCases())
        texts.append(AgentPrompt::agentSystemPrompt(provider));
    texts.append(AgentPrompt::currentTimeSection());
    texts.append({AgentTexts::accessibilityNotGranted(), AgentTexts::scriptStuck(), AgentTexts::scriptTimedOut(60),
                  AgentTexts::scriptNotStarted(), AgentTexts::scriptError(QStringLiteral("x")),
                  AgentTexts::scriptSucceeded(), AgentTexts::scriptTarget()});
    return texts;
}

TEST_F(AgentToolsTest, NoModelFacingTextNamesAMacFacility)
{
    settings(true, ActivityLogMode::detailed);
    // Whole words, case-sensitive where the word is a name.
    const QRegularExpression mac(QStringLiteral(
        R"(\bMac\b|macOS|\bOS X\b|System Settings|System Preferences|System Events|AppleScript|applescript|osascript|)"
        R"(\bCmd\b|\bcmd\b|⌘|\bOption\b|com\.apple\.|Accessibility API|\bFinder\b|\bSafari\b|iMessage|Apple |)"
        R"(\bQuartz\b|CGEvent|cliclick|Spotlight|\bDock\b|Keychain|\bRetina\b|\bnotch\b|key code)"));
    for (const QString& text : modelFacingTexts()) {
        const QRegularExpressionMatch found = mac.match(text);
        EXPECT_FALSE(found.hasMatch()) << "\"" << found.captured().toStdString() << "\" in: "
                                       << text.mid(std::max<qsizetype>(0, found.capturedStart() - 80), 200).toStdString();
    }
}

TEST_F(AgentToolsTest, ScriptToolIsDescribedForTheLinuxDesktop)
{
    const auto& table = AgentTools::agentToolTable();
    const auto script = std::find_if(table.begin(), table.end(),
                                     [](const ToolDefinition& tool) { return tool.name == QLatin1String("run_script"); });
    ASSERT_NE(script, table.end());
    const QString description = script->descriptionText();
    for (const char* word : {"gdbus", "xdg-open", "notify-send", "wmctrl", "it is abandoned after 60 seconds", "`wait`",
                             "`read_screen`"})
        EXPECT_TRUE(description.contains(QString::fromUtf8(word))) << word;
    const QString prompt = AgentPrompt::agentSystemPrompt(AIProvider::claude);
    EXPECT_TRUE(prompt.contains(QStringLiteral("NEVER drive the mouse or the keyboard through run_script or the shell (xdotool, ydotool")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("never for pointing at them")));
}

} // namespace
} // namespace vorlex
