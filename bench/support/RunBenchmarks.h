#pragma once

#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vorlex::bench {

// Runs the benchmarks the command line selects, each repeated `repetitions` times unless the
// command line says otherwise (for the minimum and the median), then hands the figures to print.
template <typename Print>
void runBenchmarks(int argc, char** argv, int repetitions, Print print)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    if (std::none_of(arguments.begin(), arguments.end(),
                     [](const char* a) { return std::string_view(a).starts_with("--benchmark_repetitions"); }))
        arguments.push_back(repeat.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter);
    benchmark::Shutdown();
}

} // namespace vorlex::bench
