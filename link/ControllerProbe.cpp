#include "link/ControllerProbe.h"

#include "link/ConnectFailure.h"

#include "ads/AmsConnection.h"
#include "instrument/ControllerMap.h"

#include <array>
#include <cstring>
#include <vector>

namespace solvane::link {

namespace {

// The probe's own ADS port on its own connection: below the range the
// process's port is taken from, so its replies are never mistaken for those
// of a request of the link.
constexpr std::uint16_t kProbePort = ads::kFirstClientPort - 1;

// A result that came from the device itself rather than from our side (a
// time-out, a connection that ended, a reply that was no AMS frame).
bool FromTheDevice(long result)
{
    switch (result) {
    case ads::kErrClientSyncTimeout:
    case ads::kErrClientSyncResInvalid:
    case ads::kErrClientPortNotOpen:
    case ads::kErrClientInvalidParam:
    case ads::kErrTcpSend:
    case ads::kErrConnectionRefused:
    case ads::kErrHostUnreachable:
        return false;
    default:
        return true;
    }
}

// A device's name is outside input shown on a terminal and in a window:
// printable ASCII only, so that no byte of it can move a cursor or change
// what a terminal does.
std::string PrintableName(const char* name)
{
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool RefusesTheNetId(long result)
{
    return ConnectOutcomeOfAdsResult(result).failure == ConnectFailure::OtherNetId;
}

}  // namespace

std::optional<ProbedController> ProbeController(const platform::IPv4& address, const ProbeTimes& times)
{
    ads::AmsConnection connection(address);
    ads::AmsNetId local{};
    if (connection.LocalNetId(times.connect, local) != ads::kNoError)
        return std::nullopt;

    const ads::AmsAddr target{ads::NetIdOf(address), instrument::kControllerAdsPort};
    std::vector<std::uint8_t> statusRequest;
    ads::AppendU32(statusRequest, instrument::kFlagIndexGroup);
    ads::AppendU32(statusRequest, instrument::kConnectStatusRead.offset);
    ads::AppendU32(statusRequest, instrument::kConnectStatusRead.size);
    // All three at once, within the connection's bound of requests in flight:
    // one round trip.
    static_assert(ads::kMaxRequestsInFlight >= 3);
    const auto info = connection.Send(target, kProbePort, ads::kCmdReadDeviceInfo, {}, times.replies);
    const auto state = connection.Send(target, kProbePort, ads::kCmdReadState, {}, times.replies);
    const auto status = connection.Send(target, kProbePort, ads::kCmdRead, statusRequest, times.replies);

    std::vector<std::uint8_t> infoReply, stateReply, statusReply;
    const long infoRc = connection.Finish(info, infoReply);
    const long stateRc = connection.Finish(state, stateReply);
    const long statusRc = connection.Finish(status, statusReply);
    connection.Close();
    if (!FromTheDevice(infoRc) && !FromTheDevice(stateRc) && !FromTheDevice(statusRc))
        return std::nullopt;

    ProbedController found;
    found.address = address;
    for (long rc : {infoRc, stateRc, statusRc})
        if (RefusesTheNetId(rc) && found.netIdError == 0)
            found.netIdError = rc;
    if (infoRc == ads::kNoError) {
        char name[ads::kDeviceNameSize + 1] = {};
        ads::AdsVersion version;
        if (ads::DecodeDeviceInfoReply(infoReply, name, &version) == ads::kNoError) {
            found.deviceName = PrintableName(name);
            found.deviceVersion = version;
        }
    }
    if (stateRc == ads::kNoError) {
        std::uint16_t adsState = 0, deviceState = 0;
        if (ads::DecodeReadStateReply(stateReply, &adsState, &deviceState) == ads::kNoError)
            found.adsState = adsState;
    }
    if (statusRc == ads::kNoError) {
        std::array<std::uint8_t, instrument::kConnectStatusRead.size> bytes{};
        if (ads::DecodeReadReply(statusReply, instrument::kConnectStatusRead.size, bytes.data()) == ads::kNoError) {
            instrument::StatusBlock block;
            std::memcpy(&block, bytes.data(), sizeof block);
            found.status = block;
        }
    }
    return found;
}

}  // namespace solvane::link
