#pragma once
// Pieces of JSON text.

#include <string>
#include <string_view>

namespace solvane::config::cli {

// A JSON string literal. Bytes that are not valid UTF-8 (a file name can hold
// any) become U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);

// The shortest text that reads back as the same value; null for infinities
// and NaN, which JSON cannot express.
std::string JsonNumber(double value);
std::string JsonNumber(float value);

}  // namespace solvane::config::cli
