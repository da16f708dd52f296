#pragma once
// The firmware download session: stops the controller over ADS, sends the
// embedded image as AMS frames on a TCP connection of its own to port 48898,
// and starts the controller again. Runs on the user-interface thread and
// reports each step to the progress window (ProgressWindow.h).

#include "platform/Clock.h"
#include "solvane/BuildSettings.h"

#include <cstdint>
#include <string_view>

namespace solvane::firmware {

// Results of DownloadFirmware.
inline constexpr std::int32_t kDownloadDone = 1;  // every message went out; says nothing of the replies
inline constexpr std::int32_t kDownloadNoSocket = -1;
inline constexpr std::int32_t kDownloadConnectFailed = -2;
inline constexpr std::int32_t kDownloadNoHostName = -3;
inline constexpr std::int32_t kDownloadHostUnresolved = -4;
inline constexpr std::int32_t kDownloadAccessDenied = -12;

// What a download learnt of the controller; the result code says only what
// went out.
struct DownloadReport {
    // The controller acknowledged the stop request or a frame: from then on
    // it may have taken part of the image, and may restart with its factory
    // settings.
    bool controllerAnswered = false;
};

// b0 to b3: the controller's IPv4 address, first octet first. The fixed
// pauses (8.5 s in all) are taken on the clock. A caller presenting another
// access code than the configured one gets kDownloadAccessDenied before
// anything is posted, asked of ADS or sent.
std::int32_t DownloadFirmware(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                              platform::Clock& clock = platform::SystemClock(),
                              std::string_view accessCode = settings::kDownloadAccessCode,
                              DownloadReport* report = nullptr);

}  // namespace solvane::firmware
