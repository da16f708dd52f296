#pragma once
// What the update procedure reaches outside the dialog besides the facade:
// the clock of its pauses, the reachability check and the download. The
// defaults are the real ones; tests replace them to run the retry paths in
// milliseconds.

#include "platform/Clock.h"

#include <cstdint>
#include <functional>
#include <string>

namespace solvane::wizard {

struct UpdateSeams {
    platform::Clock* clock = &platform::SystemClock();
    // Host text, time-out in ms: true when an echo reply came.
    std::function<bool(const std::string& host, std::uint32_t timeoutMs)> ping;
    // The four address bytes; the result is not examined.
    std::function<std::int32_t(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)> download;
};

// Fills the unset seams with the real ping and download.
UpdateSeams WithDefaults(UpdateSeams seams);

}  // namespace solvane::wizard
