#pragma once
// Addresses, result codes and states of the ADS protocol as the instrument
// software uses them. All records are packed and little-endian on the wire.

#include "platform/HostAddress.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the wire records are laid out for a little-endian host");

namespace solvane::ads {

#pragma pack(push, 1)
struct AmsNetId {
    std::uint8_t b[6];
};
struct AmsAddr {
    AmsNetId netId;
    std::uint16_t port;
};
#pragma pack(pop)
static_assert(sizeof(AmsNetId) == 6);
static_assert(sizeof(AmsAddr) == 8);

inline bool operator==(const AmsNetId& a, const AmsNetId& b)
{
    for (int i = 0; i < 6; ++i)
        if (a.b[i] != b.b[i])
            return false;
    return true;
}

// The NetId of a host or controller at an IPv4 address: the address
// followed by 1.1, as router-less ADS peers name each other.
constexpr AmsNetId NetIdOf(const platform::IPv4& address)
{
    return AmsNetId{{address[0], address[1], address[2], address[3], 1, 1}};
}
// The IPv4 address a NetId formed that way stands for.
constexpr platform::IPv4 AddressOf(const AmsNetId& netId)
{
    return platform::IPv4{{netId.b[0], netId.b[1], netId.b[2], netId.b[3]}};
}

inline constexpr std::uint16_t kAmsTcpPort = 48898;
inline constexpr long kDefaultTimeoutMs = 5000;
inline constexpr long kFirstClientPort = 32768;
// Requests on the wire to one controller at most: small controllers have few
// buffers for them.
inline constexpr int kMaxRequestsInFlight = 4;

// ADS command ids.
enum AdsCommand : std::uint16_t {
    kCmdInvalid = 0,
    kCmdReadDeviceInfo = 1,
    kCmdRead = 2,
    kCmdWrite = 3,
    kCmdReadState = 4,
    kCmdWriteControl = 5,
    kCmdAddNotification = 6,
    kCmdDeleteNotification = 7,
    kCmdNotification = 8,
    kCmdReadWrite = 9,
};

// AMS state flags.
inline constexpr std::uint16_t kFlagResponse = 0x0001;
inline constexpr std::uint16_t kFlagAdsCommand = 0x0004;
inline constexpr std::uint16_t kFlagsRequest = kFlagAdsCommand;
inline constexpr std::uint16_t kFlagsResponse = kFlagAdsCommand | kFlagResponse;

// ADS states.
inline constexpr std::uint16_t kAdsStateRun = 5;
inline constexpr std::uint16_t kAdsStateStop = 6;

// A device's version as ReadDeviceInfo gives it.
struct AdsVersion {
    std::uint8_t version = 0;
    std::uint8_t revision = 0;
    std::uint16_t build = 0;
};
// The length of a device's name in ReadDeviceInfo's reply (NUL padded).
inline constexpr std::size_t kDeviceNameSize = 16;

// Result codes (AMS header errors, ADS results and client-side codes).
enum AdsError : long {
    kNoError = 0,
    kErrInternal = 0x1,
    kErrTargetPortNotFound = 0x6,
    kErrTargetMachineNotFound = 0x7,
    kErrInvalidAmsLength = 0xE,
    kErrTcpSend = 0x1A,
    kErrDeviceError = 0x700,
    kErrServiceNotSupported = 0x701,
    kErrInvalidGroup = 0x702,
    kErrInvalidOffset = 0x703,
    kErrInvalidAccess = 0x704,
    kErrInvalidSize = 0x705,
    kErrInvalidData = 0x706,
    kErrNotReady = 0x707,
    kErrBusy = 0x708,
    kErrClientInvalidParam = 0x741,
    kErrClientSyncTimeout = 0x745,
    kErrClientTimeoutInvalid = 0x747,
    kErrClientPortNotOpen = 0x748,
    kErrClientNoAmsAddr = 0x749,
    kErrClientSyncResInvalid = 0x754,
    // A connect to the controller's port, as TwinCAT reports the socket's
    // own errors: nothing listens there; no way to the host.
    kErrConnectionRefused = 0x274D,
    kErrHostUnreachable = 0x2751,
};

}  // namespace solvane::ads
