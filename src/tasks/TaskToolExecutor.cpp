#include "tasks/TaskToolExecutor.h"

#include "foundation/AppError.h"
#include "foundation/Localization.h"
#include "foundation/OneShot.h"
#include "platform/process/ProcessGroup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringDecoder>

#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace vorlex {

namespace {

QString toolText(const char* key) { return Localization::shared().string(QString::fromLatin1(key)); }

// The pipe bwrap tells the command's exit status on; the write end is inherited by bwrap only
// for as long as it starts.
struct StatusPipe {
    int readEnd = -1;
    int writeEnd = -1;
    StatusPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~StatusPipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(std::exchange(writeEnd, -1));
    }
    // The command's exit code, when bwrap reported one.
    std::optional<int> exitCode() const
    {
        QByteArray status;
        char buffer[4096];
        for (ssize_t n; readEnd >= 0 && (n = ::read(readEnd, buffer, sizeof buffer)) > 0 && status.size() < 65536;)
            status.append(buffer, n);
        for (const QByteArray& line : status.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.contains(QLatin1String("exit-code")))
                return object.value(QLatin1String("exit-code")).toInt();
        }
        return std::nullopt;
    }
};

// One command's process and what it wrote. The group's signals reach it only while the group
// runs, since stopping disconnects them.
struct ShellRun {
    std::unique_ptr<ProcessGroup> group;
    QByteArray output;
    bool cut = false;
    bool stoppedByWatchdog = false;
    std::optional<OneShot<bool>> ended;

    void take(QProcess& process)
    {
        output.append(process.readAll());
        if (output.size() > TaskToolExecutor::outputByteLimit) {
            output.truncate(TaskToolExecutor::outputByteLimit);
            cut = true;
            stop();
        }
    }
    void finish(bool normally)
    {
        if (ended)
            std::exchange(ended, std::nullopt)->resume(normally);
    }
    void stop()
    {
        if (group) {
            group->stop();
            group.release()->deleteLater();
        }
        finish(false);
    }
};

// U+FFFD for what is not UTF-8, so a stray byte hides nothing; a character the cut split is
// dropped rather than shown broken.
QString decodedOutput(const QByteArray& bytes, bool cut)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString output = decoder(bytes);
    if (output.size() > TaskToolExecutor::outputCharacterLimit)
        output = output.left(TaskToolExecutor::outputCharacterLimit) + QLatin1Char('\n') + toolText("tasks.tool.outputTruncated");
    return output;
}

} // namespace

TaskToolExecutor::TaskToolExecutor(QString workspace, CommandSandbox& sandbox)
    : m_workspace(std::move(workspace)), m_sandbox(sandbox)
{
}

QProcessEnvironment TaskToolExecutor::shellEnvironment(QProcessEnvironment base)
{
    base.remove(QStringLiteral("BASH_ENV"));
    base.remove(QStringLiteral("ENV"));
    for (const QString& name : base.keys())
        if (name.startsWith(QLatin1String("BASH_FUNC_")))
            base.remove(name);
    QStringList path;
    for (const QString& folder : base.value(QStringLiteral("PATH")).split(QLatin1Char(':')))
        if (folder.startsWith(QLatin1Char('/')))
            path.append(folder);
    base.insert(QStringLiteral("PATH"), path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : path.join(QLatin1Char(':')));
    return base;
}

QCoro::Task<QString> TaskToolExecutor::runShell(QString command, bool sandboxed, CancelToken token)
{
    token.throwIfCancelled();
    const QStringList bash{QStringLiteral("/bin/bash"), QStringLiteral("--noprofile"), QStringLiteral("--norc"),
                           QStringLiteral("-c"), command};
    auto run = std::make_shared<ShellRun>();
    StatusPipe status;
    if (sandboxed && (!m_sandbox.available() || status.readEnd < 0))
        throw AppError(toolText("tasks.tool.error.noSandbox"));

    run->group = std::make_unique<ProcessGroup>();
    QProcess& process = run->group->process();
    QProcessEnvironment environment = shellEnvironment();
    if (sandboxed) {
        environment = CommandSandbox::environment(environment);
        process.setProgram(m_sandbox.program());
        process.setArguments(m_sandbox.arguments(bash, m_workspace, m_workspace, status.writeEnd));
        // bwrap alone inherits the status pipe's write end: set inheritable just for the start.
        ::fcntl(status.writeEnd, F_SETFD, 0);
    } else {
        process.setProgram(bash.first());
        process.setArguments(bash.mid(1));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_workspace);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());

    ShellRun* r = run.get();
    QString startError;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [r, &process] { r->take(process); });
    QObject::connect(&process, &QProcess::finished, &process, [r, &process] {
        r->take(process);
        r->finish(true);
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [r, &process, &startError](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        startError = process.errorString();
        r->finish(false);
    });

    OneShot<bool> ended;
    run->ended = ended;
    run->group->start();
    status.closeWriteEnd();

    bool normally = false;
    {
        const auto stopByWatchdog = [r] {
            r->stoppedByWatchdog = true;
            r->stop();
        };
        const auto watchdog = Clock::shared().schedule(watchdogLimit, stopByWatchdog);
        const auto collectGuard = Clock::shared().schedule(collectLimit, stopByWatchdog);
        // The cancelling thread may be any: the stop runs on this one.
        const std::weak_ptr<ShellRun> weak = run;
        const CancelRegistration cancelled = token.onCancel([weak] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [weak] {
                    if (const auto r = weak.lock())
                        r->stop();
                },
                Qt::QueuedConnection);
        });
        normally = co_await ended;
    }
    // A signal's number stands as the status of a process it ended, as bash reports it.
    int exitCode = SIGTERM;
    if (normally && run->group)
        exitCode = run->group->process().exitCode();
    run->stop();
    token.throwIfCancelled();
    if (!startError.isEmpty())
        throw AppError(startError);
    if (sandboxed && normally) {
        const std::optional<int> commandCode = status.exitCode();
        // bwrap itself failed before the command ran; what it said is in the output.
        if (!commandCode)
            throw AppError(Localization::shared().format(QStringLiteral("tasks.tool.error.sandboxFailed"),
                                                         {QString::fromUtf8(run->output).trimmed().left(2000)}));
        exitCode = *commandCode;
    }
    const QString output = decodedOutput(run->output, run->cut);
    if (!run->cut && exitCode != 0)
        throw AppError(Localization::shared().format(QStringLiteral("tasks.tool.error.exitCode"),
                                                     {qint64(exitCode), output.isEmpty() ? toolText("tasks.tool.noOutput") : output}));
    co_return output.isEmpty() ? toolText("tasks.tool.ranWithoutOutput") : output;
}

} // namespace vorlex
