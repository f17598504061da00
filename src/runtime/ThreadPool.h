#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace vorlex::runtime {

// The compute threads of the runtime: one per CPU the process may use, the calling thread
// included. A run hands out task indices (or ranges of them) from a shared counter and ends
// when every task is done, so a core that other programs hold up takes fewer tasks instead of
// holding up the run. Workers spin briefly between runs (a decoded token is some hundred
// short runs) and then sleep; starting and ending a run takes no lock unless a thread sleeps,
// since a thread that the scheduler stops while it holds a lock would hold up every run
// behind it. Tasks must not throw.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // allowedThreads() threads, made on first use and kept until the program ends.
    static ThreadPool& shared();

    // The CPUs this process may run on (its affinity mask), fewer where a cgroup CPU quota
    // allows less time than that, and at most VORLEX_RUNTIME_THREADS when that is set.
    static int allowedThreads();
    // The whole CPUs a cgroup quota grants, rounded up, from text in the form of cgroup v2's
    // cpu.max ("max 100000", "150000 100000"); none for no limit or text of another form.
    static std::optional<int> quotaThreads(std::string_view cpuMax);

    // Threads that take part in a run, the caller included.
    int size() const { return int(m_workers.size()) + 1; }

    // Calls task(index, worker) for every index in [0, count) and returns when all are done;
    // worker in [0, size()) tells which thread runs it, for per-thread scratch space. Runs
    // from several threads take turns.
    void run(int count, const std::function<void(int index, int worker)>& task);

    // Calls task(begin, end, worker) on ranges that together cover [0, count) once each.
    // Threads take their ranges from a shared counter, each a share of what is left and at
    // least grain (a multiple of it, but for the last), so ranges shrink towards the end and
    // the threads finish close together; a thread runs its range a grain at a time, and once
    // the counter is spent the others take what is left of the range of one that is held up.
    void runRanges(int count, int grain, const std::function<void(int begin, int end, int worker)>& task);
    // The same over stages that end at stageEnds (rising, the last at most count; a stage
    // past it ends at count): no range crosses a stage's end, and a claim takes a share of
    // what is left of its stage, so that a stage's last ranges are small although later
    // stages follow; a thread helps with what others still hold of the stages before one
    // before it claims any of it. A task of one stage may wait for the tasks of the one
    // before (all are taken before any of it, by threads that run them). At most eight ends.
    void runRanges(int count, int grain, std::span<const int> stageEnds,
                   const std::function<void(int begin, int end, int worker)>& task);

    // Waits, inside a run, for another task of the same run to set flag: briefly spinning,
    // then yielding.
    static void waitFor(const std::atomic<bool>& flag);

    // Time runs took while a Timing is set (a benchmark's breakdown): the wall time of each
    // run and the time its threads spent in tasks, so that what is left is time they waited.
    struct Timing {
        double runSeconds = 0;  // wall time from the start to the end of runs
        double taskSeconds = 0; // summed over every thread
        int runs = 0;           // runs shared with the other threads (not those run in place)
    };
    // Only between runs; none stops measuring.
    void measure(Timing* timing) { m_timing = timing; }

private:
    // One run, in one of two slots that runs take in turn. A worker counts itself in before it
    // checks that the slot still holds the run it woke for, and a run waits for the workers
    // still counted in before it takes the slot over, so that a worker that comes late finds
    // no index left, or another run, and never touches a task that has ended.
    struct alignas(64) Job {
        const std::function<void(int, int, int)>* task = nullptr;
        int count = 0;
        int grain = 0;  // 0: one index a claim
        int shares = 0; // what is left is split into this many ranges, each claim one
        // No claim crosses these: copied, since a worker that comes late may still read them
        // after the run's caller has returned. Ends past kMaxStages are dropped (claims may
        // then cross them, which costs balance, not correctness).
        static constexpr int kMaxStages = 8;
        int stageEnds[kMaxStages] = {};
        int stageCount = 0;
        std::span<const int> stages() const { return {stageEnds, size_t(stageCount)}; }
        std::atomic<uint64_t> generation{0}; // the run the fields are for; 0 while they change
        std::atomic<int> users{0};           // workers that may be reading it
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::atomic<bool> callerSleeps{false};
        // Per thread, what is left of the range it took (begin in the upper half, end in the
        // lower): it runs it a grain at a time from the front, and a thread that finds the
        // counter spent takes the back half of the largest.
        struct alignas(64) Held {
            std::atomic<uint64_t> range{0};
        };
        std::unique_ptr<Held[]> held;
    };

    void workerLoop(int worker);
    void work(Job& job, int worker);
    void runHeld(Job& job, int worker);
    // Takes part of a range another thread holds of a stage before beforeStage into worker's.
    bool steal(Job& job, int worker, int beforeStage);
    void runAll(int count, int grain, const std::function<void(int, int, int)>& task, std::span<const int> stageEnds = {});
    // Whether a run of count indices in claims of grain runs on the calling thread alone.
    bool runsInPlace(int count, int grain) const { return m_workers.empty() || count <= std::max(1, grain); }
    void measured(int count, int grain, const std::function<void(int, int, int)>& task, std::span<const int> stageEnds);

    std::vector<std::thread> m_workers;
    std::mutex m_runMutex;
    // Only for sleeping and waking.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    Job m_jobs[2];
    alignas(64) std::atomic<uint64_t> m_generation{0};
    std::atomic<int> m_sleepers{0};
    std::atomic<bool> m_stop{false};
    Timing* m_timing = nullptr;
    // Task time of each thread in the current measured run, a cache line apart.
    struct alignas(64) TaskTime {
        double seconds = 0;
    };
    std::vector<TaskTime> m_taskTimes;
};

} // namespace vorlex::runtime
