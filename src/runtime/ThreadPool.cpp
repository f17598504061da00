#include "runtime/ThreadPool.h"

#include <immintrin.h>

namespace vorlex::runtime {
namespace {
// About 80 microseconds of pause instructions: long enough to bridge the gap between the
// runs of one token, short enough not to steal time from other programs when idle.
constexpr int kSpinRounds = 4000;
} // namespace

ThreadPool::ThreadPool(int threads)
{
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
    static ThreadPool pool(int(std::max(1u, std::thread::hardware_concurrency())));
    return pool;
}

void ThreadPool::run(int count, const std::function<void(int, int)>& task)
{
    if (count <= 0)
        return;
    std::lock_guard runLock(m_runMutex);
    if (m_workers.empty() || count == 1) {
        for (int i = 0; i < count; ++i)
            task(i, 0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->count = count;
    m_job.store(job);
    // A worker counts itself asleep before it looks at the generation, and this looks at the
    // sleepers after moving the generation on, so one of the two sees the other.
    m_generation.fetch_add(1);
    if (m_sleepers.load() > 0) {
        { std::lock_guard lock(m_mutex); }
        m_wake.notify_all();
    }
    work(*job, 0);
    for (int spin = 0; job->done.load(std::memory_order_acquire) != count; ++spin) {
        if (spin < kSpinRounds) {
            _mm_pause();
            continue;
        }
        std::unique_lock lock(m_mutex);
        job->callerSleeps.store(true);
        m_finished.wait(lock, [&] { return job->done.load() == count; });
        break;
    }
}

void ThreadPool::work(Job& job, int worker)
{
    for (;;) {
        const int index = job.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= job.count)
            return;
        (*job.task)(index, worker);
        if (job.done.fetch_add(1) + 1 == job.count && job.callerSleeps.load()) {
            { std::lock_guard lock(m_mutex); }
            m_finished.notify_all();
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
        // The newest run, which may already be later than the one that woke this thread.
        if (const std::shared_ptr<Job> job = m_job.load())
            work(*job, worker);
    }
}

} // namespace vorlex::runtime
