#pragma once
// How a command ends: its exit status, and the name a JSON result gives it.

#include "update/ExitStatus.h"

namespace solvane::cli {

// Exit statuses, as --help documents them (update/ExitStatus.h: the window
// ends with the same).
using enum update::ExitStatus;

// The "outcome" of a JSON result with this exit status.
const char* OutcomeName(int status);

}  // namespace solvane::cli
