#include "platform/process/ProcessGroup.h"

#include "foundation/Executor.h"
#include "foundation/OneShot.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vorlex {
namespace {

// A stopped group in its grace period. The direct child's QProcess is kept until then, since
// destroying a running QProcess kills the child at once.
struct Stopping {
    pid_t group = 0;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<ClockTimer> timer;
};

// The program's groups, all on the main thread.
struct Registry {
    std::vector<ProcessGroup*> running;
    std::vector<std::unique_ptr<Stopping>> stopping;
    std::vector<OneShot<>> waiters;
    std::shared_ptr<void> clockHook;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// child: the direct child's QProcess, which has not reaped it while it is not NotRunning, so
// its id cannot have passed to another process yet.
void signalGroup(pid_t group, const QProcess& child, int signal)
{
    // Before the child has called setsid there is no group yet: the signal goes to it alone.
    if (::kill(-group, signal) != 0 && errno == ESRCH && child.state() != QProcess::NotRunning)
        ::kill(group, signal);
}

// The grace period is over (or the clock that times it goes): whatever is left is killed.
// empty: the caller has just found no member left, so nothing is signalled.
void finish(Stopping* entry, bool empty = false)
{
    Registry& r = registry();
    const auto it = std::find_if(r.stopping.begin(), r.stopping.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == r.stopping.end())
        return;
    std::unique_ptr<Stopping> owned = std::move(*it);
    r.stopping.erase(it);
    if (!empty && (ProcessGroup::hasMembers(owned->group) || owned->process->state() != QProcess::NotRunning))
        signalGroup(owned->group, *owned->process, SIGKILL);
    // A killed child is gone at once: waiting for it to be reaped takes no time.
    if (owned->process->state() != QProcess::NotRunning)
        owned->process->waitForFinished(1000);
    owned->process.reset();
    if (r.stopping.empty())
        for (OneShot<>& waiter : std::exchange(r.waiters, {}))
            waiter.resume();
}

void finishAll()
{
    std::vector<Stopping*> entries;
    for (const auto& entry : registry().stopping)
        entries.push_back(entry.get());
    for (Stopping* entry : entries)
        finish(entry);
}

} // namespace

ProcessGroup::ProcessGroup(QObject* parent) : QObject(parent), m_process(std::make_unique<QProcess>())
{
    registry().running.push_back(this);
}

ProcessGroup::~ProcessGroup()
{
    stop();
    std::erase(registry().running, this);
}

void ProcessGroup::start()
{
    m_process->setChildProcessModifier([] { ::setsid(); });
    m_process->start();
    m_group = pid_t(m_process->processId());
}

void ProcessGroup::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    Registry& r = registry();
    std::erase(r.running, this);
    if (m_group == 0)
        return;
    // Nothing of the child reaches its owner any more, and output it writes meanwhile finds
    // its pipe closed rather than filling a buffer that nobody reads.
    m_process->disconnect();
    m_process->closeWriteChannel();
    m_process->closeReadChannel(QProcess::StandardOutput);
    m_process->closeReadChannel(QProcess::StandardError);
    signalGroup(m_group, *m_process, SIGTERM);
    if (m_process->state() == QProcess::NotRunning && !hasMembers(m_group)) {
        // Later: this may run inside one of the process's own signals.
        m_process.release()->deleteLater();
        return;
    }
    auto entry = std::make_unique<Stopping>();
    Stopping* raw = entry.get();
    entry->group = m_group;
    entry->process = std::move(m_process);
    // A timer may not outlive its clock: a replaced clock ends every grace period at once.
    if (!r.clockHook)
        r.clockHook = Clock::onReplaced(finishAll);
    // The callback only posts: finishing destroys the timer that fired.
    entry->timer = Clock::shared().schedule(killDelay, [raw] { postTo(mainThreadContext(), [raw] { finish(raw); }); });
    // A group that ends as asked is done before its grace period is over.
    QObject::connect(entry->process.get(), &QProcess::finished, entry->process.get(), [raw] {
        postTo(mainThreadContext(), [raw] {
            const auto& stopping = registry().stopping;
            const bool pending = std::any_of(stopping.begin(), stopping.end(), [raw](const auto& e) { return e.get() == raw; });
            if (pending && !ProcessGroup::hasMembers(raw->group))
                finish(raw, true);
        });
    });
    r.stopping.push_back(std::move(entry));
}

bool ProcessGroup::hasMembers(pid_t group)
{
    if (group <= 0)
        return false;
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    // The group exists, but perhaps only as zombies that nobody has reaped yet. This runs after
    // every stopped command: a process's group is one call away, so only the group's own
    // members have their state read, in plain reads into one buffer.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool found = false;
    char path[64];
    char stat[1024];
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || ::getpgid(pid_t(pid)) != group)
            continue;
        std::snprintf(path, sizeof path, "%ld/stat", pid);
        const int fd = ::openat(::dirfd(proc), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        stat[n] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses. The group
        // is read again, since the id may have passed to another process meanwhile.
        const char* close = std::strrchr(stat, ')');
        if (!close || close[1] != ' ' || !close[2] || close[2] == 'Z' || close[2] == 'X')
            continue;
        char* field = nullptr;
        std::strtol(close + 3, &field, 10); // ppid
        if (std::strtol(field, nullptr, 10) == group) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

QCoro::Task<void> ProcessGroup::stopAll()
{
    // stop() edits the list it walks.
    const std::vector<ProcessGroup*> groups = registry().running;
    for (ProcessGroup* group : groups)
        group->stop();
    if (registry().stopping.empty())
        co_return;
    OneShot<> idle;
    registry().waiters.push_back(idle);
    co_await idle;
}

} // namespace vorlex
