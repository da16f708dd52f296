#pragma once
// Per-call timings collected inside a benchmark loop, reported as the median
// and the 99th percentile (Google Benchmark itself reports means).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace solvane::bench {

class Samples {
public:
    void Add(std::chrono::nanoseconds d) { values_.push_back(d.count()); }

    double PercentileMicros(double p)
    {
        if (values_.empty())
            return 0;
        std::sort(values_.begin(), values_.end());
        const auto index = static_cast<std::size_t>(p * static_cast<double>(values_.size() - 1));
        return static_cast<double>(values_[index]) / 1000.0;
    }

    void Report(benchmark::State& state)
    {
        state.counters["p50_us"] = PercentileMicros(0.50);
        state.counters["p99_us"] = PercentileMicros(0.99);
    }

private:
    std::vector<long long> values_;
};

}  // namespace solvane::bench
