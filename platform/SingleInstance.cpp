/*
 * Builds lock names from a fixed prefix and the address text, which must be spelled as FormatIPv4
 * does to match.
 */
#include "platform/SingleInstance.h"

namespace solvane::platform {

std::string InstrumentLockNameFor(const std::string& addressText)
{
    return std::string(kMachineWide) + "solvane-fwupdate-" + addressText;
}

std::string InstrumentLockName(const IPv4& address)
{
    return InstrumentLockNameFor(FormatIPv4(address));
}

}  // namespace solvane::platform
