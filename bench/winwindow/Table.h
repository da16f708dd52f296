#pragma once
// The window's figures as one table: every figure as the median over the
// runs with its spread (min-max), and the goals it is held to.

#include <nlohmann/json.hpp>

#include <string>

namespace solvane::bench {

// The table of winwindow.json's figures.
std::string Table(const nlohmann::ordered_json& results);

}  // namespace solvane::bench
