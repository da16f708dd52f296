#include "update/UpdateSeams.h"

#include "firmware/RunState.h"
#include "link/CIcmpEcho.h"

namespace solvane::update {

UpdateSeams WithDefaults(UpdateSeams seams)
{
    if (seams.clock == nullptr)
        seams.clock = &platform::SystemClock();
    if (!seams.ping)
        seams.ping = [](const std::string& host, std::uint32_t timeoutMs) {
            return link::CIcmpEcho().Ping(host, timeoutMs);
        };
    if (!seams.pingLimitation)
        seams.pingLimitation = [] { return link::CIcmpEcho::Limitation(); };
    if (!seams.runState) {
        platform::Clock* clock = seams.clock;
        seams.runState = [clock](const platform::IPv4& address) { return firmware::ReadRunState(address, *clock); };
    }
    if (!seams.startController) {
        platform::Clock* clock = seams.clock;
        seams.startController = [clock](const platform::IPv4& address) {
            return firmware::StartController(address, *clock) == firmware::RunConfirmation::Running;
        };
    }
    if (!seams.download) {
        platform::Clock* clock = seams.clock;
        seams.download = [clock](const platform::IPv4& address) {
            firmware::DownloadReport report;
            const std::int32_t code =
                firmware::DownloadFirmware(address, *clock, settings::kDownloadAccessCode, &report);
            return DownloadResult{code, report.controllerAnswered};
        };
    }
    return seams;
}

}  // namespace solvane::update
