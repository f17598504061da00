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
    QString path;
    QString exec;
    bool terminal = false;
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
    Entry entry{id, {}, {}, {}, path, {}, false};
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
        else if (key == QStringLiteral("Exec")) {
            entry.program = programOf(value);
            entry.exec = value;
        }
        else if (key == QStringLiteral("Categories"))
            entry.terminal = value.split(QLatin1Char(';')).contains(QStringLiteral("TerminalEmulator"));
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
    // Flatpak's exports, where the session did not add them to the data folders.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& exports : {home + QStringLiteral("/flatpak/exports/share/applications"),
                                   QStringLiteral("/var/lib/flatpak/exports/share/applications")}) {
        const QString folder = QDir::cleanPath(exports);
        if (!folders.contains(folder))
            folders << folder;
    }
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

Index& sharedIndex()
{
    static Index index;
    return index;
}

} // namespace

std::vector<DesktopEntries::Application> DesktopEntries::applications()
{
    std::vector<Application> list;
    for (const Entry& entry : sharedIndex().entries())
        list.push_back({entry.id, entry.name, entry.path, entry.exec});
    return list;
}

std::optional<DesktopEntries::Match> DesktopEntries::find(const QString& className, const QString& instanceName,
                                                          const QString& executable)
{
    const std::vector<Entry> entries = sharedIndex().entries();
    const auto matchWhere = [&](auto predicate) -> std::optional<Match> {
        for (const Entry& entry : entries)
            if (predicate(entry))
                return Match{entry.id, entry.name, entry.terminal};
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

namespace vorlex {

std::optional<QStringList> DesktopEntries::commandLine(const Application& entry)
{
    // The value's own escapes first (\s, \n, \t, \r, \\), then the quoting of the command.
    QString value;
    for (qsizetype i = 0; i < entry.exec.size(); ++i) {
        const QChar c = entry.exec[i];
        if (c != QLatin1Char('\\') || i + 1 >= entry.exec.size()) {
            value += c;
            continue;
        }
        const QChar next = entry.exec[++i];
        switch (next.unicode()) {
        case 's': value += QLatin1Char(' '); break;
        case 'n': value += QLatin1Char('\n'); break;
        case 't': value += QLatin1Char('\t'); break;
        case 'r': value += QLatin1Char('\r'); break;
        case '\\': value += QLatin1Char('\\'); break;
        default: value += c; value += next; break;
        }
    }
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    // The file and address codes expand to nothing; a word that was only such a code is dropped.
    const auto expand = [&](QChar code, QString& into) -> bool {
        switch (code.unicode()) {
        case '%': into += QLatin1Char('%'); return true;
        case 'c': into += entry.name; return true;
        case 'k': into += entry.path; return true;
        case 'f': case 'F': case 'u': case 'U': case 'i': case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
            return true;
        default: return false;
        }
    };
    bool hadCode = false;
    const auto endWord = [&] {
        if (inWord && !(hadCode && word.isEmpty()))
            words << word;
        word.clear();
        inWord = false;
        hadCode = false;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < value.size()
                       && QStringLiteral("\"`$\\").contains(value[i + 1])) {
                word += value[++i];
            } else if (c == QLatin1Char('%') && i + 1 < value.size()) {
                if (!expand(value[++i], word))
                    return std::nullopt;
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            endWord();
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char('%') && i + 1 < value.size()) {
            inWord = true;
            hadCode = true;
            if (!expand(value[++i], word))
                return std::nullopt;
        } else if (QStringLiteral("`$\\'()<>|&;*?#~").contains(c)) {
            // Reserved characters must be quoted: such a line is meant for a shell we do not run.
            return std::nullopt;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    endWord();
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

} // namespace vorlex
