#include "platform/IcmpEcho.h"

#include "platform/HostAddress.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <vector>

namespace solvane::platform {

// Windows sends echo requests through its own ICMP helper, which any user may
// use: the kinds of socket of Linux all mean that helper here.
bool IcmpSocketAvailable(IcmpSocketKind)
{
    const HANDLE icmp = ::IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE)
        return false;
    ::IcmpCloseHandle(icmp);
    return true;
}

bool IcmpEcho(const std::string& host, std::uint32_t timeoutMs, IcmpSocketKind)
{
    const std::optional<IPv4> address = ResolveIPv4(host);
    if (!address)
        return false;
    const HANDLE icmp = ::IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE)
        return false;
    IPAddr destination;
    std::memcpy(&destination, address->octets.data(), 4);
    // Room for one reply, its (empty) data and an ICMP error besides.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + 8 + 64);
    const DWORD replies = ::IcmpSendEcho(icmp, destination, nullptr, 0, nullptr, reply.data(),
                                         static_cast<DWORD>(reply.size()), timeoutMs == 0 ? 1 : timeoutMs);
    bool answered = false;
    if (replies > 0) {
        const auto* first = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
        answered = first->Status == IP_SUCCESS && first->Address == destination;
    }
    ::IcmpCloseHandle(icmp);
    return answered;
}

}  // namespace solvane::platform
