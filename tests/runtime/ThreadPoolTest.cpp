#include "runtime/ThreadPool.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <barrier>
#include <thread>

namespace vorlex::runtime {
namespace {

TEST(ThreadPoolTest, EveryIndexRunsOnceOnAThreadOfThePool)
{
    ThreadPool pool(4);
    EXPECT_EQ(pool.size(), 4);
    for (int count : {0, 1, 3, 1000}) {
        // Many back-to-back runs, as a decoded token makes: none may lose or repeat an index.
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
            std::atomic<bool> badWorker = false;
            pool.run(count, [&](int index, int worker) {
                hits[size_t(index)].fetch_add(1);
                if (worker < 0 || worker >= pool.size())
                    badWorker = true;
            });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "count " << count << " index " << i;
            ASSERT_FALSE(badWorker);
        }
    }
}

TEST(ThreadPoolTest, RangesCoverEveryIndexOnceInWholeGrains)
{
    ThreadPool pool(4);
    const struct {
        int count, grain;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {17, 16}, {1000, 1}, {6144, 16}, {6145, 16}, {100000, 8}};
    for (const auto& c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
            std::atomic<bool> badRange = false;
            pool.runRanges(c.count, c.grain, [&](int begin, int end, int worker) {
                // Every range but the one that ends the count starts and ends on a grain.
                if (begin >= end || begin % c.grain != 0 || (end != c.count && end % c.grain != 0) || worker < 0
                    || worker >= pool.size())
                    badRange = true;
                for (int i = begin; i < end; ++i)
                    hits[size_t(i)].fetch_add(1);
            });
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "count " << c.count << " index " << i;
            ASSERT_FALSE(badRange) << "count " << c.count;
        }
    }
}

TEST(ThreadPoolTest, StagedRangesStayInTheirStageAndMayWaitForTheOneBefore)
{
    // Each range waits until every index of the stages before its own has run: a claim that
    // reached into a later stage, or a stage's index taken before the last of the stage
    // before it, would hang the run or cross an end.
    ThreadPool pool(4);
    const struct {
        int count, grain;
        std::vector<int> ends;
    } cases[] = {{5000, 16, {1000, 1008, 3000, 5000}}, {100, 16, {7, 40}}, {64, 16, {64}}, {3000, 8, {2999}}};
    for (const auto& c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
            std::vector<std::atomic<int>> doneBy(c.ends.size() + 1);
            std::atomic<bool> crossed = false;
            const auto stageOf = [&](int i) {
                return int(std::upper_bound(c.ends.begin(), c.ends.end(), i) - c.ends.begin());
            };
            const auto stageBegin = [&](int stage) { return stage == 0 ? 0 : c.ends[size_t(stage - 1)]; };
            pool.runRanges(c.count, c.grain, c.ends, [&](int begin, int end, int) {
                const int stage = stageOf(begin);
                if (stageOf(end - 1) != stage)
                    crossed = true;
                while (doneBy[size_t(stage)].load() != stageBegin(stage))
                    std::this_thread::yield();
                for (int i = begin; i < end; ++i)
                    hits[size_t(i)].fetch_add(1);
                // Indices done up to the end of this stage, counted for the next.
                for (size_t next = size_t(stage) + 1; next < doneBy.size(); ++next)
                    doneBy[next].fetch_add(end - begin);
            });
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "count " << c.count << " index " << i;
            ASSERT_FALSE(crossed) << "count " << c.count;
        }
    }
}

TEST(ThreadPoolTest, OthersRunTheRestOfARangeWhoseThreadIsHeldUp)
{
    // The first grain of a range stays in its task until every other index has run: the rest
    // of its own range too, which only the other threads can take.
    ThreadPool pool(4);
    const int count = 4096, grain = 16;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
        std::atomic<int> done = 0;
        std::atomic<bool> holding = false;
        pool.runRanges(count, grain, [&](int begin, int end, int) {
            bool expected = false;
            if (begin == 0 && holding.compare_exchange_strong(expected, true)) {
                while (done.load() != count - (end - begin))
                    std::this_thread::yield();
            }
            for (int i = begin; i < end; ++i)
                hits[size_t(i)].fetch_add(1);
            done.fetch_add(end - begin);
        });
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(hits[size_t(i)].load(), 1) << "round " << round << " index " << i;
    }
}

TEST(ThreadPoolTest, EveryWorkerJoinsEveryRun)
{
    // Each task waits for all the others, so a run can only end when every thread of the pool
    // took part: a worker that missed the start of a run would hang it.
    ThreadPool pool(4);
    for (int round = 0; round < 200; ++round) {
        std::barrier all(pool.size());
        std::vector<std::atomic<int>> byWorker(size_t(pool.size()));
        pool.run(pool.size(), [&](int, int worker) {
            byWorker[size_t(worker)].fetch_add(1);
            all.arrive_and_wait();
        });
        for (const auto& count : byWorker)
            ASSERT_EQ(count.load(), 1) << "round " << round;
    }
}

TEST(ThreadPoolTest, RunsFromTwoThreadsTakeTurns)
{
    ThreadPool pool(3);
    std::atomic<int> total = 0;
    auto caller = [&] {
        for (int i = 0; i < 200; ++i)
            pool.run(10, [&](int, int) { total.fetch_add(1); });
    };
    std::thread other(caller);
    caller();
    other.join();
    EXPECT_EQ(total.load(), 4000);
}

// Under taskset or a container's CPU limit the pool starts no more threads than the process
// may run at once.
TEST(ThreadPoolTest, FollowsTheCpusTheProcessMayUse)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const int all = ThreadPool::allowedThreads();
    EXPECT_LE(all, CPU_COUNT(&original));
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &original))
            continue;
        CPU_SET(cpu, &fewer);
        ++taken;
        ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
        EXPECT_EQ(ThreadPool::allowedThreads(), std::min(taken, all)) << taken << " CPUs";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);

    for (const auto& [cap, expected] : {std::pair{"1", 1}, {"100000", all}, {"0", all}, {"lots", all}}) {
        test::ScopedEnvironment limit{{"VORLEX_RUNTIME_THREADS", QByteArray(cap)}};
        EXPECT_EQ(ThreadPool::allowedThreads(), expected) << cap;
    }

    const struct {
        const char* cpuMax;
        std::optional<int> threads;
    } quotas[] = {{"max 100000", std::nullopt}, {"-1 100000", std::nullopt}, {"100000 100000", 1}, {"150000 100000", 2},
                  {"50000 100000", 1}, {"800000 100000", 8}, {"", std::nullopt}, {"100000", std::nullopt}, {"1 0", std::nullopt}};
    for (const auto& q : quotas)
        EXPECT_EQ(ThreadPool::quotaThreads(q.cpuMax), q.threads) << q.cpuMax;
}

} // namespace
} // namespace vorlex::runtime
