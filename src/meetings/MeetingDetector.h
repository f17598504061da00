#pragma once

#include "meetings/MeetingSource.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vorlex::MeetingDetector {

// A meeting window found on the desktop: what the meeting prompt card announces and the key
// under which the meeting center remembers having asked about it.
struct Detection {
    MeetingSource source = MeetingSource::unknown;
    QString bundleID;
    // The window title without the browser's suffix.
    QString title;
    QString identity;

    bool operator==(const Detection&) const = default;
};

// One meeting application. bundleID is the key the meeting center remembers meetings under
// (the application's identifier on the platform this table was first written for); the Linux
// names find its process: WM_CLASS class or instance, the desktop-file id, or the executable's
// name, compared in any case.
struct Candidate {
    QString bundleID;
    MeetingSource source = MeetingSource::unknown;
    // Lower case; a window is a candidate when its lowered title holds one of them.
    QStringList titleNeedles;
    // The lowered title must also match this, when it is set.
    std::optional<QRegularExpression> requiredPattern;
    QStringList excludedNeedles;
    QStringList linuxNames;
};

// The eight candidates in search order.
const std::vector<Candidate>& candidates();
QStringList supportedBundleIDs();

// A window as detection tells windows apart: the X server hands a closed client's window ids
// to later clients, so the id alone could make a new meeting window pass for an old one.
struct WindowElement {
    qint64 pid = 0;
    uint32_t window = 0;

    bool operator==(const WindowElement&) const = default;
};

// A window of a process with a title that is not blank.
struct TitledWindow {
    WindowElement element;
    QString title;
};

using Log = std::function<void(const QString& text)>;

// The name a meeting application is shown and logged by; the unknown one's in the interface
// language.
QString applicationName(MeetingSource source);

// The first window that looks like a meeting, rows in table order, each row looking only at its
// application's first running process. No scope: every row; a scope: the rows it names (so an
// empty one finds nothing). log hears, once per running candidate without a match, what its
// titles were.
std::optional<Detection> detect(const std::optional<QSet<QString>>& scope, const Log& log = {});

// The process of the first running instance of that candidate; nothing when none runs.
std::optional<qint64> runningProcess(const QString& bundleID);

// The candidate (its bundle id) whose names match a process, known by one of its windows'
// WM_CLASS.
std::optional<QString> candidateFor(qint64 pid, const QString& instanceName, const QString& className);

// The process's managed windows in client-list order, with their titles trimmed; empty where
// the window list is unavailable.
std::vector<TitledWindow> windowTitles(qint64 pid);
// The title without the browser's suffix and a leading unread count.
QString cleanTitle(const QString& title);
// "meet:" and the room code for a Meet room in any browser, else the bundle id and the window's
// number for that application.
QString identity(MeetingSource source, const QString& bundleID, const QString& cleanedTitle, const WindowElement& window);
// 1 for the application's first meeting window, the same number for the same window, the next
// number for another window. Remembered for the life of the process.
int windowNumber(const QString& bundleID, const WindowElement& window);

} // namespace vorlex::MeetingDetector
