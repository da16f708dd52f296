#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

namespace solvane::config {

// Xerces text as UTF-8 bytes, the way the model keeps every text; empty for
// nullptr.
std::string ToUtf8(const XMLCh* text);

}  // namespace solvane::config
