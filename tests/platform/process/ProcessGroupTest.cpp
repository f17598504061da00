// Process groups stopped as a whole, with shells that start children of their own.
#include "platform/process/ProcessGroup.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <csignal>

using namespace vorlex;

namespace {

class ProcessGroups : public testing::Test {
protected:
    // A shell that runs script, prints "ready" and waits for its children.
    pid_t startShell(ProcessGroup& group, const QString& script)
    {
        group.process().setProgram(QStringLiteral("/bin/sh"));
        group.process().setArguments({QStringLiteral("-c"), script + QStringLiteral("\necho ready\nwait")});
        group.start();
        EXPECT_TRUE(test::processEventsUntil([&] { return group.process().readAllStandardOutput().contains("ready"); }));
        return group.groupID();
    }

    test::ManualClock clock;
};

} // namespace

TEST_F(ProcessGroups, AGroupThatEndsOnSIGTERMIsDoneWithoutWaiting)
{
    bool finished = false;
    pid_t id = 0;
    {
        ProcessGroup group;
        // One process: the shell becomes sleep once it said it is ready.
        id = startShell(group, QStringLiteral("echo ready\nexec sleep 600"));
        ASSERT_GT(id, 0);
        EXPECT_TRUE(ProcessGroup::hasMembers(id));
        // Its signals stop reaching us once it is stopped.
        QObject::connect(&group.process(), &QProcess::finished, [&] { finished = true; });
    }
    // Out of scope: stopped. The one process ends on SIGTERM, so stopAll need not wait for the
    // grace period.
    test::runTask(ProcessGroup::stopAll());
    EXPECT_FALSE(ProcessGroup::hasMembers(id));
    EXPECT_FALSE(finished);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ProcessGroups, WhatIgnoresSIGTERMIsKilledAfterTheGracePeriod)
{
    ProcessGroup group;
    const pid_t id = startShell(group, QStringLiteral("trap '' TERM; sleep 600 &"));
    bool stopped = false;
    auto stopAll = [&]() -> QCoro::Task<void> {
        co_await ProcessGroup::stopAll();
        stopped = true;
    };
    stopAll();
    EXPECT_TRUE(ProcessGroup::hasMembers(id));
    EXPECT_FALSE(stopped);
    clock.advance(ProcessGroup::killDelay);
    EXPECT_TRUE(test::processEventsUntil([&] { return stopped; }));
    // SIGKILL has been sent to all of them; the orphaned sleep is gone once the kernel has
    // ended it and its new parent has reaped it.
    EXPECT_TRUE(test::processEventsUntil([&] { return !ProcessGroup::hasMembers(id); }));
}

TEST_F(ProcessGroups, ReachesGrandchildrenThatOutliveTheirParent)
{
    ProcessGroup group;
    group.process().setProgram(QStringLiteral("/bin/sh"));
    // The child is left behind by a shell that has exited already; it was started ignoring
    // SIGTERM, so it ignored it from its first instant on.
    group.process().setArguments({QStringLiteral("-c"), QStringLiteral("trap '' TERM\nsleep 600 &\necho ready")});
    group.start();
    QByteArray output;
    ASSERT_TRUE(test::processEventsUntil([&] {
        output += group.process().readAllStandardOutput();
        return output.contains("ready") && group.process().state() == QProcess::NotRunning;
    }));
    const pid_t id = group.groupID();
    EXPECT_TRUE(ProcessGroup::hasMembers(id));
    group.stop();
    EXPECT_TRUE(ProcessGroup::hasMembers(id));
    clock.advance(ProcessGroup::killDelay);
    EXPECT_TRUE(test::processEventsUntil([&] { return !ProcessGroup::hasMembers(id); }));
}

TEST_F(ProcessGroups, AGroupLeftWithOnlyAnUnreapedZombieHasNoMembers)
{
    ProcessGroup group;
    group.process().setProgram(QStringLiteral("python3"));
    // The leader's child forks a grandchild that exits at once, moves itself to a group of its
    // own and never reaps it: the grandchild stays in the first group, a zombie. The leader
    // prints only once the child said so through a pipe of their own: once the leader has
    // ended, its output is no longer read, so a slower child could not be heard.
    group.process().setArguments({QStringLiteral("-c"), QStringLiteral(R"(
import os, sys, time
said, say = os.pipe()
child = os.fork()
if child == 0:
    os.close(said)
    grandchild = os.fork()
    if grandchild == 0:
        os._exit(0)
    os.setpgid(0, 0)
    os.waitid(os.P_PID, grandchild, os.WEXITED | os.WNOWAIT)
    os.write(say, b"x")
    time.sleep(600)
    os._exit(0)
os.close(say)
os.read(said, 1)
print("ready", child, flush=True)
)")});
    group.start();
    QByteArray output;
    ASSERT_TRUE(test::processEventsUntil([&] {
        output += group.process().readAllStandardOutput();
        return output.contains("\n") && group.process().state() == QProcess::NotRunning;
    }));
    const pid_t child = pid_t(output.split(' ').value(1).trimmed().toInt());
    ASSERT_GT(child, 0);
    const pid_t id = group.groupID();
    EXPECT_EQ(::kill(-id, 0), 0) << "the zombie keeps the group";
    EXPECT_FALSE(ProcessGroup::hasMembers(id));
    ::kill(child, SIGKILL);
}
