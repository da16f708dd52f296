#pragma once

#include <cstdint>
#include <string>

namespace solvane::config {

// One thing wrong with a configuration document. line and column count from
// 1; both are 0 where the problem has no place in the document (an empty
// document, a parser that could not start).
struct DocumentError {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message;

    bool operator==(const DocumentError&) const = default;
};

}  // namespace solvane::config
