#include "platform/windows/RunningApplication.h"

#include "platform/windows/DesktopEntries.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <unistd.h>

namespace vorlex {
namespace {

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// Seconds since 1970 at which the machine booted.
std::optional<qint64> bootTime()
{
    for (const QByteArray& line : readProcFile(QStringLiteral("/proc/stat")).split('\n'))
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toLongLong();
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> RunningApplication::processStart(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name in parentheses may hold blanks: count the fields after its end.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // starttime is field 22 of the line, the 20th after the command name.
    constexpr int kStartField = 19;
    const auto boot = bootTime();
    const long ticks = sysconf(_SC_CLK_TCK);
    if (fields.size() <= kStartField || !boot || ticks <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 started = fields[kStartField].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*boot * 1000 + started * 1000 / ticks, Qt::UTC);
}

RunningApplication RunningApplication::forWindow(const WindowInfo& window)
{
    RunningApplication app;
    app.pid = window.pid;
    app.launchDate = processStart(window.pid);
    if (window.pid > 0)
        app.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(window.pid)).symLinkTarget();
    if (const auto entry = DesktopEntries::find(window.className, window.instanceName, app.executable)) {
        app.name = entry->name;
        app.bundleID = entry->id;
        app.terminal = entry->terminal;
    } else if (!window.className.isEmpty()) {
        app.name = window.className;
    } else {
        app.name = QFileInfo(app.executable).fileName();
    }
    return app;
}

bool RunningApplication::isTerminated() const { return pid <= 0 || processStart(pid) != launchDate; }

} // namespace vorlex
