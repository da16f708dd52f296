#pragma once
// What the update procedure reaches outside the instrument facade: the clock
// of its pauses, the reachability check and the download. The defaults are
// the real ones; tests replace them to run the retry paths in milliseconds.

#include "firmware/DownloadFirmware.h"
#include "platform/HostAddress.h"
#include "platform/Clock.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace solvane::update {

// What one download attempt did: its result code, and whether the controller
// answered any of it (then it may have taken part of the image).
struct DownloadResult {
    std::int32_t code = 0;
    bool controllerAnswered = false;
};

// A download that says what it did, or one that only gives the download's
// result code (then a completed download counts as answered); given the
// address whole, or as its four bytes, first octet first, as the seed's
// download takes them.
class DownloadSeam {
public:
    DownloadSeam() = default;
    template <class F>
        requires std::invocable<F&, const platform::IPv4&> ||
                 std::invocable<F&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>
    DownloadSeam(F f)  // NOLINT: implicit, so a plain callable can be assigned
    {
        call_ = [f = std::move(f)](const platform::IPv4& a) mutable {
            if constexpr (std::invocable<F&, const platform::IPv4&>)
                return Result(f(a));
            else
                return Result(f(a[0], a[1], a[2], a[3]));
        };
    }

    explicit operator bool() const { return static_cast<bool>(call_); }
    DownloadResult operator()(const platform::IPv4& address) const { return call_(address); }

private:
    static DownloadResult Result(DownloadResult result) { return result; }
    static DownloadResult Result(std::int32_t code) { return {code, code == firmware::kDownloadDone}; }

    std::function<DownloadResult(const platform::IPv4&)> call_;
};

struct UpdateSeams {
    platform::Clock* clock = &platform::SystemClock();
    // Host text, time-out in ms: true when an echo reply came.
    std::function<bool(const std::string& host, std::uint32_t timeoutMs)> ping;
    // Said once when the ping cannot be sent and reachability is checked
    // another way; empty when it can.
    std::function<std::string()> pingLimitation;
    DownloadSeam download;
    // The controller's ADS state, none without an answer.
    std::function<std::optional<std::uint16_t>(const platform::IPv4&)> runState;
    // A run request, confirmed: true once the controller says it runs.
    std::function<bool(const platform::IPv4&)> startController;
};

// Fills the unset seams with the real ping and download.
UpdateSeams WithDefaults(UpdateSeams seams);

}  // namespace solvane::update
