#include "tasks/TaskSkills.h"

#include "foundation/AtomicFile.h"
#include "foundation/Paths.h"
#include "tasks/TaskTexts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace vorlex {

namespace {

struct BuiltinSkill {
    QString fileName;
    QString title;
    QString hint;
    // The guide's text, embedded.
    QString resource;
};

std::vector<BuiltinSkill> builtinSkills()
{
    return {
        {QStringLiteral("document-production.md"), QStringLiteral("Document production guide (HTML and PDF)"),
         QStringLiteral("Read before producing a deliverable such as a report or presentation: HTML is the default, "
                        "PDF only on request; typography, layout, table and chart patterns"),
         QStringLiteral(":/skills/document-production.md")},
        {TaskTexts::presentationGuideFile(), TaskTexts::presentationGuideTitle(), TaskTexts::presentationGuideHint(),
         QStringLiteral(":/skills/presentation.md")},
    };
}

} // namespace

QString skillsFolderPath() { return Paths::dataDir() + QStringLiteral("/skills"); }

std::vector<SkillInfo> seedSkillsFolder()
{
    const QString folder = skillsFolderPath();
    QDir().mkpath(folder);
    const std::vector<BuiltinSkill> builtins = builtinSkills();

    // A listing that fails deletes nothing; a link is removed, never followed.
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (std::any_of(builtins.begin(), builtins.end(), [&](const BuiltinSkill& skill) { return skill.fileName == name; })
            && entry.isFile() && !entry.isSymLink())
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }

    std::vector<SkillInfo> skills;
    for (const BuiltinSkill& skill : builtins) {
        const QString path = folder + QLatin1Char('/') + skill.fileName;
        QFile content(skill.resource);
        if (content.open(QIODevice::ReadOnly)) {
            try {
                AtomicFile::write(path, content.readAll());
            } catch (...) {
                // The list still names the guide; the model finds it missing when it reads it.
            }
        }
        skills.push_back({skill.title, path, skill.hint});
    }
    return skills;
}

} // namespace vorlex
