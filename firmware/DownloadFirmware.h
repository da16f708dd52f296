#pragma once
// The firmware download session: stops the controller over ADS, sends the
// embedded image as AMS frames on a TCP connection of its own to port 48898,
// and starts the controller again. Runs on the user-interface thread and
// reports each step to the progress window (ProgressWindow.h), serving the
// user through the clock after each.

#include "platform/Clock.h"
#include "platform/HostAddress.h"
#include "solvane/BuildSettings.h"

#include <cstdint>
#include <string_view>

namespace solvane::firmware {

// Results of DownloadFirmware.
inline constexpr std::int32_t kDownloadDone = 1;  // every message went out; says nothing of the replies
inline constexpr std::int32_t kDownloadNoSocket = -1;
inline constexpr std::int32_t kDownloadConnectFailed = -2;
// The host's address comes from the connection to the controller; the
// session no longer reads the machine's name, so -3 does not occur.
inline constexpr std::int32_t kDownloadNoHostName = -3;
// The connection has no IPv4 address of ours to put into the frames.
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

// The fixed pauses (8.5 s in all) are taken on the clock. A caller
// presenting another access code than the configured one gets
// kDownloadAccessDenied before anything is posted, asked of ADS or sent.
// What the controller answered goes to report.
std::int32_t DownloadFirmware(const platform::IPv4& controller, platform::Clock& clock = platform::SystemClock(),
                              std::string_view accessCode = settings::kDownloadAccessCode,
                              DownloadReport* report = nullptr);

// The same with the address as four bytes, first octet first, as an address
// field gives them.
std::int32_t DownloadFirmware(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                              platform::Clock& clock = platform::SystemClock(),
                              std::string_view accessCode = settings::kDownloadAccessCode,
                              DownloadReport* report = nullptr);

}  // namespace solvane::firmware
