// Round trip of the poll thread's 77-byte read against the simulated
// controller, next to a plain TCP exchange of the same sizes on loopback (the
// physical limit for any protocol on this machine). Both servers are threads
// of this process, all on one core; ads_roundtrip compares clients against a
// server process on fixed cores.

#include "ads/AdsLib.h"
#include "bench/support/Percentiles.h"
#include "bench/support/TcpEcho.h"
#include "sim/SimulatedController.h"

#include <sched.h>

#include <iostream>
#include <thread>

using namespace solvane;

namespace {

double g_adsMedian = 0, g_echoMedian = 0;

void BM_AdsRead77(benchmark::State& state)
{
    sim::SimulatedController controller;
    if (!controller.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    const ads::AmsAddr addr{controller.NetId(), instrument::kControllerAdsPort};
    ads::AdsPortOpen();
    std::uint8_t buffer[instrument::kPollRead.size];
    ads::AdsSyncReadReq(&addr, instrument::kFlagIndexGroup, instrument::kPollRead.offset, sizeof buffer,
                        buffer);  // connect outside the loop
    bench::Samples samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (ads::AdsSyncReadReq(&addr, instrument::kFlagIndexGroup, instrument::kPollRead.offset, sizeof buffer,
                                buffer) != 0)
            state.SkipWithError("read failed");
        samples.Add(std::chrono::steady_clock::now() - t0);
    }
    samples.Report(state);
    g_adsMedian = samples.PercentileMicros(0.5);
    ads::AdsPortClose();
}

// The echo server as a thread of this process, like the in-process simulator.
void BM_TcpEcho(benchmark::State& state)
{
    sockaddr_in addr;
    const int listener = bench::EchoListener(addr);
    std::thread server([listener] { bench::ServeEcho(listener); });
    bench::Samples samples;
    {
        bench::EchoClient client(addr);
        for (auto _ : state)
            client.RoundTrip(samples);
    }
    samples.Report(state);
    g_echoMedian = samples.PercentileMicros(0.5);
    server.join();
    ::close(listener);
}

BENCHMARK(BM_TcpEcho)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AdsRead77)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Client and server threads on one core: left to the scheduler, each run
    // lands them on the same core or on two, and the medians of runs differ
    // threefold (ads_roundtrip measures both placements on purpose).
    cpu_set_t core;
    CPU_ZERO(&core);
    CPU_SET(1, &core);
    ::sched_setaffinity(0, sizeof core, &core);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_echoMedian > 0 && g_adsMedian > 0)
        std::cout << "ADS read / TCP echo (medians): " << g_adsMedian / g_echoMedian << "x  (goal <= 1.5x)\n";
    return 0;
}
