#include "platform/IcmpEcho.h"

#include "platform/HostAddress.h"
#include "platform/windows/SystemLibrary.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>
#include <vector>

namespace solvane::platform {

namespace {

// The IP helper's echo functions, loaded at the first ping.
struct IcmpHelper {
    decltype(&::IcmpCreateFile) create = windows::SystemFunctionAs<decltype(&::IcmpCreateFile)>(L"iphlpapi.dll", "IcmpCreateFile");
    decltype(&::IcmpCloseHandle) close = windows::SystemFunctionAs<decltype(&::IcmpCloseHandle)>(L"iphlpapi.dll", "IcmpCloseHandle");
    decltype(&::IcmpSendEcho) send = windows::SystemFunctionAs<decltype(&::IcmpSendEcho)>(L"iphlpapi.dll", "IcmpSendEcho");
    bool Available() const { return create != nullptr && close != nullptr && send != nullptr; }
};

const IcmpHelper& Icmp()
{
    static const IcmpHelper helper;
    return helper;
}

}  // namespace

// Windows sends echo requests through its own ICMP helper, which any user may
// use: the kinds of socket of Linux all mean that helper here.
bool IcmpSocketAvailable(IcmpSocketKind)
{
    if (!Icmp().Available())
        return false;
    const HANDLE icmp = Icmp().create();
    if (icmp == INVALID_HANDLE_VALUE)
        return false;
    Icmp().close(icmp);
    return true;
}

bool IcmpEcho(const std::string& host, std::uint32_t timeoutMs, IcmpSocketKind)
{
    const std::optional<IPv4> address = ResolveIPv4(host);
    if (!address)
        return false;
    if (!Icmp().Available())
        return false;
    const HANDLE icmp = Icmp().create();
    if (icmp == INVALID_HANDLE_VALUE)
        return false;
    IPAddr destination;
    std::memcpy(&destination, address->octets.data(), 4);
    // Room for one reply, its (empty) data and an ICMP error besides.
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + 8 + 64);
    const DWORD replies = Icmp().send(icmp, destination, nullptr, 0, nullptr, reply.data(),
                                         static_cast<DWORD>(reply.size()), timeoutMs == 0 ? 1 : timeoutMs);
    bool answered = false;
    if (replies > 0) {
        const auto* first = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
        answered = first->Status == IP_SUCCESS && first->Address == destination;
    }
    Icmp().close(icmp);
    return answered;
}

}  // namespace solvane::platform
