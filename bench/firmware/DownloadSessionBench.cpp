// Wall time of whole download sessions against the simulated controller.
//
// RealTimeSession runs the session as the wizard does, on the system clock;
// pause_ratio is its wall time divided by the 8.5 s of fixed pauses, so
// everything above 1 is what the exchanges, the ADS state changes and the
// progress posts cost. SessionWithoutPauses shows that cost on its own.

#include "firmware/DownloadFirmware.h"
#include "firmware/ProgressWindow.h"
#include "sim/SimulatedController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

constexpr double kPauseSeconds = 8.5;

class NoPauseClock final : public platform::Clock {
public:
    std::chrono::milliseconds Now() override { return 0ms; }
    void Sleep(std::chrono::milliseconds) override {}
};

// A progress window that takes each step as a window would, without a
// window system behind it.
class StepCounter final : public platform::MessageWindow {
public:
    void PostMessage(int, std::intptr_t, std::intptr_t) override { ++steps; }
    int steps = 0;
};

// Sessions against one controller, each waiting (untimed) for the restart
// that follows an accepted image.
void RunSessions(benchmark::State& state, platform::Clock& clock)
{
    sim::ControllerOptions options;
    options.bootDelay = 10ms;
    sim::SimulatedController controller(options);
    std::string error;
    if (!controller.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto ip = controller.AddressBytes();
    StepCounter window;
    firmware::SetProgressWindow(&window);

    double seconds = 0;
    for (auto _ : state) {
        const int restarts = controller.Restarts();
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t result = firmware::DownloadFirmware(ip[0], ip[1], ip[2], ip[3], clock);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
        if (result != firmware::kDownloadDone) {
            state.SkipWithError("the session did not run to its end");
            break;
        }
        for (int i = 0; i < 5000 && controller.Restarts() == restarts; ++i)
            std::this_thread::sleep_for(1ms);
    }
    firmware::SetProgressWindow(nullptr);
    const double perSession = seconds / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["session_ms"] = perSession * 1000;
    state.counters["pause_ratio"] = perSession / kPauseSeconds;
}

void RealTimeSession(benchmark::State& state)
{
    RunSessions(state, platform::SystemClock());
}
BENCHMARK(RealTimeSession)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void SessionWithoutPauses(benchmark::State& state)
{
    NoPauseClock clock;
    RunSessions(state, clock);
}
BENCHMARK(SessionWithoutPauses)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
