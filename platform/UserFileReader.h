#pragma once
// The system's part of reading a user's file (platform/UserFiles.h): the
// file opened as ReadUserFile describes it, and read from an offset. The
// rules above it (whole or its end, the bound) are written once, in
// platform/UserFiles.cpp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace solvane::platform::detail {

class UserFileReader {
public:
    // Opens file: a plain file of this user's, never through a link, never
    // waiting on a pipe or a device; Problem() says why not.
    explicit UserFileReader(const std::filesystem::path& file);
    ~UserFileReader();
    UserFileReader(const UserFileReader&) = delete;
    UserFileReader& operator=(const UserFileReader&) = delete;

    const std::string& Problem() const { return problem_; }
    std::uint64_t Size() const { return size_; }
    // Up to limit bytes from offset on, into text; false with why.
    bool ReadAt(std::uint64_t offset, std::size_t limit, std::string& text, std::string& why) const;

private:
    std::intptr_t handle_ = -1;
    std::uint64_t size_ = 0;
    std::string problem_;
};

}  // namespace solvane::platform::detail
