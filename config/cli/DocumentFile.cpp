#include "config/cli/DocumentFile.h"

#include "config/MarkupBounds.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace solvane::config::cli {

namespace {

// As much as the loader takes (MarkupBounds): the built-in document has 73
// KB.
constexpr std::size_t kLargestDocument = config::MarkupBounds{}.largestDocument;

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
            error = "'" + path + "' is larger than " + std::to_string(kLargestDocument / 1024 / 1024) +
                    " MiB, too large for a configuration document";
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
