#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace solvane::platform {

namespace {

IPv4 FromInAddr(const in_addr& a)
{
    IPv4 out{};
    std::memcpy(out.data(), &a.s_addr, 4);
    return out;
}

std::optional<IPv4> FirstNonLoopbackInterface()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<IPv4> found;
    for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        IPv4 candidate = FromInAddr(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr);
        if (!IsLoopback(candidate))
            found = candidate;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

bool IsLoopback(const IPv4& address)
{
    return address[0] == 127;
}

HostAddressResult HostIPv4()
{
    HostAddressResult result;
    char name[80] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        result.error = HostAddressError::NameUnavailable;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* info = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &info) != 0 || info == nullptr) {
        result.error = HostAddressError::NameUnresolved;
        return result;
    }
    result.address = FromInAddr(reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr);
    freeaddrinfo(info);
    if (IsLoopback(result.address)) {
        if (auto other = FirstNonLoopbackInterface())
            result.address = *other;
    }
    return result;
}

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
