#include "platform/UserFiles.h"

#include "platform/Interruptions.h"
#include "platform/UserFileReader.h"
#include "platform/posix/UserName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace solvane::platform {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next turn offers the
    // remaining 6.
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

// What is wrong with the folder open as fd for the user's files; empty
// when nothing is.
std::string Examine(int fd, const fs::path& folder)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return "the folder " + folder.string() + " cannot be examined (" + std::strerror(errno) + ")";
    if (!S_ISDIR(st.st_mode))
        return folder.string() + " is not a folder: move it away, and the program makes the folder itself";
    if (st.st_uid != ::getuid())
        return "the folder " + folder.string() + " belongs to another user (" + posix::UserName(st.st_uid) +
               "): the settings backups are kept only in a folder of your own. Have it removed (by its owner or "
               "an administrator), or set XDG_DATA_HOME to a folder of yours";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "the folder " + folder.string() + " may be used by other users (mode " + mode +
               "): the settings backups are kept only in a folder no one else may enter. Make it private with "
               "chmod 700 " + folder.string();
    }
    return {};
}

// The folder opened without following a link: its descriptor, -1 with why,
// or -2 when it is missing.
int OpenFolder(const fs::path& folder, std::string& why)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat st{};
    if (error == ENOENT)
        return -2;
    if (error == ELOOP || (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
        why = folder.string() + " is a symbolic link, not a folder of your own: remove the link, and the program "
                                "makes the folder itself";
    else if (error == ENOTDIR)
        why = folder.string() + " is not a folder: move it away, and the program makes the folder itself";
    else
        why = "the folder " + folder.string() + " cannot be opened (" + std::strerror(error) + ")";
    return -1;
}

}  // namespace

std::string PrivateFolderProblem(const fs::path& folder)
{
    std::string why;
    const int fd = OpenFolder(folder, why);
    if (fd == -2)
        return {};
    if (fd < 0)
        return why;
    why = Examine(fd, folder);
    ::close(fd);
    return why;
}

bool MakePrivateFolder(const fs::path& folder, std::string* error)
{
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    std::error_code ec;
    // The folders about to be made, innermost first: each new entry is made
    // durable in its parent, or a power cut could lose the folder and with
    // it a backup flushed into it.
    std::vector<fs::path> made;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)) && p != p.parent_path();
         p = p.parent_path())
        made.push_back(p);
    if (folder.has_parent_path())
        fs::create_directories(folder.parent_path(), ec);
    if (ec)
        return fail("the folder " + folder.parent_path().string() + " cannot be created (" + ec.message() + ")");
    // The folder itself is private from its first moment.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("the folder " + folder.string() + " cannot be created (" + std::strerror(errno) + ")");
    for (auto p = made.rbegin(); p != made.rend(); ++p) {
        if (!SyncDirectory(p->parent_path()))
            return fail("the folder " + p->parent_path().string() + " cannot be flushed to disk (" +
                        std::strerror(errno) + ")");
    }
    if (std::string why = PrivateFolderProblem(folder); !why.empty())
        return fail(std::move(why));
    return true;
}

namespace detail {

UserFileReader::UserFileReader(const fs::path& file)
{
    // Without blocking: a pipe in the file's place would otherwise hold the
    // open until a writer comes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem_ = errno == ELOOP ? std::string("it is a symbolic link")
                                  : "it cannot be opened (" + std::string(std::strerror(errno)) + ")";
        return;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        problem_ = "it cannot be examined (" + std::string(std::strerror(errno)) + ")";
    else if (!S_ISREG(st.st_mode))
        problem_ = "it is not a plain file";
    else if (st.st_uid != ::getuid())
        problem_ = "it belongs to another user (" + posix::UserName(st.st_uid) + ")";
    if (!problem_.empty()) {
        ::close(fd);
        return;
    }
    handle_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

UserFileReader::~UserFileReader()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

bool UserFileReader::ReadAt(std::uint64_t offset, std::size_t limit, std::string& text, std::string& why) const
{
    text.assign(limit, '\0');
    std::size_t done = 0;
    while (done < limit) {
        const ssize_t n = ::pread(static_cast<int>(handle_), text.data() + done, limit - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = "it cannot be read (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return true;
}

}  // namespace detail

fs::path UserDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative path counts as unset; with HOME unusable too, the result is /.local/share.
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
    // Lies in the target's own folder because rename cannot cross file systems. mkstemp replaces
    // the six X in place, so the string then holds the real name.
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return fail("cannot write");
    const ScratchFile scratch(temporary);
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // close may overwrite errno, so the cause of a failed write or fsync is kept.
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
    // A failure from here on returns false although the new text is already in place.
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
    // Without blocking, then examined: a pipe or a device in its place is
    // not written to.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          0600);
    if (fd < 0)
        return nullptr;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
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
