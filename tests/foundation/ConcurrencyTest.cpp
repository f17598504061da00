/*
 * Exercises the primitives that let coroutines wait and threads hand over work: clock sleeps,
 * cancel tokens, one-shot results, serial queues, channels and jobs. Calling a coroutine runs it
 * up to its first suspension. A test therefore starts it, triggers the awaited event from this or
 * another thread, and lets runTask or processEventsUntil run the event loop until it resumes here.
 * A ManualClock declared at the top of a test takes the place of Clock::shared(), so an hour's
 * sleep costs no real time.
 */
#include "foundation/AsyncChannel.h"
#include "foundation/Clock.h"
#include "foundation/Job.h"
#include "foundation/Log.h"
#include "foundation/OneShot.h"
#include "foundation/Paths.h"
#include "foundation/SerialQueue.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <atomic>
#include <optional>
#include <thread>

using namespace vorlex;
using namespace std::chrono_literals;
using vorlex::test::ManualClock;
using vorlex::test::processEventsUntil;
using vorlex::test::runTask;

TEST(Clock, ManualSleepWakesOnlyWhenAdvancedPastDeadline)
{
    ManualClock clock;
    bool woke = false;
    auto sleeper = [&]() -> QCoro::Task<void> {
        co_await Clock::shared().sleep(6s);
        woke = true;
    };
    // The call already sets the deadline, at 0 + 6 s. The lambda object has to outlive the
    // coroutine, which reaches its captures through it.
    auto task = sleeper();
    // One millisecond short of the deadline; the next step lands exactly on 6000 ms, which is
    // enough to wake.
    clock.advance(5999ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    EXPECT_TRUE(woke);
    EXPECT_EQ(clock.monotonic(), 6s);
}

TEST(Clock, ChainedSleepsFireWithinOneAdvance)
{
    ManualClock clock;
    std::vector<Clock::Duration> wakeTimes;
    auto sleeper = [&]() -> QCoro::Task<void> {
        co_await Clock::shared().sleep(1s);
        wakeTimes.push_back(Clock::shared().monotonic());
        co_await Clock::shared().sleep(3s);
        wakeTimes.push_back(Clock::shared().monotonic());
    };
    auto task = sleeper();
    clock.advance(10s);
    // The second sleep begins in the middle of the advance and counts from the first wake-up, 1 s
    // + 3 s = 4 s, not from the end at 10 s. So advance has to stop at each deadline and let the
    // sleeper run before it looks for the next one.
    EXPECT_EQ(wakeTimes, (std::vector<Clock::Duration>{1s, 4s}));
    EXPECT_EQ(clock.monotonic(), 10s);
}

TEST(Clock, CancelledSleepWakesAtOnceWithCancellation)
{
    ManualClock clock;
    CancelSource source;
    auto sleeper = Clock::shared().sleep(1h, source.token());
    source.cancel();
    EXPECT_THROW(runTask(std::move(sleeper)), CancelledError);
    // Time hasn't moved, so the wake-up came from the cancellation. The timer must be gone as
    // well, or a later advance would fire for a wait that has ended.
    EXPECT_EQ(clock.monotonic(), 0ms);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(Clock, SleepWithCancelledTokenThrowsBeforeWaiting)
{
    ManualClock clock;
    CancelSource source;
    source.cancel();
    EXPECT_THROW(runTask(Clock::shared().sleep(1s, source.token())), CancelledError);
}

TEST(Clock, CancellationFromAnotherThreadWakesTheSleeper)
{
    ManualClock clock;
    CancelSource source;
    auto sleeper = Clock::shared().sleep(1h, source.token());
    std::thread canceller([&] { source.cancel(); });
    // After the join the cancellation is complete, yet nobody has waited on the task; the outcome
    // must be kept until runTask picks it up.
    canceller.join();
    EXPECT_THROW(runTask(std::move(sleeper)), CancelledError);
}

TEST(Clock, RealClockSleepsOnQtTimers)
{
    // No ManualClock here, so shared() is the real one. Only the lower bound is checked, because a
    // busy machine may wake the sleeper later.
    const auto start = Clock::shared().monotonic();
    runTask(Clock::shared().sleep(20ms));
    EXPECT_GE(Clock::shared().monotonic() - start, 20ms);
}

TEST(CancelSource, ChildFollowsParent)
{
    CancelSource parent;
    CancelSource child(parent.token());
    EXPECT_FALSE(child.isCancelled());
    parent.cancel();
    EXPECT_TRUE(child.isCancelled());
    // A child made after the parent's cancellation must start out cancelled, since no further
    // event will reach it.
    CancelSource late(parent.token());
    EXPECT_TRUE(late.isCancelled());
}

// A coroutine suspended on a result that a worker delivers while another thread cancels: the
// two real ways a wait ends race, and the coroutine resumes exactly once, with the winner's end.
TEST(OneShot, ASuspendedCoroutineResumesOnceWhenItsResultAndItsCancellationRace)
{
    SerialQueue worker(QStringLiteral("com.kestrova.vorlex.test.worker"));
    for (int round = 0; round < 300; ++round) {
        OneShot<int> shot;
        CancelSource cancel;
        std::atomic<int> wins{0};
        std::atomic<bool> delivered{false};
        std::atomic<bool> go{false};
        int resumed = 0;
        std::optional<int> value;
        bool cancelled = false;
        // The handler runs on the cancelling thread and settles a copy of shot, which shares its
        // state with the original. fail and resume return true only for the call that settles it,
        // so wins counts the successful ones.
        const CancelRegistration registration = cancel.token().onCancel([shot, &wins]() mutable {
            if (shot.fail(std::make_exception_ptr(CancelledError())))
                ++wins;
        });
        auto waiter = [&]() -> QCoro::Task<void> {
            try {
                value = co_await shot;
            } catch (const CancelledError&) {
                cancelled = true;
            }
            ++resumed;
        };
        auto task = waiter();
        ASSERT_EQ(resumed, 0) << "suspended before the race starts";
        // The worker and the canceller both spin on go, so that resume and cancel start as close
        // together as possible.
        worker.post([shot, &go, &wins, &delivered, round]() mutable {
            while (!go.load(std::memory_order_acquire)) {
            }
            if (shot.resume(round))
                ++wins;
            delivered = true;
        });
        std::thread canceller([&] {
            while (!go.load(std::memory_order_acquire)) {
            }
            cancel.cancel();
        });
        go.store(true, std::memory_order_release);
        canceller.join();
        // Waiting for delivered as well as for the coroutine matters: the worker's job refers to
        // locals of this round and must have finished with them before the round ends.
        ASSERT_TRUE(processEventsUntil([&] { return delivered && resumed > 0; })) << "round " << round;
        // One more turn of the event loop lets a second resumption, if one was queued, show up in
        // the count.
        QCoreApplication::processEvents();
        ASSERT_EQ(wins.load(), 1) << "round " << round;
        ASSERT_EQ(resumed, 1) << "round " << round;
        // Exactly one of the two outcomes must hold. The next check lets a cancelled round pass
        // through value_or, while a delivered value has to be this round's number.
        ASSERT_NE(value.has_value(), cancelled) << "round " << round;
        ASSERT_EQ(value.value_or(round), round);
    }
}

TEST(OneShot, ResumesTheAwaiterOnItsOwnThreadNotInline)
{
    OneShot<int> shot;
    QThread* resumedOn = nullptr;
    int got = 0;
    auto waiter = [&]() -> QCoro::Task<void> {
        got = co_await shot;
        resumedOn = QThread::currentThread();
    };
    auto task = waiter();
    std::thread([&] { EXPECT_TRUE(shot.resume(7)); }).join();
    // resume has returned on the other thread, but the coroutine hasn't moved: it is only queued
    // for the awaiter's thread and goes on once runTask runs the event loop.
    EXPECT_EQ(got, 0);
    runTask(std::move(task));
    EXPECT_EQ(got, 7);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(OneShot, FailureRethrowsInTheAwaiter)
{
    OneShot<> shot;
    // The failure is stored before anyone awaits the shot, and must still reach the later
    // co_await.
    shot.fail(std::make_exception_ptr(std::runtime_error("boom")));
    auto waiter = [&]() -> QCoro::Task<void> { co_await shot; };
    EXPECT_THROW(runTask(waiter()), std::runtime_error);
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("com.kestrova.vorlex.test"));
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::mutex mutex;
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(QThread::currentThread());
        });
    // drain completes after the jobs posted before it, so the vectors hold their 100 entries when
    // they are read below.
    runTask(queue.drain());
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], queue.thread());
    }
    EXPECT_NE(queue.thread(), QThread::currentThread());
    EXPECT_EQ(queue.thread()->objectName(), QStringLiteral("com.kestrova.vorlex.test"));
}

TEST(SerialQueue, RunOnHopsThereAndBackWithResultOrError)
{
    SerialQueue queue(QStringLiteral("hop"));
    auto hop = [&]() -> QCoro::Task<void> {
        // The function runs on the queue's thread, while the code after co_await continues on the
        // application's thread. An exception from the function makes the same trip back, as the
        // second hop shows.
        QThread* ran = co_await runOn(queue, [] { return QThread::currentThread(); });
        EXPECT_EQ(ran, queue.thread());
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        bool threw = false;
        try {
            co_await runOn(queue, []() -> int { throw std::runtime_error("inside"); });
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
    };
    runTask(hop());
}

TEST(SerialQueue, DestructionRunsWhatWasPosted)
{
    std::atomic<int> ran{0};
    {
        // The inner scope makes the destructor do the waiting: it must finish the 50 posted jobs
        // before it returns. The counter is declared outside because those jobs still write to it
        // meanwhile.
        SerialQueue queue(QStringLiteral("drain"));
        for (int i = 0; i < 50; ++i)
            queue.post([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueue, AJobThatThrowsIsLoggedAndTheQueueGoesOn)
{
    SerialQueue queue(QStringLiteral("throwing"));
    std::atomic<int> ran{0};
    // An exception that left the thread's function would end the process, so the queue has to
    // catch it, log it under its own name and take the next job.
    queue.post([] { throw std::bad_alloc(); });
    queue.post([&] { ran.fetch_add(1); });
    runTask(queue.drain());
    EXPECT_EQ(ran.load(), 1);
    // Flushed before the file is opened, so that the search doesn't depend on when log lines reach
    // the disk.
    flushLog();
    QFile log(Paths::logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("throwing kuyruğundaki iş hatayla bitti"));
}

TEST(AsyncChannel, DeliversInOrderThenEndsOnClose)
{
    AsyncChannel<int> channel;
    SerialQueue producer(QStringLiteral("producer"));
    // The channel is captured by value: copies are handles to the same stream, so what the
    // producer sends here arrives at the consumer's original.
    producer.post([channel]() mutable {
        for (int i = 0; i < 1000; ++i)
            channel.send(i);
        channel.close();
    });
    auto consume = [&]() -> QCoro::Task<std::vector<int>> {
        std::vector<int> got;
        // next gives an empty optional once the channel is closed and its values are used up. The
        // test is on the optional and not on the number, so the first value, 0, doesn't end the
        // loop.
        while (auto value = co_await channel.next())
            got.push_back(*value);
        co_return got;
    };
    const auto got = runTask(consume(), 1s);
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(got[i], i);
}

TEST(AsyncChannel, CloseWithErrorAndCancelledWait)
{
    AsyncChannel<int> channel;
    CancelSource source;
    auto waiting = channel.next(source.token());
    source.cancel();
    EXPECT_THROW(runTask(std::move(waiting)), CancelledError);
    // A value sent after the cancelled wait is kept for the next one.
    channel.send(5);
    EXPECT_EQ(runTask(channel.next()), std::optional<int>(5));
    channel.close(std::make_exception_ptr(std::runtime_error("stream broke")));
    EXPECT_THROW(runTask(channel.next()), std::runtime_error);
}

TEST(Job, CancelEndsTheBodyAndFinishedCompletes)
{
    ManualClock clock;
    bool reachedEnd = false;
    Job job = Job::start([&](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(1h, token);
        reachedEnd = true;
    });
    EXPECT_FALSE(job.isFinished());
    job.cancel();
    // finished completes normally for a cancelled job. The CancelledError that leaves the body is
    // recorded as wasCancelled, not as an error.
    runTask(job.finished());
    EXPECT_TRUE(job.isFinished());
    EXPECT_TRUE(job.wasCancelled());
    EXPECT_FALSE(reachedEnd);
    EXPECT_FALSE(job.error());
}

TEST(Job, KeepsFailureAndFollowsParentToken)
{
    ManualClock clock;
    Job failing = Job::start([](CancelToken) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(1s);
        throw std::runtime_error("failed");
    });
    clock.advance(1s);
    // A failed body doesn't throw here either; its exception is kept in error() for whoever asks.
    runTask(failing.finished());
    EXPECT_FALSE(failing.wasCancelled());
    EXPECT_THROW(std::rethrow_exception(failing.error()), std::runtime_error);

    CancelSource parent;
    Job child = Job::start(parent.token(), [](CancelToken token) -> QCoro::Task<void> {
        co_await Clock::shared().sleep(1h, token);
    });
    // Only the parent is cancelled; the job's own token has to follow it, or the hour's sleep
    // would never end on the halted clock.
    parent.cancel();
    runTask(child.finished());
    EXPECT_TRUE(child.wasCancelled());
}
