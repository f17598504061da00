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

// Whether the regular file at path holds exactly bytes; its length is compared first, so an
// outsized file is never read.
bool matches(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() != bytes.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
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
            const QByteArray shipped = content.readAll();
            // A guide as shipped stays as it is: rewriting it would cost every start two
            // fsyncs, on the main thread, before the island shows.
            if (!matches(path, shipped)) {
                try {
                    AtomicFile::write(path, shipped);
                } catch (...) {
                    // The list still names the guide; the model finds it missing when it reads it.
                }
            }
        }
        skills.push_back({skill.title, path, skill.hint});
    }
    return skills;
}

} // namespace vorlex
