#include "update/UpdateSeams.h"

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
    if (!seams.download) {
        platform::Clock* clock = seams.clock;
        seams.download = [clock](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
            firmware::DownloadReport report;
            const std::int32_t code =
                firmware::DownloadFirmware(b0, b1, b2, b3, *clock, settings::kDownloadAccessCode, &report);
            return DownloadResult{code, report.controllerAnswered};
        };
    }
    return seams;
}

}  // namespace solvane::update
