#pragma once
// Reachability check: one ping to the instrument.

#include <cstdint>
#include <string>

namespace solvane::link {

class CIcmpEcho {
public:
    // True when an echo reply to one request with an empty payload arrived
    // within timeoutMs; host is a dotted address or any resolvable name.
    bool Ping(const std::string& host, std::uint32_t timeoutMs);
};

}  // namespace solvane::link
