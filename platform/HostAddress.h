#pragma once
// IPv4 addresses as the program passes them around, and the host's own
// address on a connection, from which its AMS NetId (address + .1.1) is
// formed.

#include "platform/SocketHandle.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace solvane::platform {

// Four octets, first octet first. A type of its own, so an address is never
// mistaken for other four bytes (a parameter's value bytes, say).
struct IPv4 {
    std::array<std::uint8_t, 4> octets{};

    constexpr std::uint8_t operator[](std::size_t i) const { return octets[i]; }
    constexpr std::uint8_t& operator[](std::size_t i) { return octets[i]; }
    bool operator==(const IPv4&) const = default;
};

bool IsLoopback(const IPv4& address);

// Parses dotted-decimal "a.b.c.d" strictly (four numbers 0-255).
std::optional<IPv4> ParseIPv4(const std::string& text);
std::string FormatIPv4(const IPv4& address);

sockaddr_in ToSockaddr(const IPv4& address, std::uint16_t port);
IPv4 FromSockaddr(const sockaddr_in& address);

// The host's own address on a connected IPv4 socket: the address of the
// interface its peer is reached through. Empty when the socket has none.
std::optional<IPv4> LocalAddressOf(SocketHandle socket);

// The first address of an interface that is up and not loopback, for when
// no connection names one yet.
std::optional<IPv4> FirstInterfaceAddress();

// The first IPv4 address of a name or dotted address.
std::optional<IPv4> ResolveIPv4(const std::string& host);

namespace test_hooks {
// Replaces the name lookup behind ResolveIPv4; empty restores the system's.
void SetNameLookup(std::function<std::optional<IPv4>(const std::string& host)> lookup);
}  // namespace test_hooks

}  // namespace solvane::platform
