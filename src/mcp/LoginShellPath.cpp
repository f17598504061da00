/*
 * Finds a PATH for child processes by running the user's shell once and reading the variable from
 * its output. cached() answers from a static value or awaits probe(), which calls ask() with the
 * interactive options, then with the plain login options, and appends the fallback directories to
 * what it gets. ask() reports every failure as an empty optional, so its callers need no error
 * handling and end with a usable list even when no shell answers.
 */
#include "mcp/LoginShellPath.h"

#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "foundation/Paths.h"
#include "platform/process/ProcessGroup.h"

#include <QtCore/QStringDecoder>

#include <pwd.h>
#include <unistd.h>

namespace vorlex {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kProbeLimit = 5s;
// More than any PATH; an rc file that prints without end is cut off here.
constexpr qsizetype kOutputLimit = 1 << 20;
// The markers go inside single quotes in the probe's command, so they must not contain a single
// quote themselves.
constexpr QByteArrayView kBegin = "<vorlex-path>";
constexpr QByteArrayView kEnd = "</vorlex-path>";

// Created on first use and read without a lock, which holds only while the callers stay on the
// main thread.
std::optional<QString>& cache()
{
    static std::optional<QString> path;
    return path;
}

} // namespace

QString LoginShellPath::fallback()
{
    return QStringList{QStringLiteral("/usr/local/bin"), Paths::home() + QStringLiteral("/.local/bin"),
                       QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
                       QStringLiteral("/sbin")}
        .join(QLatin1Char(':'));
}

QString LoginShellPath::shell()
{
    const QString variable = qEnvironmentVariable("SHELL");
    if (!variable.isEmpty())
        return variable;
    // getpwuid returns storage that the C library owns and may overwrite, so the text is copied at
    // once and nothing is freed. An empty shell field counts as none.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return QStringLiteral("/bin/sh");
}

QCoro::Task<QString> LoginShellPath::cached()
{
    // A copy: QCoro's return_value moves from any lvalue it is given, and this one is the cache.
    if (cache()) {
        QString path = *cache();
        co_return path;
    }
    const QString path = co_await probe();
    // The fallback list alone is stored too, so a probe that failed is not repeated by later
    // calls.
    cache() = path;
    co_return path;
}

QCoro::Task<QString> LoginShellPath::probe()
{
    const QString program = shell();
    // An interactive shell also reads the rc files where PATH is often extended; if that run gives
    // nothing, the second one skips them.
    std::optional<QString> path = co_await ask(program, QStringLiteral("-ilc"));
    if (!path)
        path = co_await ask(program, QStringLiteral("-lc"));
    // The shell's own directories come first and so win the lookup; repeated directories are not
    // removed.
    co_return path ? *path + QLatin1Char(':') + fallback() : fallback();
}

// Both references are read again after the wait, for the log, so the caller's strings must outlive
// the task. probe() ensures this by awaiting each call in the expression that creates the options.
QCoro::Task<std::optional<QString>> LoginShellPath::ask(const QString& shell, const QString& options)
{
    // A session of its own: an interactive shell finds no terminal to take over.
    auto group = std::make_unique<ProcessGroup>();
    QProcess& process = group->process();
    process.setProgram(shell);
    // The double quotes around $PATH keep a value with spaces as one printf argument.
    process.setArguments({options, QStringLiteral("printf '%s%s%s' '") + QString::fromLatin1(kBegin)
                                       + QStringLiteral("' \"$PATH\" '") + QString::fromLatin1(kEnd)
                                       + QStringLiteral("'")});
    // An rc file that reads input meets end of file at once instead of waiting until the time
    // limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    enum class End { exited, failedToStart, timedOut, tooLong };
    OneShot<End> ended;
    QByteArray output;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&process, &output, ended]() mutable {
        output += process.readAllStandardOutput();
        if (output.size() > kOutputLimit)
            ended.resume(End::tooLong);
    });
    QObject::connect(&process, &QProcess::finished, &process, [ended]() mutable { ended.resume(End::exited); });
    // finished does not follow FailedToStart, so that error has to end the wait here; a crash
    // still arrives through finished.
    QObject::connect(&process, &QProcess::errorOccurred, &process, [ended](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            ended.resume(End::failedToStart);
    });
    const std::unique_ptr<ClockTimer> limit =
        Clock::shared().schedule(kProbeLimit, [ended]() mutable { ended.resume(End::timedOut); });
    group->start();
    switch (co_await ended) {
    case End::failedToStart:
        logError(QStringLiteral("Kabuk çalıştırılamadı (") + shell + QStringLiteral("): ") + process.errorString());
        co_return std::nullopt;
    case End::timedOut:
        group->stop();
        logError(QStringLiteral("Kabuk PATH sorgusu zaman aşımına uğradı (") + options + QStringLiteral(")."));
        co_return std::nullopt;
    case End::tooLong: group->stop(); co_return std::nullopt;
    case End::exited: break;
    }
    // Picks up what was still buffered when the process finished.
    output += process.readAllStandardOutput();
    const qsizetype begin = output.indexOf(kBegin);
    // The search for the end marker starts behind the begin marker, and a missing begin marker
    // also makes end -1, so the one test below covers both.
    const qsizetype end = begin < 0 ? -1 : output.indexOf(kEnd, begin + kBegin.size());
    if (end < 0)
        co_return std::nullopt;
    // With "hi", a line break, the 13-byte begin marker, "/bin" and the end marker, begin is 3 and
    // end is 20, so this takes 4 bytes from position 16: "/bin".
    const QByteArray between = output.mid(begin + kBegin.size(), end - begin - kBegin.size());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = QString(decoder(between)).trimmed();
    // Invalid UTF-8 rejects the whole answer, since replacement characters would name directories
    // that do not exist. A blank PATH is rejected as well, which lets probe() try its next step.
    if (decoder.hasError() || text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

} // namespace vorlex
