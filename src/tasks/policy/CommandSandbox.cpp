/*
 * Builds the bwrap command line that confines a command, and lets one test run decide whether the
 * policy's allowed verdicts may stand. available() runs probe() once; the probe starts a trivial
 * command with the same kind of arguments() as a real one and stores the outcome under m_mutex,
 * which verdict() then goes by. environment() and reportedExitCode() keep no state and serve the
 * steps before and after a process runs.
 */
#include "tasks/policy/CommandSandbox.h"

#include "foundation/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <thread>

#include <unistd.h>

namespace vorlex {

namespace {

constexpr int kProbeMilliseconds = 10000;
constexpr qsizetype kReasonLength = 400;

// arguments() unsets these inside the sandbox and environment() drops them from a process
// environment, so a name added here reaches both.
const char* const kDesktopVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};

} // namespace

CommandSandbox::CommandSandbox(QString bwrapPath) : m_bwrapPath(std::move(bwrapPath)) {}

CommandSandbox& CommandSandbox::shared()
{
    static CommandSandbox sandbox;
    return sandbox;
}

void CommandSandbox::probeInBackground()
{
    std::thread([] {
        try {
            shared().available();
        } catch (...) {
            logError(QStringLiteral("Komut korumalı alanı denenemedi."));
        }
    }).detach();
}

bool CommandSandbox::available()
{
    // A caller that comes while the probe runs waits here for its end. m_mutex must not be held
    // yet, since probe() locks it; if probe() throws, the next call tries again.
    std::call_once(m_probed, [this] { probe(); });
    std::lock_guard lock(m_mutex);
    return m_available;
}

QString CommandSandbox::unavailableReason()
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

QStringList CommandSandbox::arguments(const QStringList& command, const QString& writableFolder, const QString& folder,
                                      int statusFD) const
{
    // bwrap applies mounts in the order given, so the read-only root comes first and later mounts
    // cover parts of it. --disable-userns needs the explicit --unshare-user, as --unshare-all only
    // tries for a user namespace.
    QStringList arguments{QStringLiteral("--unshare-all"), QStringLiteral("--unshare-user"),
                          QStringLiteral("--disable-userns"), QStringLiteral("--die-with-parent"),
                          QStringLiteral("--new-session"), QStringLiteral("--ro-bind"), QStringLiteral("/"),
                          QStringLiteral("/"), QStringLiteral("--dev"), QStringLiteral("/dev"),
                          QStringLiteral("--proc"), QStringLiteral("/proc"), QStringLiteral("--tmpfs"),
                          QStringLiteral("/tmp")};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        arguments << QStringLiteral("--tmpfs") << runtime;
    for (const char* name : kDesktopVariables)
        arguments << QStringLiteral("--unsetenv") << QString::fromLatin1(name);
    // After the tmpfs mounts, which may lie above it.
    if (!writableFolder.isEmpty())
        arguments << QStringLiteral("--bind") << writableFolder << writableFolder;
    // A current folder those mounts hid is shown again, read-only.
    const auto hidden = [&](const QString& mount) {
        // The slash keeps siblings apart: "/tmp/job" lies under "/tmp", "/tmpfiles" does not.
        return !mount.isEmpty() && (folder == mount || folder.startsWith(mount + QLatin1Char('/')));
    };
    // The writable folder is left out, as a read-only mount on top would take its write access
    // away.
    if (!folder.isEmpty() && folder != writableFolder && (hidden(QStringLiteral("/tmp")) || hidden(runtime)))
        arguments << QStringLiteral("--ro-bind") << folder << folder;
    if (!folder.isEmpty())
        arguments << QStringLiteral("--chdir") << folder;
    if (statusFD >= 0)
        arguments << QStringLiteral("--json-status-fd") << QString::number(statusFD);
    // Ends bwrap's own options, so a command that begins with a dash is not read as one.
    arguments << QStringLiteral("--") << command;
    return arguments;
}

QProcessEnvironment CommandSandbox::environment(QProcessEnvironment base)
{
    for (const char* name : kDesktopVariables)
        base.remove(QString::fromLatin1(name));
    return base;
}

std::optional<int> CommandSandbox::reportedExitCode(int statusReadFD)
{
    // A few short JSON lines; anything much longer is not bwrap's.
    QByteArray status;
    char buffer[4096];
    for (ssize_t n; statusReadFD >= 0 && status.size() < 65536 && (n = ::read(statusReadFD, buffer, sizeof buffer)) > 0;)
        status.append(buffer, n);
    for (const QByteArray& line : status.split('\n')) {
        // A line that is not a JSON object gives an empty one and is passed over; {"exit-code": 3}
        // returns 3.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("exit-code")))
            return object.value(QLatin1String("exit-code")).toInt();
    }
    return std::nullopt;
}

CommandVerdict CommandSandbox::verdict(const CommandVerdict& policy)
{
    // The kind is tested first, so a blocked command does not wait for the probe.
    if (policy.kind == CommandVerdict::Kind::allowed && !available())
        return CommandVerdict::needsApproval();
    return policy;
}

void CommandSandbox::probe()
{
    QProcess process;
    process.setProgram(m_bwrapPath);
    process.setArguments(arguments({QStringLiteral("true")}, QString(), QDir::rootPath()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    QString reason;
    if (!process.waitForStarted(kProbeMilliseconds))
        reason = process.errorString();
    else if (!process.waitForFinished(kProbeMilliseconds)) {
        process.kill();
        process.waitForFinished(kProbeMilliseconds);
        reason = QStringLiteral("bwrap did not end");
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        reason = QString::fromUtf8(process.readAll()).trimmed().left(kReasonLength);
        // An empty reason means success below, so a silent failure must get a text, such as "exit
        // code 1".
        if (reason.isEmpty())
            reason = QStringLiteral("exit code ") + QString::number(process.exitCode());
    }
    // Locked only after the waits, so that unavailableReason() does not block for the length of
    // the probe.
    std::lock_guard lock(m_mutex);
    m_available = reason.isEmpty();
    m_reason = reason;
    if (!m_available)
        logError(QStringLiteral("Komut korumalı alanı kullanılamıyor (") + m_bwrapPath + QStringLiteral("): ") + reason);
}

} // namespace vorlex
