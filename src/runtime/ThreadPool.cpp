#include "runtime/ThreadPool.h"

#include <QtCore/QByteArray>

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>

namespace vorlex::runtime {
namespace {
// About 80 microseconds of pause instructions: long enough to bridge the gap between the
// runs of one token, short enough not to steal time from other programs when idle.
constexpr int kSpinRounds = 4000;
} // namespace

ThreadPool::ThreadPool(int threads)
{
    for (Job& job : m_jobs)
        job.held = std::make_unique<Job::Held[]>(size_t(std::max(1, threads)));
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop.store(true);
        m_generation.fetch_add(1);
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

ThreadPool& ThreadPool::shared()
{
    static ThreadPool pool(allowedThreads());
    return pool;
}

std::optional<int> ThreadPool::quotaThreads(std::string_view cpuMax)
{
    long long quota = 0, period = 0;
    const char* end = cpuMax.data() + cpuMax.size();
    auto [afterQuota, quotaError] = std::from_chars(cpuMax.data(), end, quota);
    if (quotaError != std::errc() || afterQuota == end || *afterQuota != ' ')
        return std::nullopt;
    if (std::from_chars(afterQuota + 1, end, period).ec != std::errc() || quota <= 0 || period <= 0)
        return std::nullopt;
    return int(std::max(1LL, (quota + period - 1) / period));
}

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The smallest quota of this process's cgroup and the groups above it, under cgroup v2 or the
// v1 cpu controller.
std::optional<int> cgroupThreads()
{
    std::optional<int> least;
    const auto take = [&](std::optional<int> threads) {
        if (threads && (!least || *threads < *least))
            least = threads;
    };
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // "0::/path" under v2; "4:cpu,cpuacct:/path" under v1.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string group = line.substr(second + 1);
        const bool v2 = controllers.empty();
        const bool v1 = (',' + controllers + ',').find(",cpu,") != std::string::npos;
        if (!v2 && !v1)
            continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        for (;;) {
            const std::string folder = root + (group == "/" ? "" : group);
            if (v2) {
                take(ThreadPool::quotaThreads(readText(folder + "/cpu.max")));
            } else {
                take(ThreadPool::quotaThreads(readText(folder + "/cpu.cfs_quota_us") + ' '
                                              + readText(folder + "/cpu.cfs_period_us")));
            }
            const size_t slash = group.rfind('/');
            if (slash == std::string::npos || group == "/")
                break;
            group.resize(std::max<size_t>(slash, 1));
        }
    }
    return least;
}

} // namespace

int ThreadPool::allowedThreads()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int threads = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask)
                                                               : int(std::thread::hardware_concurrency());
    if (const std::optional<int> quota = cgroupThreads())
        threads = std::min(threads, *quota);
    const QByteArray cap = qgetenv("VORLEX_RUNTIME_THREADS");
    bool valid = false;
    if (const int limit = cap.toInt(&valid); valid && limit > 0)
        threads = std::min(threads, limit);
    return std::max(1, threads);
}

void ThreadPool::waitFor(const std::atomic<bool>& flag)
{
    for (int spin = 0; !flag.load(std::memory_order_acquire); ++spin) {
        if (spin < 20000)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

void ThreadPool::run(int count, const std::function<void(int, int)>& task)
{
    if (count <= 0)
        return;
    const std::function<void(int, int, int)> each = [&](int begin, int end, int worker) {
        for (int i = begin; i < end; ++i)
            task(i, worker);
    };
    std::lock_guard runLock(m_runMutex);
    if (m_timing)
        measured(count, 0, each, {});
    else
        runAll(count, 0, each);
}

void ThreadPool::runRanges(int count, int grain, const std::function<void(int, int, int)>& task)
{
    runRanges(count, grain, {}, task);
}

void ThreadPool::runRanges(int count, int grain, std::span<const int> stageEnds,
                           const std::function<void(int, int, int)>& task)
{
    if (count <= 0)
        return;
    grain = std::max(1, grain);
    std::lock_guard runLock(m_runMutex);
    if (m_timing)
        measured(count, grain, task, stageEnds);
    else
        runAll(count, grain, task, stageEnds);
}

void ThreadPool::measured(int count, int grain, const std::function<void(int, int, int)>& task,
                          std::span<const int> stageEnds)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); };
    m_taskTimes.assign(size_t(size()), {});
    const auto start = Clock::now();
    runAll(
        count, grain,
        [&](int begin, int end, int worker) {
            const auto from = Clock::now();
            task(begin, end, worker);
            m_taskTimes[size_t(worker)].seconds += seconds(from);
        },
        stageEnds);
    m_timing->runSeconds += seconds(start);
    m_timing->runs += runsInPlace(count, grain) ? 0 : 1;
    for (const TaskTime& t : m_taskTimes)
        m_timing->taskSeconds += t.seconds;
}

void ThreadPool::runAll(int count, int grain, const std::function<void(int, int, int)>& task,
                        std::span<const int> stageEnds)
{
    if (runsInPlace(count, grain)) {
        task(0, count, 0);
        return;
    }
    const uint64_t generation = m_generation.load(std::memory_order_relaxed) + 1;
    Job& job = m_jobs[generation % 2];
    // The slot's last run ended two runs ago; a worker that woke for it and has not yet seen
    // that it ended may still be counted in.
    job.generation.store(0);
    while (job.users.load() != 0)
        _mm_pause();
    job.task = &task;
    job.count = count;
    job.grain = grain;
    // Each claim takes half of a thread's share of what is left: no range holds so much that
    // a thread the scheduler stops in it holds up the others for long, and the last ranges
    // are a grain each. Smaller claims measured slower: decode at 2 to 8 threads lost 5–9%
    // with an eighth.
    job.shares = 2 * size();
    job.stageCount = int(std::min(stageEnds.size(), size_t(Job::kMaxStages)));
    std::copy_n(stageEnds.begin(), job.stageCount, job.stageEnds);
    job.next.store(0, std::memory_order_relaxed);
    job.done.store(0, std::memory_order_relaxed);
    job.callerSleeps.store(false, std::memory_order_relaxed);
    for (int t = 0; t < size(); ++t)
        job.held[size_t(t)].range.store(0, std::memory_order_relaxed);
    job.generation.store(generation, std::memory_order_release);
    // A worker counts itself asleep before it looks at the generation, and this looks at the
    // sleepers after moving the generation on, so one of the two sees the other.
    m_generation.store(generation);
    if (m_sleepers.load() > 0) {
        { std::lock_guard lock(m_mutex); }
        m_wake.notify_all();
    }
    work(job, 0);
    for (int spin = 0; job.done.load(std::memory_order_acquire) != count; ++spin) {
        if (spin < kSpinRounds) {
            _mm_pause();
            continue;
        }
        std::unique_lock lock(m_mutex);
        job.callerSleeps.store(true);
        m_finished.wait(lock, [&] { return job.done.load() == count; });
        break;
    }
}

namespace {
uint64_t packRange(int begin, int end) { return uint64_t(uint32_t(begin)) << 32 | uint32_t(end); }
int rangeBegin(uint64_t range) { return int(range >> 32); }
int rangeEnd(uint64_t range) { return int(uint32_t(range)); }
} // namespace

void ThreadPool::work(Job& job, int worker)
{
    for (;;) {
        int begin = job.next.load(std::memory_order_relaxed);
        int end = 0;
        if (job.grain == 0) {
            begin = job.next.fetch_add(1, std::memory_order_relaxed);
            end = begin + 1;
        } else {
            for (;;) {
                if (begin >= job.count)
                    break;
                // The end of the stage the claim falls in.
                const std::span<const int> ends = job.stages();
                const auto stage = std::upper_bound(ends.begin(), ends.end(), begin);
                // Where a stage starts, the ranges others still hold of the stages before it
                // come first: its tasks would only wait for them.
                if (stage != ends.begin() && stage[-1] == begin && steal(job, worker, int(stage - ends.begin()))) {
                    runHeld(job, worker);
                    begin = job.next.load(std::memory_order_relaxed);
                    continue;
                }
                const int limit = stage == ends.end() ? job.count : std::min(job.count, *stage);
                const int share = (limit - begin + job.shares - 1) / job.shares;
                const int take = (std::max(share, job.grain) + job.grain - 1) / job.grain * job.grain;
                end = std::min(limit, begin + take);
                if (job.next.compare_exchange_weak(begin, end, std::memory_order_relaxed))
                    break;
            }
        }
        if (begin >= job.count) {
            // The counter is spent: help with the ranges others hold.
            while (job.grain != 0 && steal(job, worker, std::numeric_limits<int>::max()))
                runHeld(job, worker);
            return;
        }
        if (job.grain != 0) {
            job.held[size_t(worker)].range.store(packRange(begin, end), std::memory_order_release);
            runHeld(job, worker);
            continue;
        }
        (*job.task)(begin, end, worker);
        if (job.done.fetch_add(1) + 1 == job.count && job.callerSleeps.load()) {
            { std::lock_guard lock(m_mutex); }
            m_finished.notify_all();
        }
    }
}

void ThreadPool::runHeld(Job& job, int worker)
{
    std::atomic<uint64_t>& held = job.held[size_t(worker)].range;
    uint64_t range = held.load(std::memory_order_acquire);
    for (;;) {
        const int begin = rangeBegin(range), end = rangeEnd(range);
        if (begin >= end)
            return;
        const int take = std::min(end, begin + job.grain);
        if (!held.compare_exchange_weak(range, packRange(take, end), std::memory_order_acq_rel))
            continue;
        (*job.task)(begin, take, worker);
        const int finished = take - begin;
        if (job.done.fetch_add(finished) + finished == job.count && job.callerSleeps.load()) {
            { std::lock_guard lock(m_mutex); }
            m_finished.notify_all();
        }
        range = held.load(std::memory_order_acquire);
    }
}

bool ThreadPool::steal(Job& job, int worker, int beforeStage)
{
    const std::span<const int> ends = job.stages();
    const auto stageOf = [&](int index) { return int(std::upper_bound(ends.begin(), ends.end(), index) - ends.begin()); };
    for (;;) {
        // The largest range still held of the earliest stage (before beforeStage), whose back
        // half this takes, or all of it when it is one grain: its thread has not started it,
        // and may be the one that is held up.
        int victim = -1, most = 0, earliest = beforeStage;
        uint64_t seen = 0;
        for (int t = 0; t < size(); ++t) {
            if (t == worker)
                continue;
            const uint64_t range = job.held[size_t(t)].range.load(std::memory_order_acquire);
            const int length = rangeEnd(range) - rangeBegin(range);
            if (length <= 0)
                continue;
            const int stage = ends.empty() ? 0 : stageOf(rangeBegin(range));
            if (stage < earliest || (stage == earliest && victim >= 0 && length > most)) {
                earliest = stage;
                most = length;
                victim = t;
                seen = range;
            }
        }
        if (victim < 0)
            return false;
        const int begin = rangeBegin(seen), end = rangeEnd(seen);
        int middle = begin + ((end - begin) / 2 + job.grain - 1) / job.grain * job.grain;
        if (middle >= end)
            middle = begin;
        if (job.held[size_t(victim)].range.compare_exchange_strong(seen, packRange(begin, middle), std::memory_order_acq_rel)) {
            job.held[size_t(worker)].range.store(packRange(middle, end), std::memory_order_release);
            return true;
        }
    }
}

void ThreadPool::workerLoop(int worker)
{
    uint64_t seen = 0;
    for (;;) {
        uint64_t generation = m_generation.load(std::memory_order_acquire);
        for (int spin = 0; generation == seen && spin < kSpinRounds; ++spin) {
            _mm_pause();
            generation = m_generation.load(std::memory_order_acquire);
        }
        if (generation == seen) {
            std::unique_lock lock(m_mutex);
            m_sleepers.fetch_add(1);
            m_wake.wait(lock, [&] { return m_generation.load() != seen; });
            m_sleepers.fetch_sub(1);
            generation = m_generation.load();
        }
        seen = generation;
        if (m_stop.load())
            return;
        // Counted in first, so that the run cannot take the slot over while this reads it.
        Job& job = m_jobs[generation % 2];
        job.users.fetch_add(1);
        if (job.generation.load() == generation)
            work(job, worker);
        job.users.fetch_sub(1, std::memory_order_release);
    }
}

} // namespace vorlex::runtime
