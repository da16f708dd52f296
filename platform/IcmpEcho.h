#pragma once
// One ICMP echo request with an empty payload, and whether its reply came.

#include <cstdint>
#include <string>

namespace solvane::platform {

enum class IcmpSocketKind {
    Automatic,  // unprivileged datagram socket where allowed, raw socket otherwise
    Datagram,
    Raw,
};

// Resolves host (any name or dotted address), sends one echo request and
// waits at most timeoutMs for the matching reply (same identifier and
// sequence number, from the address asked). Every failure gives false;
// nothing stays open. On Linux one that cannot be sent (this user may open
// no ICMP socket) gives false after the time-out, as one without a reply
// does; Windows asks no privilege for an echo, and a handle it cannot make
// gives false at once (the update's tries keep their own pace). A name that
// does not resolve gives false at once.
bool IcmpEcho(const std::string& host, std::uint32_t timeoutMs,
              IcmpSocketKind kind = IcmpSocketKind::Automatic);

// Whether this process may open a socket of that kind at all.
bool IcmpSocketAvailable(IcmpSocketKind kind);

}  // namespace solvane::platform
