/*
 * Converts IPv4 addresses between octets, dotted text and socket structures, and resolves host
 * names. ResolveIPv4 prefers a lookup installed through SetNameLookup and otherwise asks the
 * system; one mutex guards that choice.
 */
#include "platform/HostAddress.h"

#include "platform/NameLookup.h"

#include <cstring>
#include <mutex>

namespace solvane::platform {

namespace {

std::mutex g_lookupMutex;
std::function<std::optional<IPv4>(const std::string&)> g_lookup;

}  // namespace

bool IsLoopback(const IPv4& address)
{
    // The whole 127.x.x.x block counts, not just 127.0.0.1.
    return address[0] == 127;
}

sockaddr_in ToSockaddr(const IPv4& address, std::uint16_t port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // The octets already stand in network order, so they are copied unswapped, unlike the port.
    std::memcpy(&out.sin_addr.s_addr, address.octets.data(), 4);
    return out;
}

IPv4 FromSockaddr(const sockaddr_in& address)
{
    IPv4 out;
    std::memcpy(out.octets.data(), &address.sin_addr.s_addr, 4);
    return out;
}

std::optional<IPv4> ResolveIPv4(const std::string& host)
{
    {
        std::lock_guard lock(g_lookupMutex);
        // The replacement runs under the mutex, so it must not call ResolveIPv4 or SetNameLookup
        // itself; the system lookup runs after the lock is released.
        if (g_lookup)
            return g_lookup(host);
    }
    return detail::SystemNameLookup(host);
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
        // At most three digits are taken, so value stays within 999; in "1234.0.0.1" the 4 then
        // stands where a dot must be, and parsing fails.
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
