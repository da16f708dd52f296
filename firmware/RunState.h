#pragma once
// The controller's run state over ADS, asked and changed as the download
// does it: each request on a port of its own, so on a fresh connection, and
// waited for in slices that serve the caller's clock.

#include "ads/AdsDef.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace solvane::firmware {

// Asks the controller to change its run state (ads::kAdsStateRun or
// kAdsStateStop); true when it acknowledged the request.
bool RequestRunState(const platform::IPv4& controller, std::uint16_t state, platform::Clock& clock);

// The controller's ADS state; none when it did not answer.
std::optional<std::uint16_t> ReadRunState(const platform::IPv4& controller, platform::Clock& clock);

enum class RunConfirmation : std::uint8_t {
    Running,   // it says it runs
    Stopped,   // it still says it does not, after every request of the bound
    NoAnswer,  // it does not answer: restarting, or out of reach
};

// How long a controller that answers but does not run is asked again.
inline constexpr std::chrono::milliseconds kRunConfirmBound{60'000};

// A run request counts once the controller says it runs: one lost on the
// way (a connection reset or refused) would leave it stopped. While it
// answers that it does not run, the request goes again, a short pause
// apart, for kRunConfirmBound at most. Only for a controller that this
// program stopped.
RunConfirmation ConfirmRunning(const platform::IPv4& controller, platform::Clock& clock);

// A run request, confirmed.
RunConfirmation StartController(const platform::IPv4& controller, platform::Clock& clock);

}  // namespace solvane::firmware
