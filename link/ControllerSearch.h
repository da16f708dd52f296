#pragma once
// Many addresses probed side by side (ControllerProbe): at most a bound of
// connects in flight, each with a short time-out, so a /24 of absent hosts
// takes about two seconds. The caller's thread waits, reports progress and
// can stop the search; the probes run on threads of the search's own.

#include "link/ControllerProbe.h"
#include "platform/HostAddress.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace solvane::link {

inline constexpr std::size_t kMaxProbesInFlight = 64;

struct SearchSettings {
    std::size_t inFlight = kMaxProbesInFlight;
    ProbeTimes times;
    // Replaces the probe of one address (a test's: it may record the address
    // and send nothing). Empty: ProbeController. Called on the search's threads.
    std::function<std::optional<ProbedController>(const platform::IPv4&)> probe;
};

struct SearchProgress {
    std::size_t asked = 0;  // addresses whose probe has ended
    std::size_t total = 0;
    // What answered so far, in the order the answers came.
    std::vector<ProbedController> found;
    bool stopped = false;  // the search was stopped before every address was asked
};

// Probes every address (each once) and returns what answered, in the order
// of the addresses. progress is called on the caller's thread whenever more
// addresses have been asked, and once at the end. Stopped, no further
// address is asked, and it returns once the probes in flight have ended
// (their time-outs bound that).
SearchProgress SearchControllers(const std::vector<platform::IPv4>& addresses, const SearchSettings& settings,
                                 const std::function<void(const SearchProgress&)>& progress = {},
                                 std::stop_token stop = {});

}  // namespace solvane::link
