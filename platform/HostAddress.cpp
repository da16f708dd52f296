#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace solvane::platform {

namespace {

std::mutex g_lookupMutex;
std::function<std::optional<IPv4>(const std::string&)> g_lookup;

std::optional<IPv4> SystemLookup(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* info = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &info) != 0 || info == nullptr)
        return std::nullopt;
    const IPv4 address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(info->ai_addr));
    ::freeaddrinfo(info);
    return address;
}

}  // namespace

bool IsLoopback(const IPv4& address)
{
    return address[0] == 127;
}

sockaddr_in ToSockaddr(const IPv4& address, std::uint16_t port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    std::memcpy(&out.sin_addr.s_addr, address.octets.data(), 4);
    return out;
}

IPv4 FromSockaddr(const sockaddr_in& address)
{
    IPv4 out;
    std::memcpy(out.octets.data(), &address.sin_addr.s_addr, 4);
    return out;
}

std::optional<IPv4> LocalAddressOf(int socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local ||
        local.sin_family != AF_INET || local.sin_addr.s_addr == INADDR_ANY)
        return std::nullopt;
    return FromSockaddr(local);
}

std::optional<IPv4> FirstInterfaceAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<IPv4> found;
    for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const IPv4 candidate = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(it->ifa_addr));
        if (!IsLoopback(candidate))
            found = candidate;
    }
    ::freeifaddrs(list);
    return found;
}

std::optional<IPv4> ResolveIPv4(const std::string& host)
{
    {
        std::lock_guard lock(g_lookupMutex);
        if (g_lookup)
            return g_lookup(host);
    }
    return SystemLookup(host);
}

namespace test_hooks {
void SetNameLookup(std::function<std::optional<IPv4>(const std::string& host)> lookup)
{
    std::lock_guard lock(g_lookupMutex);
    g_lookup = std::move(lookup);
}
}  // namespace test_hooks

std::optional<IPv4> ParseIPv4(const std::string& text)
{
    IPv4 out{};
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        if (pos == start || value > 255)
            return std::nullopt;
        out[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size())
        return std::nullopt;
    return out;
}

std::string FormatIPv4(const IPv4& address)
{
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
           std::to_string(address[2]) + "." + std::to_string(address[3]);
}

}  // namespace solvane::platform
