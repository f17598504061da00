#pragma once

// Finds where a thread stalls. The thread beats from a short timer of its loop; a watcher
// thread of ours sees a late beat and interrupts the thread with a signal whose handler takes
// its stack, the time and the thread's own CPU time, once a millisecond while the stall lasts.
// After the run, each stall longer than asked is printed with its wall and CPU time and the
// stacks seen in it, named: a stall with little CPU time was the machine (the thread was not
// scheduled, or waited), a stall with its CPU time was the thread's own work, and the stacks
// show which. The signal interrupts the thread's blocking calls, and not every library retries
// one (Xlib gave up on an X connection once): it finds stalls, the figures come from runs without.

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <map>
#include <pthread.h>
#include <thread>
#include <vector>

namespace vorlex::bench {

class StallSampler {
public:
    static constexpr int kDepth = 40;
    static constexpr int kSamples = 4096;

    struct Sample {
        int64_t wallNs = 0;
        int64_t cpuNs = 0;
        int depth = 0;
        void* frames[kDepth] = {};
    };
    struct Stall {
        int64_t beginNs = 0;
        int64_t endNs = 0;
        int64_t cpuNs = 0;
        std::vector<int> samples;
    };

    // Made on the thread to watch; a beat is late past threshold.
    explicit StallSampler(std::chrono::microseconds threshold)
        : m_threshold(std::chrono::duration_cast<std::chrono::nanoseconds>(threshold).count()),
          m_thread(pthread_self()), m_samples(kSamples)
    {
        // The first backtrace loads the unwinder: not in the handler.
        void* warm[4];
        backtrace(warm, 4);
        s_self = this;
        struct sigaction action {};
        action.sa_sigaction = [](int, siginfo_t*, void*) { s_self->takeSample(); };
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, &m_previous);
    }
    ~StallSampler()
    {
        stop();
        sigaction(SIGPROF, &m_previous, nullptr);
        s_self = nullptr;
    }

    static int64_t wallNs()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    static int64_t threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // With sample false only the beats are kept: no signal disturbs the thread.
    void start(bool sample = true)
    {
        stop();
        m_used.store(0);
        m_beats.clear();
        m_lastBeat.store(wallNs());
        m_running = true;
        if (sample)
            m_watcher = std::thread([this] { watch(); });
    }
    void stop()
    {
        m_running = false;
        if (m_watcher.joinable())
            m_watcher.join();
    }
    // On the watched thread, from its loop.
    void beat()
    {
        const int64_t now = wallNs();
        m_beats.push_back({now, threadCpuNs()});
        m_lastBeat.store(now);
    }

    // The gaps between beats longer than minimumMs, with the samples taken in them.
    std::vector<Stall> stalls(double minimumMs) const
    {
        std::vector<Stall> found;
        const int used = std::min(m_used.load(), kSamples);
        for (size_t i = 1; i < m_beats.size(); ++i) {
            const auto [begin, cpuBegin] = m_beats[i - 1];
            const auto [end, cpuEnd] = m_beats[i];
            if (double(end - begin) / 1e6 < minimumMs)
                continue;
            Stall stall{begin, end, cpuEnd - cpuBegin, {}};
            for (int s = 0; s < used; ++s)
                if (m_samples[size_t(s)].wallNs > begin && m_samples[size_t(s)].wallNs <= end)
                    stall.samples.push_back(s);
            found.push_back(std::move(stall));
        }
        return found;
    }

    // Prints each stall of at least minimumMs, its times since origin and the distinct stacks
    // sampled in it, innermost first, to frames lines of each.
    void print(double minimumMs, int64_t origin, int frames = 14) const
    {
        for (const Stall& stall : stalls(minimumMs)) {
            std::printf("  stall at %.1f ms: %.2f ms wall, %.2f ms CPU of the thread, %zu samples\n",
                        double(stall.beginNs - origin) / 1e6, double(stall.endNs - stall.beginNs) / 1e6,
                        double(stall.cpuNs) / 1e6, stall.samples.size());
            std::map<QString, int> stacks;
            for (const int s : stall.samples) {
                const Sample& sample = m_samples[size_t(s)];
                QStringList names;
                // The first frames are the handler's and the signal's own.
                for (int f = 2; f < sample.depth && names.size() < frames; ++f)
                    names << name(sample.frames[f]);
                ++stacks[names.join(QStringLiteral("\n      "))];
            }
            for (const auto& [stack, count] : stacks)
                std::printf("    %d ×\n      %s\n", count, stack.toLocal8Bit().constData());
        }
    }

private:
    void watch()
    {
        int64_t sampledStall = -1;
        int64_t lastSample = 0;
        while (m_running) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            const int64_t beat = m_lastBeat.load();
            const int64_t now = wallNs();
            if (now - beat < m_threshold)
                continue;
            // Once a millisecond while the same stall lasts.
            if (beat != sampledStall || now - lastSample >= 1'000'000) {
                sampledStall = beat;
                lastSample = now;
                pthread_kill(m_thread, SIGPROF);
            }
        }
    }

    void takeSample()
    {
        const int at = m_used.fetch_add(1);
        if (at >= kSamples)
            return;
        Sample& sample = m_samples[size_t(at)];
        sample.wallNs = wallNs();
        sample.cpuNs = threadCpuNs();
        sample.depth = backtrace(sample.frames, kDepth);
    }

    // A frame's function: the library's symbol, else our program's line by addr2line.
    QString name(void* address) const
    {
        if (const auto known = m_names.constFind(address); known != m_names.constEnd())
            return *known;
        QString text;
        Dl_info info{};
        if (dladdr(address, &info) && info.dli_sname) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            text = QString::fromLocal8Bit(status == 0 && demangled ? demangled : info.dli_sname);
            std::free(demangled);
            text = text.left(140);
        } else if (info.dli_fname) {
            // Inside the program, whose own functions are not exported: its line, by its load bias.
            QProcess addr2line;
            const auto offset = quintptr(address) - quintptr(programBias()) - 1;
            addr2line.start(QStringLiteral("addr2line"),
                            {QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("-e"),
                             QStringLiteral("/proc/%1/exe").arg(QCoreApplication::applicationPid()),
                             QStringLiteral("0x%1").arg(offset, 0, 16)});
            addr2line.waitForFinished(10000);
            const QStringList lines = QString::fromLocal8Bit(addr2line.readAllStandardOutput()).split(QLatin1Char('\n'));
            text = lines.size() >= 2 ? lines[0].left(140) + QStringLiteral(" (") + lines[1] + QLatin1Char(')')
                                     : QString::fromLocal8Bit(info.dli_fname);
        } else {
            text = QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
        }
        m_names.insert(address, text);
        return text;
    }
    static void* programBias()
    {
        static void* bias = [] {
            void* found = nullptr;
            dl_iterate_phdr(
                [](dl_phdr_info* info, size_t, void* out) {
                    *static_cast<void**>(out) = reinterpret_cast<void*>(info->dlpi_addr);
                    return 1;
                },
                &found);
            return found;
        }();
        return bias;
    }

    static inline StallSampler* s_self = nullptr;
    const int64_t m_threshold;
    const pthread_t m_thread;
    std::vector<Sample> m_samples;
    std::atomic<int> m_used{0};
    std::atomic<int64_t> m_lastBeat{0};
    std::vector<std::pair<int64_t, int64_t>> m_beats;
    std::atomic<bool> m_running{false};
    std::thread m_watcher;
    struct sigaction m_previous {};
    mutable QHash<void*, QString> m_names;
};

} // namespace vorlex::bench
