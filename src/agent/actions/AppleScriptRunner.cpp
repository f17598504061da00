#include "agent/actions/AppleScriptRunner.h"

#include "agent/AgentTexts.h"
#include "foundation/AppError.h"
#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "foundation/OnceGate.h"
#include "foundation/OneShot.h"
#include "tasks/policy/CommandSandbox.h"

#include <QtCore/QDir>
#include <QtCore/QStringDecoder>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace vorlex {

// What the queue's work item and the main thread's timers share for one call.
struct AppleScriptRunner::Control {
    Control() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Control()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Guards pid, reaped and abandoned, so no signal goes to a group after its leader was
    // reaped and its id may be someone else's, and no script starts once its caller has gone.
    std::mutex lock;
    pid_t pid = 0;
    bool reaped = false;
    // Set on the main thread at the time-out or the cancellation; read on the queue.
    bool abandoned = false;
    std::atomic<bool> timedOut{false};
    // Written once the group got SIGKILL.
    int wakeFd = -1;
    // Main thread only.
    std::unique_ptr<ClockTimer> timeoutTimer;
    std::unique_ptr<ClockTimer> killTimer;

    void signalGroup(int signal)
    {
        std::lock_guard guard(lock);
        if (pid > 0)
            ::kill(-pid, signal);
    }

    // On the main thread: SIGTERM now, SIGKILL after the grace period, and the queue's wait
    // for the group's end released after that.
    static void stop(const std::shared_ptr<Control>& control)
    {
        {
            std::lock_guard guard(control->lock);
            control->abandoned = true;
        }
        control->signalGroup(SIGTERM);
        std::weak_ptr<Control> weak = control;
        control->killTimer = Clock::shared().schedule(AppleScriptRunner::killGrace, [weak] {
            const std::shared_ptr<Control> control = weak.lock();
            if (!control)
                return;
            control->signalGroup(SIGKILL);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(control->wakeFd, &one, sizeof one);
        });
    }
};

namespace {

// Where a sandboxed script's bwrap writes its JSON status lines.
constexpr int kStatusFD = 3;

// The caller of a script that ran past its time.
struct TimedOut {};

// The pipe's bytes as they come, keeping the first limit (or, for the tail, the last limit).
struct Sink {
    int fd = -1;
    QByteArray bytes;
    qsizetype limit = 0;
    bool keepTail = false;

    // Reads what the pipe holds now; false once it reached its end.
    bool drain()
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                if (keepTail) {
                    bytes.append(buffer, n);
                    if (bytes.size() > limit)
                        bytes.remove(0, bytes.size() - limit);
                } else if (bytes.size() < limit) {
                    bytes.append(buffer, std::min<qsizetype>(n, limit - bytes.size()));
                }
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
};

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

bool groupAlive(pid_t pgid) { return ::kill(-pgid, 0) == 0; }

QString decoded(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// At most limit UTF-16 units, never half a surrogate pair.
QString capped(QString text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text;
}

// This process's environment less what a script has no business reading.
std::vector<QByteArray> scriptEnvironment()
{
    std::vector<QByteArray> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArrayView variable(*entry);
        const qsizetype equals = variable.indexOf('=');
        if (!AppleScriptRunner::withheldVariable(equals < 0 ? variable : variable.first(equals)))
            variables.emplace_back(variable.data(), variable.size());
    }
    return variables;
}

} // namespace

bool AppleScriptRunner::withheldVariable(QByteArrayView name)
{
    const QByteArray upper = name.toByteArray().toUpper();
    return upper.endsWith("_KEY") || upper.endsWith("_TOKEN") || upper.endsWith("_SECRET")
        || upper.contains("PASSWORD");
}

AppleScriptRunner::AppleScriptRunner() : m_queue(QStringLiteral("com.kestrova.vorlex.applescript")) {}

AppleScriptRunner& AppleScriptRunner::shared()
{
    // Never destroyed: a script may still hold the queue when the process ends.
    static AppleScriptRunner* runner = new AppleScriptRunner;
    return *runner;
}

std::function<void()>& AppleScriptRunner::beforeTimeoutHandled()
{
    static std::function<void()> hook;
    return hook;
}

QCoro::Task<QString> AppleScriptRunner::run(QString source, CancelToken token, Place place, QString writableFolder)
{
    if (m_stuck)
        throw AppError(AgentTexts::scriptStuck());
    token.throwIfCancelled();

    auto gate = std::make_shared<OnceGate>();
    auto control = std::make_shared<Control>();
    OneShot<QString> shot;
    // Escape stops the script at once, whether it runs or still waits on the queue.
    const CancelRegistration cancelled = token.onCancel([gate, weak = std::weak_ptr<Control>(control), shot]() mutable {
        postTo(mainThreadContext(), [gate, weak, shot]() mutable {
            const std::shared_ptr<Control> control = weak.lock();
            if (!control || !gate->claim())
                return;
            Control::stop(control);
            shot.fail(std::make_exception_ptr(CancelledError()));
        });
    });
    m_queue.post([source, place, writableFolder, gate, control, shot]() mutable {
        // The time-out counts from the start on the queue; its timers live on the main thread.
        // The timers hold the call weakly: they live inside it.
        postTo(mainThreadContext(), [gate, control, shot]() mutable {
            std::weak_ptr<Control> weak = control;
            control->timeoutTimer = Clock::shared().schedule(timeout, [gate, weak, shot]() mutable {
                const std::shared_ptr<Control> control = weak.lock();
                if (!control || !gate->claim())
                    return;
                control->timedOut = true;
                Control::stop(control);
                shot.fail(std::make_exception_ptr(TimedOut()));
            });
        });
        QString result;
        std::exception_ptr error;
        try {
            result = execute(source, place, writableFolder, *control);
        } catch (...) {
            error = std::current_exception();
        }
        if (gate->claim()) {
            if (error)
                shot.fail(error);
            else
                shot.resume(std::move(result));
        } else if (control->timedOut) {
            postTo(mainThreadContext(), [] { AppleScriptRunner::shared().noteLateFinish(); });
        }
        // The SIGKILL is no longer needed; timers go on the thread that armed them.
        postTo(mainThreadContext(), [control] { control->killTimer.reset(); });
    });

    std::optional<QString> result;
    std::exception_ptr error;
    try {
        result = co_await shot;
    } catch (const TimedOut&) {
    } catch (...) {
        error = std::current_exception();
    }
    // Armed before the answer was posted here, so it is gone before the caller goes on.
    control->timeoutTimer.reset();
    if (error)
        std::rethrow_exception(error);
    if (result)
        co_return *result;
    if (const auto& hook = beforeTimeoutHandled())
        hook();
    if (m_lateFinish) {
        m_lateFinish = false;
        logInfo(QStringLiteral("AppleScript zaman aşımına düştü ama betik zaten bitmişti — kuyruk serbest."));
    } else {
        m_stuck = true;
    }
    logError(QStringLiteral("AppleScript %1 sn içinde bitmedi — kuyruk o betikte takılı olabilir.").arg(timeout.count()));
    throw AppError(AgentTexts::scriptTimedOut(int(timeout.count())));
}

void AppleScriptRunner::noteLateFinish()
{
    if (m_stuck) {
        m_stuck = false;
        logInfo(QStringLiteral("Takılan AppleScript sonunda bitti — kuyruk yeniden kullanılabilir."));
    } else {
        m_lateFinish = true;
    }
}

QString AppleScriptRunner::execute(const QString& source, Place place, const QString& writableFolder,
                                   Control& control)
{
    // bash takes its script as one C string argument: a NUL would cut it short unseen.
    if (source.contains(QChar(u'\0')))
        throw AppError(AgentTexts::scriptNotStarted(QStringLiteral("it contains a NUL character, which bash cannot take.")));
    const QByteArray script = source.toUtf8();
    const QByteArray home = QDir::homePath().toLocal8Bit();

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw AppError(AgentTexts::scriptNotStarted());
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw AppError(AgentTexts::scriptNotStarted());
    }
    // In the sandbox, bwrap tells the script's exit status apart from its own failure here.
    const bool sandboxed = place == Place::sandbox;
    int statusPipe[2] = {-1, -1};
    if (sandboxed && (!CommandSandbox::shared().available() || ::pipe2(statusPipe, O_CLOEXEC | O_NONBLOCK) != 0)) {
        for (const int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        throw AppError(AgentTexts::scriptNotStarted(QStringLiteral("the command sandbox is not available.")));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (sandboxed)
        posix_spawn_file_actions_adddup2(&actions, statusPipe[1], kStatusFD);
    posix_spawn_file_actions_addchdir_np(&actions, home.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // Whatever this process ignores (SIGPIPE, say) the script gets back at its default.
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);

    QList<QByteArray> arguments;
    if (sandboxed) {
        CommandSandbox& sandbox = CommandSandbox::shared();
        arguments.append(sandbox.program().toLocal8Bit());
        const QStringList bash{QStringLiteral("bash"), QStringLiteral("--noprofile"), QStringLiteral("--norc"),
                               QStringLiteral("-c"), source};
        const QString folder = writableFolder.isEmpty() ? QDir::homePath() : writableFolder;
        for (const QString& argument : sandbox.arguments(bash, writableFolder, folder, kStatusFD))
            arguments.append(argument.toUtf8());
    } else {
        arguments = {"bash", "--noprofile", "--norc", "-c", script};
    }
    const QByteArray program = arguments.first();
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = 0;
    const std::vector<QByteArray> variables = scriptEnvironment();
    std::vector<char*> envp;
    for (const QByteArray& variable : variables)
        envp.push_back(const_cast<char*>(variable.constData()));
    envp.push_back(nullptr);
    bool abandoned = false;
    {
        // Under the lock, so the time-out never sees a child without its id, and a script whose
        // caller was cancelled while it waited never starts.
        std::lock_guard guard(control.lock);
        abandoned = control.abandoned;
        if (!abandoned) {
            spawned = posix_spawnp(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
            if (spawned == 0)
                control.pid = pid;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    if (sandboxed)
        ::close(statusPipe[1]);
    // The status pipe's read end goes with this call, whichever way it leaves.
    const std::unique_ptr<int, void (*)(int*)> statusEnd(sandboxed ? &statusPipe[0] : nullptr, [](int* fd) { ::close(*fd); });
    if (abandoned) {
        ::close(out[0]);
        ::close(err[0]);
        throw CancelledError();
    }
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw AppError(AgentTexts::scriptNotStarted(QString::fromLocal8Bit(strerror(spawned))));
    }

    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    // Bytes, not characters: a UTF-8 character takes up to four.
    Sink output{out[0], {}, qsizetype(outputLimit) * 4, false};
    Sink errors{err[0], {}, 4096, true};
    const int pidFd = openPidFd(pid);
    bool outputOpen = true;
    bool errorsOpen = true;
    int status = 0;
    bool exited = false;
    // Only a status the child's end reported counts; without one the run is no success.
    bool collected = false;
    while (!exited) {
        pollfd fds[3];
        nfds_t count = 0;
        if (outputOpen)
            fds[count++] = {output.fd, POLLIN, 0};
        if (errorsOpen)
            fds[count++] = {errors.fd, POLLIN, 0};
        if (pidFd >= 0)
            fds[count++] = {pidFd, POLLIN, 0};
        // Without a pidfd the child's end is looked for now and then.
        const int ready = ::poll(fds, count, pidFd >= 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR) {
            // The pipes cannot be watched: wait for the end (the time limit still ends it).
            pid_t waited;
            while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            collected = waited == pid;
            break;
        }
        if (outputOpen)
            outputOpen = output.drain();
        if (errorsOpen)
            errorsOpen = errors.drain();
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno == ECHILD)) {
            exited = true;
            collected = waited == pid;
        }
    }
    {
        std::lock_guard guard(control.lock);
        control.reaped = true;
    }
    if (pidFd >= 0)
        ::close(pidFd);
    // What the script wrote before it ended is in the pipes; a program it left running may
    // keep them open, so nothing waits for their end.
    if (outputOpen)
        output.drain();
    if (errorsOpen)
        errors.drain();
    ::close(out[0]);
    ::close(err[0]);

    // A timed-out or cancelled script holds the queue until its whole group is gone: SIGTERM
    // may leave a child that ignores it until the SIGKILL.
    bool stopped = false;
    {
        std::lock_guard guard(control.lock);
        stopped = control.abandoned;
    }
    if (stopped && groupAlive(pid)) {
        pollfd wake{control.wakeFd, POLLIN, 0};
        while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
        }
    }

    if (!collected)
        throw AppError(AgentTexts::scriptError(QStringLiteral("the script's end could not be observed")));
    if (sandboxed && WIFEXITED(status)) {
        // bwrap exits with the script's code; without a reported one it failed itself first.
        if (!CommandSandbox::reportedExitCode(statusPipe[0]))
            throw AppError(AgentTexts::scriptNotStarted(
                QStringLiteral("the command sandbox failed: ") + decoded(errors.bytes).trimmed()));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        QString text = capped(decoded(output.bytes), outputLimit);
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.isEmpty() ? AgentTexts::scriptSucceeded() : text;
    }
    QString message = decoded(errors.bytes).trimmed();
    if (message.isEmpty())
        message = WIFSIGNALED(status) ? QStringLiteral("the script was ended by signal %1").arg(WTERMSIG(status))
                                      : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    throw AppError(AgentTexts::scriptError(message));
}

} // namespace vorlex
