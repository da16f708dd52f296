#pragma once

#include "config/cli/ConfigReport.h"

#include <ostream>

namespace solvane::config::cli {

// The report for people: the document's errors as FILE:LINE:COLUMN: MESSAGE
// on errors, the device list or the one device's details on out.
void WriteText(const ConfigReport& report, std::ostream& out, std::ostream& errors);

}  // namespace solvane::config::cli
