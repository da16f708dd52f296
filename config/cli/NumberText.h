#pragma once

#include <string>

namespace solvane::config::cli {

// The shortest text that reads back as the same value, with a decimal point
// whatever the locale ("inf", "-inf" and "nan" for the values so named).
std::string NumberText(double value);
std::string NumberText(float value);

}  // namespace solvane::config::cli
