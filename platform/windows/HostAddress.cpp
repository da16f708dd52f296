#include "platform/HostAddress.h"
#include "platform/NameLookup.h"
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>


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

}  // namespace solvane::platform
