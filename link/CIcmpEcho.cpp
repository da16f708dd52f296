/*
 * Hands the ping to the platform layer and returns its result unchanged.
 */
#include "link/CIcmpEcho.h"

#include "platform/IcmpEcho.h"

namespace solvane::link {

bool CIcmpEcho::Ping(const std::string& host, std::uint32_t timeoutMs)
{
    return platform::IcmpEcho(host, timeoutMs);
}

}  // namespace solvane::link
