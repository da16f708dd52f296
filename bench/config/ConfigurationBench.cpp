// Cost of the configuration queries the focus conversion makes. Every lookup
// copies the device's parameters (value lists included) and nothing is
// cached, so these are the figures to watch if the model grows.

#include "config/ChannelGeometry.h"
#include "config/DriverConfiguration.h"
#include "config/DriverConfigurationLoader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

using namespace solvane::config;

const DriverConfiguration& Shipped()
{
    static DriverConfiguration config;
    static const bool loaded = [] {
        std::string error;
        if (!DriverConfigurationLoader().LoadEmbedded(config, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return true;
    }();
    (void)loaded;
    return config;
}

// "SpacerWidth" of channel 300 is found only in the third stage, through the
// entry selected by "SpacerType".
void GetParameterValueThroughSelectedEntry(benchmark::State& state)
{
    const DriverConfiguration& config = Shipped();
    std::string value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(config.GetParameterValue(300, "SpacerWidth", value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(GetParameterValueThroughSelectedEntry);

void GetSepDevKind(benchmark::State& state)
{
    const DriverConfiguration& config = Shipped();
    for (auto _ : state)
        benchmark::DoNotOptimize(config.GetSepDevKind(300));
}
BENCHMARK(GetSepDevKind);

// Near the end of channel 400's middle section: about 2,370 steps.
void PositionForVolumePercentChannel400(benchmark::State& state)
{
    const ChannelGeometry geometry = *BuildGeometry(Shipped(), 400);
    for (auto _ : state)
        benchmark::DoNotOptimize(PositionForVolumePercent(99, geometry));
}
BENCHMARK(PositionForVolumePercentChannel400);

void BuildGeometryChannel400(benchmark::State& state)
{
    const DriverConfiguration& config = Shipped();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildGeometry(config, 400));
}
BENCHMARK(BuildGeometryChannel400);

void LoadEmbeddedDocument(benchmark::State& state)
{
    DriverConfiguration config;
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(DriverConfigurationLoader().LoadEmbedded(config, error));
}
BENCHMARK(LoadEmbeddedDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
