#pragma once

#include "config/cli/ConfigReport.h"

#include <ostream>

namespace solvane::config::cli {

// The report for scripts, one JSON object:
//   {"source", "strict", "loaded", "errors": [{"line", "column", "message"}],
//    "devices": [{"id", "name", "kind"}],
//    "device": {"id", "name", "kind", "geometry": {... "area"} or null,
//               "focusPositions": [{"ratio", "position"}]}}
// "device" only when asked for; a line or column of 0 (no place), a focus
// position of -1 (none) and sizes that are not finite are null.
void WriteJson(const ConfigReport& report, std::ostream& out);

}  // namespace solvane::config::cli
