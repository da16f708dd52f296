// The link against the simulated controller on loopback: the wall time of a
// whole connect (17 command exchanges), one command exchange, and the CPU the
// poll thread takes while the link is connected and idle.

#include "ads/AdsLib.h"
#include "bench/support/Percentiles.h"
#include "link/DeviceLink.h"
#include "sim/SimulatedController.h"
#include "tests/support/DelayRelay.h"

#include "platform/HostAddress.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <thread>

using namespace solvane;

namespace {

// Gives the link an owner without a window: no handle to notify and a fixed focus position of 0.
class NoOwner : public link::LinkOwner {
public:
    platform::WindowHandle NotifyWindow() const override { return nullptr; }
    float FocusPositionPercent(float) override { return 0; }
};

std::unique_ptr<sim::SimulatedController> Controller()
{
    auto controller = std::make_unique<sim::SimulatedController>();
    controller->Start();
    return controller;
}

void BM_Connect(benchmark::State& state)
{
    // Declared ahead of the owner and the link, so destruction runs link, owner, controller and
    // the link goes first.
    auto controller = Controller();
    const auto ip = controller->AddressBytes();
    NoOwner owner;
    link::DeviceLink link;
    link.SetOwner(&owner);
    bench::Samples samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // -1 is the success value here; any other result counts as a failure.
        if (link.Connect(ip[0], ip[1], ip[2], ip[3]) != -1)
            state.SkipWithError("connect failed");
        samples.Add(std::chrono::steady_clock::now() - t0);
        // Closing is kept out of the benchmark's own time, and the sample has already been taken.
        // The next pass starts from a closed link.
        state.PauseTiming();
        link.Close();
        state.ResumeTiming();
    }
    samples.Report(state);
}

void BM_ExchangeCommand(benchmark::State& state)
{
    auto controller = Controller();
    const auto ip = controller->AddressBytes();
    NoOwner owner;
    link::DeviceLink link;
    link.SetOwner(&owner);
    // Connected once ahead of the loop, so the samples hold the exchange alone.
    link.Connect(ip[0], ip[1], ip[2], ip[3]);
    link::DeviceCommand command{};
    command.code = link::kReadParameter;
    bench::Samples samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (link.ExchangeCommand(command) != -1)
            state.SkipWithError("not answered");
        samples.Add(std::chrono::steady_clock::now() - t0);
    }
    samples.Report(state);
    link.Close();
}

// A connect over a slow link: through a relay that delays each way by half
// the round trip, to a controller whose program takes a written command in
// its next cycle. What it costs in round trips per command exchange (the
// commands the controller carried out during the connect), against the
// goal of one round trip and a third plus one cycle.
void BM_SlowLinkConnect(benchmark::State& state)
{
    const auto roundTrip = std::chrono::milliseconds(state.range(0));
    const auto cycle = std::chrono::milliseconds(state.range(1));
    sim::ControllerOptions options;
    options.anyTargetNetId = true;
    options.cyclePeriod = cycle;
    sim::SimulatedController controller(options);
    if (!controller.Start()) {
        state.SkipWithError("the simulated instrument did not start");
        return;
    }
    test::DelayRelay relay(controller.Address(), 48898, roundTrip / 2);
    std::string error;
    if (!relay.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto ip = relay.AddressBytes();
    NoOwner owner;
    link::DeviceLink link;
    link.SetOwner(&owner);
    for (auto _ : state) {
        controller.ClearRecords();
        const auto t0 = std::chrono::steady_clock::now();
        if (link.Connect(ip[0], ip[1], ip[2], ip[3]) != -1)
            state.SkipWithError("connect failed");
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
        const double exchanges = static_cast<double>(controller.Commands().size());
        state.counters["connect_ms"] = took.count();
        state.counters["exchanges"] = exchanges;
        state.counters["round_trips_per_exchange"] =
            exchanges > 0 ? took.count() / (exchanges * static_cast<double>(roundTrip.count())) : 0;
        state.counters["exchange_ms"] = exchanges > 0 ? took.count() / exchanges : 0;
        state.counters["goal_exchange_ms"] =
            1.3 * static_cast<double>(roundTrip.count()) + static_cast<double>(cycle.count());
        state.counters["max_in_flight"] = relay.MaxInFlight();
        state.PauseTiming();
        link.Close();
        state.ResumeTiming();
    }
}

// The controller runs as its own process here, so this process's CPU time is
// the poll thread's (the benchmark thread only sleeps).
void BM_PollThreadIdleCpu(benchmark::State& state)
{
    // Built before the fork, so parent and child agree on the address. The last byte falls in 1 to
    // 250: process id 1234 gives 1 + 234 = 235.
    const std::string address = "127.199.0." + std::to_string(1 + getpid() % 250);
    const pid_t sim = fork();
    if (sim == 0) {
        execl(SOLVANE_SIM_PROGRAM, SOLVANE_SIM_PROGRAM, "--address", address.c_str(), "--idle-close-ms", "0",
              static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit ends the child without running the exit handlers
        // inherited from the parent.
        _exit(127);
    }
    // Gives the new process time to start listening before the connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto ip = platform::ParseIPv4(address).value();
    NoOwner owner;
    link::DeviceLink link;
    link.SetOwner(&owner);
    if (link.Connect(ip[0], ip[1], ip[2], ip[3]) != -1)
        state.SkipWithError("connect failed");
    auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
    for (auto _ : state) {
        rusage before{}, after{};
        // RUSAGE_SELF leaves out child processes, so the controller's time is not counted. User
        // and system time are added: 0.05 s over 10 s of wall time gives 0.5 percent.
        getrusage(RUSAGE_SELF, &before);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        getrusage(RUSAGE_SELF, &after);
        const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                           seconds(before.ru_stime);
        state.counters["poll_cpu_share_pct"] = 100.0 * cpu / wall;
    }
    // The link closes before the controller is told to stop; waitpid then reaps the child so that
    // no zombie remains.
    link.Close();
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
}

BENCHMARK(BM_Connect)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeCommand)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlowLinkConnect)
    ->ArgNames({"round_trip_ms", "cycle_ms"})
    ->Args({100, 10})
    ->Args({300, 10})
    ->Args({300, 50})
    ->Args({300, 200})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PollThreadIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
