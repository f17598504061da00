#pragma once

#include "tasks/policy/CommandVerdict.h"

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <mutex>
#include <optional>

namespace vorlex {

// Runs a command inside bubblewrap: the whole file system read-only, a private /tmp and
// runtime folder, no network, no other user namespace, and at most one folder writable. The
// desktop's display and session bus are out of reach. Whether bwrap works here (it needs
// unprivileged user namespaces) is probed once, off the main thread; until the probe passed,
// nothing counts as sandboxed.
class CommandSandbox {
public:
    explicit CommandSandbox(QString bwrapPath = QStringLiteral("bwrap"));

    // The sandbox of the program, probed on first use.
    static CommandSandbox& shared();
    // Starts the probe on a thread of its own, so that the first available() does not wait
    // on the main thread. For launch.
    static void probeInBackground();

    // Runs the probe the first time (blocking, a fraction of a second) and tells its result.
    bool available();
    // Why the probe failed; empty while it passed or has not run.
    QString unavailableReason();

    // The program and arguments that run command (program and arguments) inside the sandbox
    // with writableFolder (may be empty) writable and folder as the current folder. statusFD is
    // the descriptor bwrap reports the command's exit status on as JSON lines; -1 for none.
    QStringList arguments(const QStringList& command, const QString& writableFolder, const QString& folder,
                          int statusFD = -1) const;
    QString program() const { return m_bwrapPath; }
    // The environment with the desktop's sockets taken out.
    static QProcessEnvironment environment(QProcessEnvironment base);
    // The command's exit code as bwrap told it on the status descriptor's read end (not
    // blocking, read once the command ended); none when bwrap failed before the command ran.
    static std::optional<int> reportedExitCode(int statusReadFD);

    // An allowed command runs only in the sandbox: without one it needs the user's approval.
    CommandVerdict verdict(const CommandVerdict& policy);

private:
    void probe();

    QString m_bwrapPath;
    std::once_flag m_probed;
    std::mutex m_mutex;
    bool m_available = false;
    QString m_reason;
};

} // namespace vorlex
