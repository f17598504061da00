#include "platform/windows/DesktopEntries.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>

#include <mutex>
#include <vector>

namespace vorlex {
namespace {

struct Entry {
    QString id;
    QString name;
    QString wmClass;
    QString program;
};

// The program of an Exec or TryExec line: its first word that is not "env" or an assignment.
QString programOf(const QString& command)
{
    for (const QString& word : command.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString unquoted = word;
        unquoted.remove(QLatin1Char('"'));
        if (unquoted == QStringLiteral("env") || unquoted.contains(QLatin1Char('=')))
            continue;
        return QFileInfo(unquoted).fileName();
    }
    return {};
}

std::optional<Entry> readEntry(const QString& path, const QString& id, const QStringList& nameKeys)
{
    QFile file(path);
    // A desktop entry is a few kilobytes; a larger file is not one.
    if (file.size() > 256 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    Entry entry{id, {}, {}, {}};
    QString tryExec;
    int nameRank = int(nameKeys.size());
    bool inMain = false;
    bool application = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMain || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Type"))
            application = value == QStringLiteral("Application");
        else if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            return std::nullopt;
        else if (key == QStringLiteral("StartupWMClass"))
            entry.wmClass = value;
        else if (key == QStringLiteral("Exec"))
            entry.program = programOf(value);
        else if (key == QStringLiteral("TryExec"))
            tryExec = programOf(value);
        else if (const qsizetype rank = nameKeys.indexOf(key); rank >= 0 && rank < nameRank) {
            entry.name = value;
            nameRank = int(rank);
        }
    }
    if (!application || entry.name.isEmpty())
        return std::nullopt;
    if (entry.program.isEmpty())
        entry.program = tryExec;
    return entry;
}

QStringList applicationFolders()
{
    QStringList folders;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir::cleanPath(dir + QStringLiteral("/applications"));
    return folders;
}

class Index {
public:
    std::vector<Entry> entries()
    {
        const QStringList folders = applicationFolders();
        QStringList stamps;
        for (const QString& folder : folders)
            stamps << folder + QLatin1Char('@')
                    + QString::number(QFileInfo(folder).lastModified().toMSecsSinceEpoch());
        std::lock_guard lock(m_mutex);
        if (stamps != m_stamps) {
            m_stamps = stamps;
            m_entries = scan(folders);
        }
        return m_entries;
    }

private:
    static std::vector<Entry> scan(const QStringList& folders)
    {
        const QString locale = QLocale::system().name();
        const QStringList nameKeys{QStringLiteral("Name[%1]").arg(locale),
                                   QStringLiteral("Name[%1]").arg(locale.section(QLatin1Char('_'), 0, 0)),
                                   QStringLiteral("Name")};
        std::vector<Entry> entries;
        QStringList seen;
        for (const QString& folder : folders) {
            QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QString id = QDir(folder).relativeFilePath(path);
                id.chop(int(qstrlen(".desktop")));
                id.replace(QLatin1Char('/'), QLatin1Char('-'));
                // The earlier folder's entry hides a later one with the same id.
                if (seen.contains(id))
                    continue;
                seen << id;
                if (auto entry = readEntry(path, id, nameKeys))
                    entries.push_back(std::move(*entry));
            }
        }
        return entries;
    }

    std::mutex m_mutex;
    QStringList m_stamps;
    std::vector<Entry> m_entries;
};

} // namespace

std::optional<DesktopEntries::Match> DesktopEntries::find(const QString& className, const QString& instanceName,
                                                          const QString& executable)
{
    static Index index;
    const std::vector<Entry> entries = index.entries();
    const auto matchWhere = [&](auto predicate) -> std::optional<Match> {
        for (const Entry& entry : entries)
            if (predicate(entry))
                return Match{entry.id, entry.name};
        return std::nullopt;
    };
    const auto isWindowName = [&](const QString& text) {
        return !text.isEmpty() && (text == className || text == instanceName);
    };
    if (auto match = matchWhere([&](const Entry& e) { return isWindowName(e.wmClass); }))
        return match;
    if (auto match = matchWhere([&](const Entry& e) {
            return isWindowName(e.id) || (!className.isEmpty() && e.id == className.toLower())
                || (!instanceName.isEmpty() && e.id == instanceName.toLower());
        }))
        return match;
    const QString program = QFileInfo(executable).fileName();
    if (program.isEmpty())
        return std::nullopt;
    return matchWhere([&](const Entry& e) { return e.program == program; });
}

} // namespace vorlex
