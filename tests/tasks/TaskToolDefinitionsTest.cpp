// The task tools as the model sees them: their order and schemas, and no word of a desktop
// this program does not run on.
#include "tasks/TaskToolDefinitions.h"

#include "tasks/TaskPrompt.h"
#include "tasks/TaskSkills.h"

#include "foundation/Localization.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

using namespace vorlex;

namespace {

// What a task's model must not be told to use here.
const QRegularExpression kForeignFacility(
    QStringLiteral("\\b(zsh|mdfind|mdls|Spotlight|AppleScript|osascript|textutil|sips|Finder|Homebrew|Mac|macOS|"
                   "run_applescript|automation permission|Keynote via|Avenir|Helvetica|Menlo|Georgia)\\b"));

} // namespace

// Fixes the set of tools, their order and the shape of each payload, so adding, renaming or moving
// a tool has to be matched here.
TEST(TaskToolDefinitions, OfferFiveToolsWithObjectSchemas)
{
    const auto& tools = taskToolDefinitions();
    QStringList names;
    for (const ToolDefinition& tool : tools) {
        names.append(tool.name);
        EXPECT_FALSE(tool.isServerTool);
        EXPECT_EQ(tool.payload.size(), 3u) << tool.name.toStdString();
        const auto schema = tool.inputSchema();
        // Stops the test before the pointer-like results are dereferenced; a failed EXPECT would
        // carry on into them.
        ASSERT_TRUE(schema) << tool.name.toStdString();
        ASSERT_TRUE(schema->find("type") && schema->find("properties") && schema->find("required")) << tool.name.toStdString();
        EXPECT_EQ(schema->find("type")->toQString(), QStringLiteral("object"));
        EXPECT_FALSE(tool.descriptionText().isEmpty());
    }
    // Compares the whole list at once, so order counts too. The two checks below rely on it, as
    // they pick run_shell and read_file by index.
    EXPECT_EQ(names, (QStringList{QStringLiteral("run_shell"), QStringLiteral("read_file"), QStringLiteral("write_file"),
                                  QStringLiteral("render_pdf"), QStringLiteral("run_script")}));
    EXPECT_TRUE(tools[0].descriptionText().contains(QStringLiteral("find ~/Desktop -iname '*report*'")));
    EXPECT_TRUE(tools[1].descriptionText().contains(QStringLiteral("pdf, docx, odt, rtf, doc and pptx")));
}

TEST(TaskToolDefinitions, NameNoForeignDesktopFacility)
{
    for (const ToolDefinition& tool : taskToolDefinitions()) {
        // Searches the serialised payload rather than the description alone, so words inside the
        // schema, such as a parameter's description, are covered as well.
        const QString text = QString::fromUtf8(JSONValue(tool.payload).jsonBytes());
        // The pattern matches whole words and respects case: "Mac" is caught, "Machine" is not.
        // The captured word is printed to show which one to remove.
        EXPECT_FALSE(kForeignFacility.match(text).hasMatch()) << tool.name.toStdString() << ": "
                                                               << kForeignFacility.match(text).captured().toStdString();
    }
    // The tools' own results and errors.
    QFile table(QStringLiteral(":/strings/en.json"));
    // Without the string table there would be nothing to search, so failing to open it ends the
    // test.
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QJsonObject strings = QJsonDocument::fromJson(table.readAll()).object();
    // Only keys under "tasks.tool." are held to the rule; the table's other strings may use these
    // words.
    for (auto it = strings.begin(); it != strings.end(); ++it)
        if (it.key().startsWith(QLatin1String("tasks.tool."))) {
            EXPECT_FALSE(kForeignFacility.match(it.value().toString()).hasMatch()) << it.key().toStdString();
        }
}

TEST(TaskToolDefinitions, ThePromptAndTheGuidesNameNoForeignDesktopFacility)
{
    // The guides are read from the paths this call returns, so it has to come before the loop that
    // opens them.
    const std::vector<SkillInfo> skills = seedSkillsFolder();
    // The prompt is built from the same skills, so whatever it takes from them is searched in its
    // final form too.
    QStringList texts{taskSystemPrompt(skills, QString())};
    for (const SkillInfo& skill : skills) {
        QFile guide(skill.path);
        ASSERT_TRUE(guide.open(QIODevice::ReadOnly)) << skill.path.toStdString();
        texts.append(QString::fromUtf8(guide.readAll()));
        texts.append(skill.title + skill.hint);
    }
    // The first 80 characters printed on failure tell which prompt or guide holds the word, since
    // the list keeps no names.
    for (const QString& text : texts)
        EXPECT_FALSE(kForeignFacility.match(text).hasMatch())
            << kForeignFacility.match(text).captured().toStdString() << " in " << text.left(80).toStdString();
}
