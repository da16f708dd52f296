#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace solvane::config::cli {

// The whole of a document file, or false with a reason in error: it cannot
// be opened or read, or it is larger than any configuration document (so
// that /dev/zero or a large file by mistake does not fill the memory).
bool ReadDocumentFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace solvane::config::cli
