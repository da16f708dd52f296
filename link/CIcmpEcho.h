#pragma once
// Reachability check: one ping to the instrument.

#include <cstdint>
#include <string>

namespace solvane::link {

class CIcmpEcho {
public:
    // True when an echo reply to one request with an empty payload arrived
    // within timeoutMs; host is a dotted address or any resolvable name.
    // Where this process may not send pings at all, true when a connect to
    // the controller's ADS port is answered (taken or refused) in that time:
    // a ping that cannot be sent says nothing of the instrument.
    bool Ping(const std::string& host, std::uint32_t timeoutMs);

    // Why pings are not what the check sends, in a sentence to say once;
    // empty where they are.
    static std::string Limitation();
};

}  // namespace solvane::link
