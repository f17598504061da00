#pragma once

#include "foundation/Clock.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QProcess>

#include <chrono>
#include <memory>

#include <sys/types.h>

namespace vorlex {

// A child process that leads a session and process group of its own (setsid), so that stopping
// it reaches every process it started: wrapper commands (npx, uvx, a shell) leave grandchildren
// that a signal to the direct child never reaches. Stopping shuts the child's standard input and
// output, sends SIGTERM to the whole group and, killDelay later on the Clock, SIGKILL to
// whatever is left of it. Main thread only.
class ProcessGroup : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration killDelay = std::chrono::seconds(2);

    explicit ProcessGroup(QObject* parent = nullptr);
    // Stops the group when it has not been stopped yet.
    ~ProcessGroup() override;

    // The child: set its program, arguments, environment and channels, and connect to its
    // signals, before start(). Its signals stop reaching their receivers once stop() ran.
    QProcess& process() { return *m_process; }

    // Starts the child as the leader of a new session; a launch failure shows as the
    // process's errorOccurred(FailedToStart), as with QProcess::start.
    void start();

    // The group's id (the child's process id); 0 before a successful start.
    pid_t groupID() const { return m_group; }

    // Ends the group as described above and returns at once; the grace period and the kill
    // run on their own, also after this object is gone. Calling it again does nothing.
    void stop();

    // Whether any process of the group is still alive (zombies do not count).
    static bool hasMembers(pid_t group);

    // Stops every group of the program that still runs and completes once each has ended or
    // been killed: for quitting, on the main thread, before the event loop ends.
    static QCoro::Task<void> stopAll();

private:
    std::unique_ptr<QProcess> m_process;
    pid_t m_group = 0;
    bool m_stopped = false;
};

} // namespace vorlex
