/*
 * Finds IPv4 addresses through Windows: that of a host name, that of a socket's own end, and that
 * of the first usable network interface. Each function answers with nullopt when the system call
 * fails or gives no suitable address, and FromSockaddr turns the system's form into IPv4.
 */
#include "platform/HostAddress.h"
#include "platform/NameLookup.h"
#include "platform/Socket.h"
#include "platform/windows/SystemLibrary.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace solvane::platform {

namespace detail {

std::optional<IPv4> SystemNameLookup(const std::string& host)
{
    StartSockets();
    addrinfo hints{};
    // Restricting the lookup to AF_INET is what permits the cast to sockaddr_in below. Only the
    // first result is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* info = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &info) != 0 || info == nullptr)
        return std::nullopt;
    // Converted before freeaddrinfo, which releases the memory that info points to.
    const IPv4 address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(info->ai_addr));
    ::freeaddrinfo(info);
    return address;
}

}  // namespace detail

std::optional<IPv4> LocalAddressOf(SocketHandle socket)
{
    sockaddr_in local{};
    int length = sizeof local;
    // INADDR_ANY means that no particular local address has been chosen, so it counts as no
    // answer.
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local ||
        local.sin_family != AF_INET || local.sin_addr.s_addr == INADDR_ANY)
        return std::nullopt;
    return FromSockaddr(local);
}

std::optional<IPv4> FirstInterfaceAddress()
{
    static const auto getAdaptersAddresses =
        windows::SystemFunctionAs<decltype(&::GetAdaptersAddresses)>(L"iphlpapi.dll", "GetAdaptersAddresses");
    if (getAdaptersAddresses == nullptr)
        return std::nullopt;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow the call stores the size it needs in size, and the next turn allocates that
    // much. The list can grow between calls, hence up to three tries; rc starts as overflow to
    // enter the loop.
    for (int tries = 0; tries < 3 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        rc = getAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR)
        return std::nullopt;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        // The addresses are linked inside buffer, which must outlive both loops.
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET)
                continue;
            const IPv4 candidate = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr));
            if (!IsLoopback(candidate))
                return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace solvane::platform
