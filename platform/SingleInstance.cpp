#include "platform/SingleInstance.h"

namespace solvane::platform {

std::string InstrumentLockName(const IPv4& address)
{
    return std::string(kMachineWide) + "solvane-fwupdate-" + FormatIPv4(address);
}

}  // namespace solvane::platform
