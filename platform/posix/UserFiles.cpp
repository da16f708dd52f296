#include "platform/UserFiles.h"

#include "platform/Interruptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace solvane::platform {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SyncDirectory(const fs::path& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

fs::path UserDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr && home[0] == '/' ? home : "/") / ".local" / "share";
}

bool ReplaceFileDurably(const fs::path& file, std::string_view text, std::string* error, const WrittenCheck& check)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + " " + file.string() + " (" + std::strerror(errno) + ")";
        return false;
    };
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail("cannot write");
    const ScratchFile scratch(temporary);
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        errno = written ? errno : savedErrno;
        ::unlink(temporary.c_str());
        return fail("cannot write");
    }
    if (check) {
        if (std::string why = check(temporary); !why.empty()) {
            ::unlink(temporary.c_str());
            if (error)
                *error = std::move(why);
            return false;
        }
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail("cannot write");
    }
    if (!SyncDirectory(file.parent_path()))
        return fail("cannot flush the folder of");
    return true;
}

bool FlushFolder(const fs::path& folder)
{
    return SyncDirectory(folder);
}

std::FILE* OpenForAppending(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* out = ::fdopen(fd, "a");
    if (out == nullptr)
        ::close(fd);
    return out;
}

bool RemoveFile(const fs::path& file, std::string* error)
{
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = "cannot remove " + file.string() + " (" + std::strerror(errno) + ")";
    return false;
}

}  // namespace solvane::platform
