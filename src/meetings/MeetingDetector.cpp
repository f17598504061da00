/*
 * Finds a meeting by comparing the window titles of running applications with a table of known
 * ones. A detection reads the window list once, groups the windows by process, and walks the table
 * in order: the first process whose names fit a row has its titles tested, and the first fitting
 * title becomes the result with a cleaned title and an identity. Names from WM_CLASS are tried
 * before those that need /proc or the desktop entries. The table is fixed after its first use,
 * while the window numbers behind non-Meet identities change as new windows are seen, so asking
 * for an identity can advance them.
 */
#include "meetings/MeetingDetector.h"

#include "foundation/Localization.h"
#include "platform/windows/ClientList.h"
#include "platform/windows/DesktopEntries.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <algorithm>

namespace vorlex::MeetingDetector {
namespace {

// Three, four and three letters, as in abc-defg-hij. It holds lower case only, so it is matched
// either against a lowered title or with the case-insensitive option.
const QString kMeetCode = QStringLiteral("[a-z]{3}-[a-z]{4}-[a-z]{3}");

// The suffixes browsers add to a page's title, removed in this order.
const QStringList& titleSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral(" - Google Chrome"), QStringLiteral(" \u2014 Google Chrome"), QStringLiteral(" - Microsoft Edge"),
        QStringLiteral(" - Brave"),         QStringLiteral(" - Safari"),              QStringLiteral(" - Chromium"),
        QStringLiteral(" \u2014 Mozilla Firefox"),
    };
    return suffixes;
}

// A process that owns managed windows, with what names it; the names that take a look outside
// the window list are read on first use.
struct Process {
    qint64 pid = 0;
    // Runs parallel to titles: entry i of both describes the same window, so the two must grow
    // together.
    std::vector<uint32_t> windows;
    std::vector<std::optional<QString>> titles;
    QStringList classes;
    QString className, instanceName;
    // Unset means not looked up yet; an empty list means the lookups found nothing and are not
    // repeated.
    std::optional<QStringList> otherNames;

    // The desktop-file id, then the executable's file name and the name it was started under
    // (a link's name; a wrapper script's exec'd program).
    const QStringList& names()
    {
        if (otherNames)
            return *otherNames;
        otherNames.emplace();
        // The link target comes back empty when the process has ended or belongs to another user;
        // the desktop entry is then sought by the window's class names alone.
        const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (const auto entry = DesktopEntries::find(className, instanceName, executable))
            otherNames->append(entry->id);
        if (!executable.isEmpty())
            otherNames->append(QFileInfo(executable).fileName());
        // The kernel ends this name with a newline, hence the trim, and keeps at most 15
        // characters of it. "teams-for-linux" just fits; a longer name in the table could not
        // match through this source.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            otherNames->append(QString::fromLocal8Bit(comm.read(64)).trimmed());
        return *otherNames;
    }
};

// Compares whole names, not parts: "Chrome" fits "chrome", but "chrome-beta" does not. Empty names
// are skipped because a window may lack a class or an instance.
bool containsName(const QStringList& names, const QStringList& wanted)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return !name.isEmpty() && wanted.contains(name, Qt::CaseInsensitive); });
}

bool matches(const Candidate& row, Process& process)
{
    // Leaves before names() is called, so a row without Linux names costs no lookup outside the
    // window list.
    if (row.linuxNames.isEmpty())
        return false;
    // The order matters for cost: the right side reads /proc and the desktop entries, and runs
    // only when the window classes did not match.
    return containsName(process.classes, row.linuxNames) || containsName(process.names(), row.linuxNames);
}

// The processes of the managed windows, in the order their first window was managed.
std::vector<Process> processes(bool withTitles)
{
    std::vector<Process> list;
    // Maps a pid to a position in the list, not to a pointer, since push_back may move the
    // elements.
    QHash<qint64, size_t> index;
    for (ClientList::Client& client : ClientList::read(withTitles)) {
        // Windows without a usable pid are dropped; grouping them under one value would merge
        // unrelated applications.
        if (client.pid <= 0)
            continue;
        auto found = index.find(client.pid);
        if (found == index.end()) {
            found = index.insert(client.pid, list.size());
            // className and instanceName stay those of the first window, while classes collects
            // the distinct names of all the process's windows below.
            list.push_back(Process{client.pid, {}, {}, {}, client.className, client.instanceName, {}});
        }
        Process& process = list[*found];
        process.windows.push_back(client.window);
        process.titles.push_back(std::move(client.title));
        for (const QString* name : {&client.instanceName, &client.className})
            if (!name->isEmpty() && !process.classes.contains(*name))
                process.classes.append(*name);
    }
    return list;
}

// The result points into the caller's list and is valid only while that list is neither resized
// nor destroyed. The list is not const because matching may fill in a process's names.
Process* firstMatching(const Candidate& row, std::vector<Process>& list)
{
    for (Process& process : list)
        if (matches(row, process))
            return &process;
    return nullptr;
}

std::vector<TitledWindow> titled(qint64 pid, const std::vector<uint32_t>& windows,
                                 const std::vector<std::optional<QString>>& titles)
{
    std::vector<TitledWindow> result;
    for (size_t i = 0; i < windows.size(); ++i) {
        // A missing title is skipped here and a blank one below, so the result can be shorter than
        // the window list; each entry therefore carries its own window id.
        if (!titles[i])
            continue;
        QString title = titles[i]->trimmed();
        if (!title.isEmpty())
            result.push_back({{pid, windows[i]}, std::move(title)});
    }
    return result;
}

// A title needs one needle, no excluded needle and, where set, the pattern. "Weekly meeting"
// passes for Teams, while "Calendar | Weekly meeting" holds the needle "meeting" but is refused
// for "calendar |".
bool isMeeting(const Candidate& row, const QString& title)
{
    const QString lower = title.toLower();
    const auto inLower = [&](const QString& needle) { return lower.contains(needle); };
    if (std::none_of(row.titleNeedles.begin(), row.titleNeedles.end(), inLower))
        return false;
    if (std::any_of(row.excludedNeedles.begin(), row.excludedNeedles.end(), inLower))
        return false;
    // For a browser row "Meet - abc-defg-hij" passes, while "Meet - Weekly sync" has the needle
    // but no room code and fails.
    return !row.requiredPattern || row.requiredPattern->match(lower).hasMatch();
}

// Lists at most four titles, so a browser with many windows keeps the log line short.
QString report(const QString& bundleID, const std::vector<TitledWindow>& windows)
{
    if (windows.empty())
        return bundleID + QStringLiteral(" is running but its window title could not be read (accessibility permission?)");
    QStringList titles;
    for (size_t i = 0; i < windows.size() && i < 4; ++i)
        titles.append(windows[i].title);
    return bundleID + QStringLiteral(" is running, non-matching titles \u2192 ") + titles.join(QStringLiteral(" | "));
}

} // namespace

const std::vector<Candidate>& candidates()
{
    // Built once, on the first call; later calls return the same vector. Its order is the search
    // order, so when two applications both show a meeting, the earlier row wins.
    static const std::vector<Candidate> table = [] {
        const QStringList teamsNeedles = {QStringLiteral("meeting"), QStringLiteral("toplantı"), QStringLiteral("call"),
                                          QStringLiteral("arama"), QStringLiteral("görüşme")};
        const QStringList teamsExcluded = {QStringLiteral("chat |"),     QStringLiteral("sohbet |"),
                                           QStringLiteral("calendar |"), QStringLiteral("takvim |"),
                                           QStringLiteral("activity |"), QStringLiteral("etkinlik |"),
                                           QStringLiteral("settings"),   QStringLiteral("ayarlar")};
        const QStringList meetNeedles = {QStringLiteral("meet -"), QStringLiteral("meet \u2013"),
                                         QStringLiteral("meet.google.com")};
        const QRegularExpression code(kMeetCode);
        // The browser rows share needles and pattern and differ only in id and process names.
        const auto browser = [&](const char* bundleID, QStringList names) {
            return Candidate{QString::fromLatin1(bundleID), MeetingSource::meet, meetNeedles, code, {}, std::move(names)};
        };
        return std::vector<Candidate>{
            {QStringLiteral("us.zoom.xos"),
             MeetingSource::zoom,
             {QStringLiteral("zoom meeting"), QStringLiteral("zoom toplantı"), QStringLiteral("zoom webinar")},
             std::nullopt,
             {QStringLiteral("workplace"), QStringLiteral("ayarlar"), QStringLiteral("settings")},
             {QStringLiteral("zoom")}},
            // The discontinued Linux client, then the one packaged for Linux today.
            {QStringLiteral("com.microsoft.teams"), MeetingSource::teams, teamsNeedles, std::nullopt, teamsExcluded,
             {QStringLiteral("teams")}},
            {QStringLiteral("com.microsoft.teams2"), MeetingSource::teams, teamsNeedles, std::nullopt, teamsExcluded,
             {QStringLiteral("teams-for-linux")}},
            // Chromium has Chrome's engine and title form.
            browser("com.google.Chrome", {QStringLiteral("google-chrome"), QStringLiteral("chrome"), QStringLiteral("chromium")}),
            // The platform's own browser: on this desktop, Firefox.
            browser("com.apple.Safari", {QStringLiteral("firefox-esr"), QStringLiteral("firefox")}),
            browser("com.microsoft.edgemac", {QStringLiteral("microsoft-edge"), QStringLiteral("msedge")}),
            browser("com.brave.Browser", {QStringLiteral("brave-browser"), QStringLiteral("brave")}),
            // No Linux build: it matches no process.
            browser("company.thebrowser.Browser", {}),
        };
    }();
    return table;
}

QString applicationName(MeetingSource source)
{
    switch (source) {
    case MeetingSource::zoom: return QStringLiteral("Zoom");
    case MeetingSource::meet: return QStringLiteral("Google Meet");
    case MeetingSource::teams: return QStringLiteral("Teams");
    case MeetingSource::unknown: break;
    }
    return Localization::shared().string(QStringLiteral("meetings.app.unknown"));
}

QStringList supportedBundleIDs()
{
    QStringList ids;
    for (const Candidate& row : candidates())
        ids.append(row.bundleID);
    return ids;
}

std::optional<Detection> detect(const std::optional<QSet<QString>>& scope, const Log& log)
{
    const std::vector<Candidate>& table = candidates();
    // Read once for all rows, so the names looked up for a process while testing one row are
    // reused for the next.
    std::vector<Process> running = processes(true);
    for (const Candidate& row : table) {
        // A missing scope lets every row through, while an empty one skips them all.
        if (scope && !scope->contains(row.bundleID))
            continue;
        Process* process = firstMatching(row, running);
        if (!process)
            continue;
        const std::vector<TitledWindow> own = titled(process->pid, process->windows, process->titles);
        for (const TitledWindow& window : own) {
            if (!isMeeting(row, window.title))
                continue;
            const QString cleaned = cleanTitle(window.title);
            // Returning here ends the search before this row is logged; rows ahead of it that ran
            // without a match have already been reported.
            return Detection{row.source, row.bundleID, cleaned, identity(row.source, row.bundleID, cleaned, window.element)};
        }
        // Reached only when none of the windows matched, including when none had a readable title.
        if (log)
            log(report(row.bundleID, own));
    }
    return std::nullopt;
}

std::optional<qint64> runningProcess(const QString& bundleID)
{
    const auto& table = candidates();
    const auto row = std::find_if(table.begin(), table.end(), [&](const Candidate& c) { return c.bundleID == bundleID; });
    if (row == table.end())
        return std::nullopt;
    // Asks for no titles, as matching a process needs only its names.
    std::vector<Process> running = processes(false);
    if (Process* process = firstMatching(*row, running))
        return process->pid;
    return std::nullopt;
}

std::optional<QString> candidateFor(qint64 pid, const QString& instanceName, const QString& className)
{
    // A throwaway process with no windows, enough for the same name matching that detection uses.
    // Empty names are harmless here because the comparison skips them.
    Process process{pid, {}, {}, {instanceName, className}, className, instanceName, {}};
    for (const Candidate& row : candidates())
        if (matches(row, process))
            return row.bundleID;
    return std::nullopt;
}

std::vector<TitledWindow> windowTitles(qint64 pid)
{
    for (const Process& process : processes(true))
        if (process.pid == pid)
            return titled(pid, process.windows, process.titles);
    return {};
}

// The suffix goes first, then the count: "(3) Meet - abc-defg-hij - Google Chrome" becomes "Meet -
// abc-defg-hij".
QString cleanTitle(const QString& title)
{
    QString cleaned = title;
    // One pass, each suffix removed at most once. "Notes - Brave - Google Chrome" loses both, but
    // in "Notes - Google Chrome - Brave" the Chrome entry has already been passed when Brave is
    // cut, so it stays.
    for (const QString& suffix : titleSuffixes())
        if (cleaned.endsWith(suffix))
            cleaned.chop(suffix.size());
    // Needs white space after the digits, so "3D review" keeps its start.
    static const QRegularExpression leadingCount(QStringLiteral("^\\(?\\d+\\)?\\s+"));
    cleaned.remove(leadingCount);
    return cleaned.trimmed();
}

QString identity(MeetingSource source, const QString& bundleID, const QString& cleanedTitle, const WindowElement& window)
{
    // A room code gives the same key in every browser and whatever the letter case. Without one,
    // the key is the browser's id and the lowered title, so a changed title counts as another
    // meeting.
    if (source == MeetingSource::meet) {
        static const QRegularExpression code(kMeetCode, QRegularExpression::CaseInsensitiveOption);
        if (const QRegularExpressionMatch match = code.match(cleanedTitle); match.hasMatch())
            return QStringLiteral("meet:") + match.captured().toLower();
        return bundleID + QLatin1Char(':') + cleanedTitle.toLower();
    }
    // The title plays no part here, so a Zoom or Teams window that is renamed during a meeting
    // keeps its key, such as "us.zoom.xos#1".
    return bundleID + QLatin1Char('#') + QString::number(windowNumber(bundleID, window));
}

int windowNumber(const QString& bundleID, const WindowElement& window)
{
    // Main thread only, as detection is.
    static QHash<QString, std::pair<WindowElement, int>> numbers;
    // Only the latest window of each application is kept for comparison. Windows A, A, B, A give
    // 1, 1, 2, 3: coming back to A counts as a new window.
    auto found = numbers.find(bundleID);
    if (found == numbers.end()) {
        numbers.insert(bundleID, {window, 1});
        return 1;
    }
    // Compares pid and window id together, so a reused window id in a new process still gets the
    // next number.
    if (found->first != window)
        *found = {window, found->second + 1};
    return found->second;
}

} // namespace vorlex::MeetingDetector
