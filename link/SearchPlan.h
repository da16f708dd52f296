#pragma once
// Which addresses a search for controllers asks: every host address of the
// networks of the PC's own interfaces (loopback left out), each bounded to
// the 1024 addresses around the PC's own, or of the networks a person named,
// which may be larger (up to a /16).

#include "platform/Network.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvane::link {

// The most addresses searched in one interface's network; a larger one is
// searched in the block of this size around the interface's own address.
inline constexpr std::uint64_t kMaxInterfaceAddresses = 1024;
// The most addresses of a network named for a search (a /16).
inline constexpr std::uint64_t kMaxNamedAddresses = 65536;

struct SearchedNetwork {
    platform::IPv4Network network;  // as searched
    std::string interfaceName;      // empty: named by the person
    // The interface's own network, when it was larger than the bound.
    std::optional<platform::IPv4Network> narrowedFrom;
    std::uint64_t addresses = 0;  // host addresses asked in it
};

struct SearchPlan {
    std::vector<SearchedNetwork> networks;
    // Every address to ask, each once, in the order of the networks.
    std::vector<platform::IPv4> addresses;
    // Not empty: the search is refused, for this reason; nothing is asked.
    std::string error;
};

SearchPlan PlanInterfaceSearch(const std::vector<platform::InterfaceAddress>& interfaces);
SearchPlan PlanNamedSearch(const std::vector<platform::IPv4Network>& networks);
// Why a network named for a search is too large to search, without a full
// stop (the command line's refusal and the plan's reason say it alike);
// empty when it is not.
std::string NamedNetworkTooLarge(const platform::IPv4Network& network);

}  // namespace solvane::link
