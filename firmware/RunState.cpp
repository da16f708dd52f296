#include "firmware/RunState.h"

#include "ads/AdsLib.h"
#include "instrument/ControllerMap.h"

namespace solvane::firmware {

namespace {

using namespace std::chrono_literals;

// What the link's own requests wait: a controller that answers does so in
// far less, one that does not costs no more.
constexpr long kStateRequestTimeoutMs = 2000;
constexpr std::chrono::milliseconds kRunRequestPause = 500ms;

ads::AmsAddr ControllerAddress(const platform::IPv4& controller)
{
    return ads::AmsAddr{ads::NetIdOf(controller), instrument::kControllerAdsPort};
}

// One request on a port of its own, waited for in slices with the clock
// serving a window's thread between them.
template <class Request> long OnOwnPort(platform::Clock& clock, long timeoutMs, Request request)
{
    const long port = ads::AdsPortOpen();
    if (timeoutMs > 0)
        ads::AdsSyncSetTimeoutEx(port, timeoutMs);
    long rc;
    {
        ads::ServingWait serving(ads::ServingWait::kWindowSlice, [&clock] { clock.Serve(); });
        rc = request();
    }
    ads::AdsPortClose();
    return rc;
}

}  // namespace

bool RequestRunState(const platform::IPv4& controller, std::uint16_t state, platform::Clock& clock)
{
    const ads::AmsAddr address = ControllerAddress(controller);
    return OnOwnPort(clock, 0, [&] { return ads::AdsSyncWriteControlReq(&address, state, 0, 0, nullptr); }) ==
           ads::kNoError;
}

std::optional<std::uint16_t> ReadRunState(const platform::IPv4& controller, platform::Clock& clock)
{
    const ads::AmsAddr address = ControllerAddress(controller);
    unsigned short adsState = 0, deviceState = 0;
    if (OnOwnPort(clock, kStateRequestTimeoutMs,
                  [&] { return ads::AdsSyncReadStateReq(&address, &adsState, &deviceState); }) != ads::kNoError)
        return std::nullopt;
    return adsState;
}

RunConfirmation ConfirmRunning(const platform::IPv4& controller, platform::Clock& clock)
{
    const auto start = clock.Now();
    for (;;) {
        const std::optional<std::uint16_t> state = ReadRunState(controller, clock);
        if (!state)
            return RunConfirmation::NoAnswer;
        if (*state == ads::kAdsStateRun)
            return RunConfirmation::Running;
        if (clock.Now() - start >= kRunConfirmBound)
            return RunConfirmation::Stopped;
        clock.Sleep(kRunRequestPause);
        RequestRunState(controller, ads::kAdsStateRun, clock);
    }
}

RunConfirmation StartController(const platform::IPv4& controller, platform::Clock& clock)
{
    RequestRunState(controller, ads::kAdsStateRun, clock);
    return ConfirmRunning(controller, clock);
}

}  // namespace solvane::firmware
