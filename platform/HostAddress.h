#pragma once
// The host's own IPv4 address, from which its AMS NetId (address + .1.1) is
// formed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace solvane::platform {

using IPv4 = std::array<std::uint8_t, 4>;

enum class HostAddressError { None, NameUnavailable, NameUnresolved };

struct HostAddressResult {
    HostAddressError error = HostAddressError::None;
    IPv4 address{};
};

// First IPv4 address of the host's own name. Debian maps the host name to
// 127.0.1.1, which a controller elsewhere cannot answer, so a loopback result
// is replaced by the first non-loopback interface address where one exists.
HostAddressResult HostIPv4();

bool IsLoopback(const IPv4& address);

// Parses dotted-decimal "a.b.c.d" strictly (four numbers 0-255).
std::optional<IPv4> ParseIPv4(const std::string& text);
std::string FormatIPv4(const IPv4& address);

}  // namespace solvane::platform
