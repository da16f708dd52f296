#pragma once
// Comparing secrets (access codes) so that the time taken says nothing about
// how much of a wrong one was right.

#include <string_view>

namespace solvane::platform {

// Equal length and equal characters, case-sensitive. Every character is
// looked at whatever the first difference; only the length is told by the
// time.
bool EqualInConstantTime(std::string_view presented, std::string_view expected);

}  // namespace solvane::platform
