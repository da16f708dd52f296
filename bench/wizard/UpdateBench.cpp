// The whole update, as the engineer runs it: the real wizard dialog, real
// download and real ping, against a simulated instrument in a process of its
// own that reboots at once. Its wall time is set against the 10.1 s of pauses
// the procedure takes by design (1.6 s after closing the link, 8.5 s in the
// download); the peak memory is the wizard process's own.

#include "platform/HostAddress.h"
#include "platform/IcmpEcho.h"
#include "widgets/CIPAddressCtrl.h"
#include "wizard/CFWupdateDlg.h"
#include "wizard/QtTemplate.h"
#include "wizard/MessageBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace solvane;

namespace {

constexpr double kMandatedPauseSeconds = 10.1;

pid_t StartSimulator(const std::string& address)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl(SOLVANE_SIM_PROGRAM, SOLVANE_SIM_PROGRAM, "--address", address.c_str(), "--boot-delay-ms", "0",
              "--idle-close-ms", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return pid;
}

void StopSimulator(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void BM_WholeUpdate(benchmark::State& state)
{
    const std::string address = "127.198.0." + std::to_string(1 + getpid() % 250);
    const auto ip = platform::ParseIPv4(address).value();
    wizard::UpdateSeams seams;
    if (!platform::IcmpSocketAvailable(platform::IcmpSocketKind::Automatic))
        seams.ping = [](const std::string&, std::uint32_t) { return true; };
    for (auto _ : state) {
        state.PauseTiming();
        const pid_t sim = StartSimulator(address);
        auto dialog = std::make_unique<wizard::CFWupdateDlg>(seams);
        static_cast<widgets::CIPAddressCtrl*>(dialog->Control(wizard::IDC_ADDRESS))->SetAddress(ip[0], ip[1], ip[2], ip[3]);
        if (dialog->Driver().Connect(ip[0], ip[1], ip[2], ip[3]) != -1)
            state.SkipWithError("no connection to the simulated instrument");
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = dialog->RunUpdate();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        if (!ok)
            state.SkipWithError("the update failed");
        state.counters["update_s"] = seconds;
        state.counters["pause_ratio"] = seconds / kMandatedPauseSeconds;
        dialog.reset();
        StopSimulator(sim);
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_WholeUpdate)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    wizard::SetMessageBoxHandler([](QWidget*, const QString&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
