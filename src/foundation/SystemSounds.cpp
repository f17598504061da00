/*
 * Turns stored alert-sound names into .oga files of the freedesktop sound theme and lists the
 * names that theme offers. Listing and lookup share themeFolders, which reads the environment
 * afresh on each call. The list from installed is kept for the whole process, while file checks
 * the disk every time, so a sound added during a run can be played before it shows up in that
 * list.
 */
#include "foundation/SystemSounds.h"

#include "foundation/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

namespace vorlex {

QStringList SystemSounds::themeFolders()
{
    // absolutePath drops the last path component: a data folder "/home/u/.local/share/app" gives
    // "/home/u/.local/share", where the user's own themes live.
    QStringList dataDirs{QFileInfo(Paths::dataDir()).absolutePath()};
    QStringList system = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An unset variable, an empty one and one of nothing but colons all end here, since empty
    // parts were skipped.
    if (system.isEmpty())
        system = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    dataDirs += system;
    QStringList folders;
    for (const QString& dir : dataDirs)
        folders.append(dir + QStringLiteral("/sounds/freedesktop/stereo"));
    return folders;
}

QStringList SystemSounds::list(const QStringList& folders)
{
    QStringList names;
    for (const QString& folder : folders) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files)) {
            if (entry.suffix() != QLatin1String("oga"))
                continue;
            // Cuts at the last dot, so "a.b.oga" is listed as "a.b", the form to which file
            // appends ".oga" again.
            const QString name = entry.completeBaseName();
            if (!names.contains(name))
                names.append(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

const QStringList& SystemSounds::installed()
{
    static const QStringList names = list(themeFolders());
    return names;
}

QString SystemSounds::themeName(const QString& name)
{
    // The alert sounds of the system the settings were first written for, each given the
    // theme sound nearest in character.
    static const QHash<QString, QString> counterparts{
        {QStringLiteral("Basso"), QStringLiteral("dialog-error")},
        {QStringLiteral("Blow"), QStringLiteral("message-new-instant")},
        {QStringLiteral("Bottle"), QStringLiteral("bell")},
        {QStringLiteral("Frog"), QStringLiteral("dialog-warning")},
        {QStringLiteral("Funk"), QStringLiteral("suspend-error")},
        {QStringLiteral("Glass"), QStringLiteral("complete")},
        {QStringLiteral("Hero"), QStringLiteral("service-login")},
        {QStringLiteral("Morse"), QStringLiteral("message")},
        {QStringLiteral("Ping"), QStringLiteral("dialog-information")},
        {QStringLiteral("Pop"), QStringLiteral("device-added")},
        {QStringLiteral("Purr"), QStringLiteral("window-attention")},
        {QStringLiteral("Sosumi"), QStringLiteral("dialog-warning")},
        {QStringLiteral("Submarine"), QStringLiteral("phone-incoming-call")},
        {QStringLiteral("Tink"), QStringLiteral("audio-volume-change")},
    };
    return counterparts.value(name, name);
}

std::optional<QString> SystemSounds::file(const QString& name)
{
    // A name is a file name in the theme folder, never a path.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    // Names form the outer loop: an exact match in the last folder wins over the counterpart in
    // the first. "Glass" looks for Glass.oga in every folder, then for complete.oga.
    for (const QString& candidate : {name, themeName(name)}) {
        for (const QString& folder : themeFolders()) {
            const QString path = folder + QLatin1Char('/') + candidate + QStringLiteral(".oga");
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return std::nullopt;
}

} // namespace vorlex
