/*
 * Tells whether the instrument can be reached, by one ICMP echo or, where this program gets no
 * ICMP socket, by a TCP connect to the ADS port. Ping and Limitation make the same test first, so
 * the sentence shown matches the check made.
 */
#include "link/CIcmpEcho.h"

#include "ads/AdsDef.h"
#include "platform/Deadline.h"
#include "platform/HostAddress.h"
#include "platform/IcmpEcho.h"
#include "platform/Socket.h"

namespace solvane::link {

namespace {

bool PingsAllowed()
{
    return platform::IcmpSocketAvailable(platform::IcmpSocketKind::Automatic);
}

// A host that takes or refuses a connect is there; one that stays silent
// for the time-out is not reached.
bool PortAnswers(const std::string& host, std::uint32_t timeoutMs)
{
    const std::optional<platform::IPv4> address = platform::ResolveIPv4(host);
    if (!address)
        return false;
    const platform::SocketHandle socket = platform::OpenTcpSocket(true);
    if (socket == platform::kNoSocket)
        return false;
    // The time-out starts here, after the name has been resolved.
    const platform::ConnectResult result = platform::ConnectBefore(
        socket, *address, ads::kAmsTcpPort, platform::DeadlineAfter(std::chrono::milliseconds(timeoutMs)));
    // Closed before the result is looked at, so that each outcome releases the socket; the connect
    // alone is the check, and nothing is sent.
    platform::CloseSocket(socket);
    return result == platform::ConnectResult::Connected || result == platform::ConnectResult::Refused;
}

}  // namespace

bool CIcmpEcho::Ping(const std::string& host, std::uint32_t timeoutMs)
{
    if (!PingsAllowed())
        return PortAnswers(host, timeoutMs);
    return platform::IcmpEcho(host, timeoutMs);
}

std::string CIcmpEcho::Limitation()
{
    if (PingsAllowed())
        return {};
    return "This system does not let this program send pings; whether the Solvane is reachable is tried on its port " +
           std::to_string(ads::kAmsTcpPort) + " instead.";
}

}  // namespace solvane::link
