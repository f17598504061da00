#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vorlex::bench {

// The console report, plus the time per iteration of every repetition of each benchmark, kept
// by name, so that a bench can print its figures as ratios between benchmarks measured in the
// same run. Runs that failed are not kept. A benchmark that shows only its aggregates still
// gives its fastest repetition when it computes a "min" statistic.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    enum class Measure { realTime, cpuTime };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            Times& times = m_times[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                times.real.push_back(run.GetAdjustedRealTime() / unit);
                times.cpu.push_back(run.GetAdjustedCPUTime() / unit);
            } else if (run.aggregate_name == "min") {
                times.minReal = run.GetAdjustedRealTime() / unit;
                times.minCPU = run.GetAdjustedCPUTime() / unit;
            }
        }
    }

    // Seconds per iteration of the benchmark's fastest repetition; 0 when it did not run.
    double fastest(const std::string& name, Measure measure = Measure::realTime) const
    {
        const std::vector<double> times = sorted(name, measure);
        if (!times.empty())
            return times.front();
        const auto it = m_times.find(name);
        if (it == m_times.end())
            return 0;
        return measure == Measure::realTime ? it->second.minReal : it->second.minCPU;
    }

    // Seconds per iteration of the benchmark's median repetition; 0 when it did not run or
    // showed only its aggregates.
    double median(const std::string& name, Measure measure = Measure::realTime) const
    {
        const std::vector<double> times = sorted(name, measure);
        return times.empty() ? 0 : times[times.size() / 2];
    }

private:
    struct Times {
        std::vector<double> real;
        std::vector<double> cpu;
        double minReal = 0;
        double minCPU = 0;
    };

    std::vector<double> sorted(const std::string& name, Measure measure) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end())
            return {};
        std::vector<double> times = measure == Measure::realTime ? it->second.real : it->second.cpu;
        std::sort(times.begin(), times.end());
        return times;
    }

    std::map<std::string, Times> m_times;
};

} // namespace vorlex::bench
