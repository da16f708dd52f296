#pragma once
// SHA-256 of a text, as 64 lower-case hexadecimal digits: the checksum line
// of a settings backup. The system's own hashing does the work (libgcrypt on
// Linux, CNG on Windows).

#include <string>
#include <string_view>

namespace solvane::platform {

std::string Sha256Hex(std::string_view text);

}  // namespace solvane::platform
