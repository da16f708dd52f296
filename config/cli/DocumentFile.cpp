#include "config/cli/DocumentFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace solvane::config::cli {

namespace {

// The built-in document has 73 KB; a thousand times that is no document.
constexpr std::size_t kLargestDocument = 64 * 1024 * 1024;

}  // namespace

bool ReadDocumentFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    char chunk[65536];
    while (in) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > kLargestDocument) {
            error = "'" + path + "' is larger than 64 MiB, too large for a configuration document";
            return false;
        }
    }
    // A directory opens but cannot be read.
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace solvane::config::cli
