#pragma once
// The system's own name lookup behind ResolveIPv4, one per platform.

#include "platform/HostAddress.h"

#include <optional>
#include <string>

namespace solvane::platform::detail {

std::optional<IPv4> SystemNameLookup(const std::string& host);

}  // namespace solvane::platform::detail
