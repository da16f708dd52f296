#pragma once
// Numbers as text for files, terminals and scripts: always with a decimal
// point, whatever locale the program runs under (a Qt application takes the
// user's, where printf would write "4,300"). Header-only, so that programs
// without the rest of platform/ can use it.

#include <charconv>
#include <string>
#include <type_traits>

namespace solvane::platform {

// The shortest text that reads back as the same value ("inf", "-inf" and
// "nan" for the values so named).
template <typename Number>
    requires std::is_floating_point_v<Number>
std::string NumberText(Number value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A firmware version as the instrument's texts give it: three decimals.
inline std::string VersionText(double version)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, version, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

}  // namespace solvane::platform
