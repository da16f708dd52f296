/*
 * Formats numbers with std::to_chars, one template serving both overloads so that each keeps its
 * own precision.
 */
#include "config/cli/NumberText.h"

#include <charconv>

namespace solvane::config::cli {

namespace {

template <typename Number>
std::string Shortest(Number value)
{
    // Ample for the shortest form: -2.2250738585072014e-308 takes 24 characters.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::string NumberText(double value)
{
    return Shortest(value);
}

std::string NumberText(float value)
{
    return Shortest(value);
}

}  // namespace solvane::config::cli
