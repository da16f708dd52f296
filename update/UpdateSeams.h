#pragma once
// What the update procedure reaches outside the instrument facade: the clock
// of its pauses, the reachability check and the download. The defaults are
// the real ones; tests replace them to run the retry paths in milliseconds.

#include "firmware/DownloadFirmware.h"
#include "platform/Clock.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace solvane::update {

// What one download attempt did: its result code, and whether the controller
// answered any of it (then it may have taken part of the image).
struct DownloadResult {
    std::int32_t code = 0;
    bool controllerAnswered = false;
};

using AddressBytes = std::function<DownloadResult(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)>;

// A download that says what it did, or one that only gives the download's
// result code (then a completed download counts as answered).
class DownloadSeam {
public:
    DownloadSeam() = default;
    template <class F>
        requires std::invocable<F&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>
    DownloadSeam(F f)  // NOLINT: implicit, so a plain callable can be assigned
    {
        using R = std::invoke_result_t<F&, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t>;
        if constexpr (std::same_as<R, DownloadResult>) {
            call_ = std::move(f);
        } else {
            call_ = [f = std::move(f)](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) mutable {
                const std::int32_t code = f(b0, b1, b2, b3);
                return DownloadResult{code, code == firmware::kDownloadDone};
            };
        }
    }

    explicit operator bool() const { return static_cast<bool>(call_); }
    DownloadResult operator()(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) const
    {
        return call_(b0, b1, b2, b3);
    }

private:
    AddressBytes call_;
};

struct UpdateSeams {
    platform::Clock* clock = &platform::SystemClock();
    // Host text, time-out in ms: true when an echo reply came.
    std::function<bool(const std::string& host, std::uint32_t timeoutMs)> ping;
    // The four address bytes, first octet first.
    DownloadSeam download;
};

// Fills the unset seams with the real ping and download.
UpdateSeams WithDefaults(UpdateSeams seams);

}  // namespace solvane::update
