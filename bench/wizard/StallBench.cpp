// How long the wizard's window goes without its event loop during an update:
// a 5 ms timer ticks whenever the loop runs, and the longest gap between two
// ticks is the longest time the window could not repaint an exposed part or
// answer the window manager. Real time, real download, against a simulated
// instrument in this process, for a normal update and three faults: a
// restore write that is not answered (one write, then the controller answers
// again), a controller that answers pings before its ADS server is up, and
// one that after its restart takes connections but answers no ADS request
// (until the third ping after it), so each read of the reconnect runs into
// its time-out on the window's thread. One more row runs a normal update
// over a slow link: through a relay that delays each way by 150 ms, to a
// controller with a 10 ms program cycle that takes the image only once the
// download's connection has closed. The last row's controller falls silent
// once it has taken the stop request: nothing is read, and a connect to it
// goes unanswered (through a relay that drops them), until the third ping
// of the reconnect tries; the download's connect, its sends and its waits
// all run on the window's thread meanwhile.

#include "firmware/DownloadFirmware.h"
#include "platform/HostAddress.h"
#include "platform/IcmpEcho.h"
#include "wizard/ServingClock.h"
#include "sim/SimulatedController.h"
#include "tests/support/DelayRelay.h"
#include "widgets/CIPAddressCtrl.h"
#include "wizard/CFWupdateDlg.h"
#include "wizard/QtTemplate.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

enum Fault { kNone, kRestoreWriteUnanswered, kPingBeforeAds, kSilentAds, kSlowLink300, kSilentAfterStop };

void BM_UpdateStall(benchmark::State& state)
{
    const auto fault = static_cast<Fault>(state.range(0));
    for (auto _ : state) {
        sim::ControllerOptions options;
        options.bootDelay = 200ms;
        if (fault == kSlowLink300) {
            options.anyTargetNetId = true;
            options.cyclePeriod = 10ms;
            options.imageAfterDownloadClosed = true;
        }
        sim::SimulatedController controller(options);
        if (!controller.Start()) {
            state.SkipWithError("the simulated instrument did not start");
            return;
        }
        std::optional<test::DelayRelay> relay;
        if (fault == kSlowLink300 || fault == kSilentAfterStop) {
            if (fault == kSilentAfterStop)
                controller.SetAnyTargetNetId(true);
            relay.emplace(controller.Address(), 48898, fault == kSlowLink300 ? 150ms : 0ms);
            if (!relay->Start()) {
                state.SkipWithError("the relay did not start");
                return;
            }
        }
        const auto ip = relay ? relay->AddressBytes() : controller.AddressBytes();

        wizard::ServingClock clock(platform::SystemClock());
        std::atomic<bool> restoreFaultArmed{false};
        wizard::UpdateSeams seams;
        seams.download = [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
            const auto r = firmware::DownloadFirmware(b0, b1, b2, b3, clock);
            if (fault == kRestoreWriteUnanswered) {
                controller.ChangeFaults([](sim::Faults& f) { f.unansweredCode = instrument::kWriteParameter; });
                restoreFaultArmed = true;
            } else if (fault == kSilentAds) {
                controller.ChangeFaults([](sim::Faults& f) { f.silent = true; });
            }
            return r;
        };
        int pings = 0;
        if (fault == kPingBeforeAds) {
            controller.ChangeFaults([](sim::Faults& f) { f.neverComeBack = true; });
            seams.ping = [&](const std::string&, std::uint32_t) {
                if (++pings == 8)
                    controller.ChangeFaults([](sim::Faults& f) { f.neverComeBack = false; });
                return true;
            };
        } else if (fault == kSilentAds) {
            seams.ping = [&](const std::string&, std::uint32_t) {
                if (++pings == 3)
                    controller.ChangeFaults([](sim::Faults& f) { f.silent = false; });
                return true;
            };
        } else if (fault == kSilentAfterStop) {
            controller.ChangeFaults([](sim::Faults& f) { f.silentAfterStop = true; });
            seams.ping = [&](const std::string&, std::uint32_t) {
                if (++pings == 3) {
                    controller.ChangeFaults([](sim::Faults& f) {
                        f.silent = false;
                        f.silentAfterStop = false;
                    });
                    relay->Heal();
                }
                return true;
            };
        } else if (!platform::IcmpSocketAvailable(platform::IcmpSocketKind::Automatic)) {
            seams.ping = [](const std::string&, std::uint32_t) { return true; };
        }
        // The controller answers again once one write went unanswered.
        std::atomic<bool> done{false};
        std::thread healer([&] {
            bool dropped = false;
            while (!done) {
                // Silent after the stop: connects go unanswered from now on.
                if (fault == kSilentAfterStop && !dropped && !controller.WriteControlStates().empty()) {
                    relay->DropConnects(10min);
                    dropped = true;
                }
                if (restoreFaultArmed) {
                    for (const auto& c : controller.Commands())
                        if (c.code == instrument::kWriteParameter && !c.answered) {
                            controller.ChangeFaults([](sim::Faults& f) { f.unansweredCode = 0; });
                            restoreFaultArmed = false;
                        }
                }
                std::this_thread::sleep_for(5ms);
            }
        });

        wizard::CFWupdateDlg dialog(seams);
        dialog.show();
        static_cast<widgets::CIPAddressCtrl*>(dialog.Control(wizard::IDC_ADDRESS))->SetAddress(ip[0], ip[1], ip[2], ip[3]);
        if (dialog.Driver().Connect(ip[0], ip[1], ip[2], ip[3]) != -1)
            state.SkipWithError("no connection to the simulated instrument");

        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start();
        QElapsedTimer whole;
        whole.start();
        const bool installed = dialog.RunUpdate();
        state.counters["update_s"] = static_cast<double>(whole.elapsed()) / 1000.0;
        longest = std::max(longest, sinceTick.elapsed());  // up to the end, too
        ticker.stop();
        done = true;
        healer.join();
        if (!installed)
            state.SkipWithError("the update failed");
        state.counters["longest_stall_ms"] = static_cast<double>(longest);
        state.counters["downloads"] = static_cast<double>(controller.Downloads().size());
    }
}

BENCHMARK(BM_UpdateStall)
    ->ArgName("fault")
    ->Arg(kNone)
    ->Arg(kRestoreWriteUnanswered)
    ->Arg(kPingBeforeAds)
    ->Arg(kSilentAds)
    ->Arg(kSlowLink300)
    ->Arg(kSilentAfterStop)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
