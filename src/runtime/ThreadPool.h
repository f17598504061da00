#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlex::runtime {

// The compute threads of the runtime: one per core, the calling thread included. A run hands
// out task indices from a shared counter, so a core slowed by other work takes fewer tasks.
// Workers spin briefly between runs (a decoded token is some hundred short runs) and then
// sleep. Tasks must not throw.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // One thread per core, made on first use and kept until the program ends.
    static ThreadPool& shared();

    // Threads that take part in a run, the caller included.
    int size() const { return int(m_workers.size()) + 1; }

    // Calls task(index, worker) for every index in [0, count) and returns when all are done;
    // worker in [0, size()) tells which thread runs it, for per-thread scratch space. Runs
    // from several threads take turns.
    void run(int count, const std::function<void(int index, int worker)>& task);

private:
    void workerLoop(int worker);
    void work(int worker);

    std::vector<std::thread> m_workers;
    std::mutex m_runMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int, int)>* m_task = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    std::atomic<int> m_busy{0};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<bool> m_stop{false};
};

} // namespace vorlex::runtime
