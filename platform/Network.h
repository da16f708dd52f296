#pragma once
// IPv4 networks as A.B.C.D/N, and the networks of the host's own interfaces:
// where a search for instruments looks.

#include "platform/HostAddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvane::platform {

struct IPv4Network {
    IPv4 base;             // the network's first address (host bits zero)
    int prefixLength = 0;  // 0 to 32

    bool operator==(const IPv4Network&) const = default;

    // Every address of the network, its network and broadcast addresses
    // included.
    std::uint64_t Size() const { return std::uint64_t{1} << (32 - prefixLength); }
    bool Contains(const IPv4& address) const;
    // The addresses a host may have in it: all but the first and the last,
    // except in a /31 or /32, which have no others.
    std::uint64_t HostCount() const { return prefixLength >= 31 ? Size() : Size() - 2; }
    // The i-th of those, from the lowest.
    IPv4 Host(std::uint64_t i) const;
};

// The network of that length around an address (its host bits cleared).
IPv4Network NetworkOf(const IPv4& address, int prefixLength);

// "A.B.C.D/N" (N from 0 to 32), strictly; the address may be any of the
// network's, as interfaces are written ("192.168.1.20/24").
std::optional<IPv4Network> ParseNetwork(const std::string& text);
std::string FormatNetwork(const IPv4Network& network);

std::uint32_t ToU32(const IPv4& address);
IPv4 FromU32(std::uint32_t value);

// An IPv4 address of one of the host's interfaces that is up.
struct InterfaceAddress {
    std::string name;  // as the system names the interface
    IPv4 address;
    int prefixLength = 32;
    bool loopback = false;
};
std::vector<InterfaceAddress> InterfaceAddresses();

}  // namespace solvane::platform
