// The skills folder a task's model reads its guides from, and the task's system prompt.
#include "tasks/TaskPrompt.h"
#include "tasks/TaskSkills.h"

#include "foundation/AppSettings.h"
#include "foundation/Localization.h"
#include "foundation/Paths.h"
#include "foundation/Personalization.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlex;

namespace {

// An unopenable file gives "(missing)", not an empty array, so a comparison fails with a readable
// value and a missing file is never mistaken for an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Creates the parent folders first, so a nested path such as nested/deeper/file.md needs no
// preparation. A failed ASSERT_TRUE records the failure but returns only from this helper, which
// is also why it must return void.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Identifies the file behind a path: replacing the file by a rename gives another number, while
// rewriting it in place does not. 0 stands for a failed stat.
ino_t inode(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// The prompt as it must read, with the skills folder and the language filled in.
QString golden(const QString& language)
{
    QString text = QString::fromUtf8(contents(QStringLiteral(VORLEX_TASKS_FIXTURES "/task-system-prompt.txt")));
    return text.replace(QStringLiteral("@SKILLS@"), skillsFolderPath()).replace(QStringLiteral("@LANGUAGE@"), language);
}

class TaskPrompt : public testing::Test {
protected:
    // Both settings live in process-wide singletons, so without this reset the Turkish language or
    // the nickname of one test would reach the next test in the same process.
    void TearDown() override
    {
        Localization::shared().setLanguage(AppLanguage::english);
        AppSettings::shared().setPersonalization(Personalization());
    }
};

} // namespace

TEST(TaskSkills, SeedingLeavesOnlyTheBuiltInGuidesAsShipped)
{
    const QString folder = skillsFolderPath();
    EXPECT_EQ(folder, Paths::dataDir() + QStringLiteral("/skills"));
    const std::vector<SkillInfo> first = seedSkillsFolder();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].path, folder + QStringLiteral("/document-production.md"));
    EXPECT_EQ(first[0].title, QStringLiteral("Document production guide (HTML and PDF)"));
    EXPECT_EQ(first[1].path, folder + QStringLiteral("/presentation.md"));
    EXPECT_EQ(first[1].title, QStringLiteral("Producing an editable presentation (LibreOffice Impress)"));
    const QByteArray documentGuide = contents(first[0].path);
    const QByteArray presentationGuide = contents(first[1].path);
    EXPECT_TRUE(documentGuide.startsWith("# Document production guide\n"));
    EXPECT_TRUE(presentationGuide.startsWith("# Editable presentation via LibreOffice Impress\n"));

    // The user's edits, strangers of every kind, and a link whose target must survive.
    const QString outside = test::TemporaryHome::path() + QStringLiteral("/outside.txt");
    put(outside, "mine");
    put(first[0].path, "edited");
    // The second guide is replaced by a folder of the same name, so seeding has to clear a
    // directory away before it can write the file there.
    QFile::remove(first[1].path);
    QDir().mkpath(first[1].path);
    put(folder + QStringLiteral("/notes.md"), "stranger");
    put(folder + QStringLiteral("/.hidden"), "stranger");
    put(folder + QStringLiteral("/nested/deeper/file.md"), "stranger");
    // Seeding must remove the link itself and not follow it. The check on outside.txt further down
    // fails if the target is deleted or written through.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/link.md")));

    EXPECT_EQ(seedSkillsFolder(), first);
    // Hidden brings .hidden into the listing, and System brings in broken links and special files,
    // so leftovers of those kinds fail the comparison too. The default sort is by name, which
    // fixes the order of the expected list.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("document-production.md"), QStringLiteral("presentation.md")}));
    EXPECT_EQ(contents(first[0].path), documentGuide);
    EXPECT_EQ(contents(first[1].path), presentationGuide);
    EXPECT_EQ(contents(outside), "mine");

    // Guides as shipped are left alone: a start writes nothing (an atomic write would put a new
    // file, with a new inode, in place).
    const ino_t written = inode(first[1].path);
    // The inode was read after the repair above, so this call is the only one that could change it
    // before the next comparison.
    EXPECT_EQ(seedSkillsFolder(), first);
    EXPECT_EQ(inode(first[1].path), written);
    EXPECT_EQ(contents(first[1].path), presentationGuide);
}

TEST(TaskSkills, TheListNamesBothGuidesWhenTheFolderCannotBeMade)
{
    // A file where the data folder should be: nothing can be written below it.
    QDir(Paths::dataDir()).removeRecursively();
    put(Paths::dataDir(), "in the way");
    const std::vector<SkillInfo> skills = seedSkillsFolder();
    ASSERT_EQ(skills.size(), 2u);
    // The guide is still listed under the path it would have, although no file exists there.
    EXPECT_EQ(skills[1].path, skillsFolderPath() + QStringLiteral("/presentation.md"));
    EXPECT_EQ(contents(Paths::dataDir()), "in the way");
}

TEST_F(TaskPrompt, ReadsAsWrittenWithNothingPersonal)
{
    const QString prompt = taskSystemPrompt(seedSkillsFolder(), QString());
    EXPECT_EQ(prompt, golden(QStringLiteral("English")));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("what partial output exists.\n")));
    // Even an empty skill list keeps the section heading, and keeps it once.
    EXPECT_EQ(taskSystemPrompt({}, QString()).count(QStringLiteral("# Skills")), 1);
}

TEST_F(TaskPrompt, AddsTheLanguagePersonalizationAndMemoryInOrder)
{
    Localization::shared().setLanguage(AppLanguage::turkish);
    Personalization profile;
    profile.nickname = QStringLiteral("Deniz");
    AppSettings::shared().setPersonalization(profile);
    // Builds the expected block with the same function and settings, so the test checks where the
    // block stands and not its wording. The assertion after it makes sure the block is not empty,
    // which would prove nothing.
    const QString personal = Personalization::promptSection(AppSettings::shared().personalization());
    ASSERT_TRUE(personal.startsWith(QStringLiteral("\n\n# About the user (personalization)")));
    const QString memory = QStringLiteral("\n\n# Memory (what you know about this user)\n- Drinks tea");

    const QString prompt = taskSystemPrompt(seedSkillsFolder(), memory);
    // The parts are joined without a separator because the personal block and the memory each
    // begin with their own blank line.
    EXPECT_EQ(prompt, golden(QStringLiteral("Turkish")) + personal + memory);
    EXPECT_TRUE(prompt.contains(QStringLiteral("The user runs Vorlex in Turkish, so write the deliverables")));

    // Read at every call: switched off, the block goes.
    profile.enabled = false;
    AppSettings::shared().setPersonalization(profile);
    // The nickname is still set here; only the enabled flag differs. The memory must stay, now
    // directly after the base prompt.
    EXPECT_EQ(taskSystemPrompt(seedSkillsFolder(), memory), golden(QStringLiteral("Turkish")) + memory);
}
