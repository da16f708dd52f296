#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace solvane::platform {

namespace {

const char* RuntimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' ? runtime : nullptr;
}

// Without a runtime directory the lock lives in a shared temporary folder,
// where anyone may have planted a name first: the folder is the user's own
// or not used.
std::string FallbackDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/solvane-fwupdate-" + std::to_string(getuid());
}

// Empty when the folder is one only this user can change; else why not.
std::string CheckPrivate(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "the folder " + folder + " cannot be created (" + std::strerror(errno) + ")";
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0)
        return "the folder " + folder + " cannot be examined (" + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode))
        return folder + " is a symbolic link, not a folder of this user's";
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (st.st_uid != getuid())
        return "the folder " + folder + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the folder " + folder + " may be written by other users";
    return {};
}

}  // namespace

std::string SingleInstanceLock::PathFor(const std::string& name)
{
    if (const char* runtime = RuntimeDirectory())
        return std::string(runtime) + "/" + name + ".lock";
    return FallbackDirectory() + "/" + name + ".lock";
}

SingleInstanceLock::SingleInstanceLock(const std::string& name)
{
    if (RuntimeDirectory() == nullptr) {
        reason_ = CheckPrivate(FallbackDirectory());
        if (!reason_.empty())
            return;
    }
    const std::string path = PathFor(name);
    // Never through a link someone put in the lock's place.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        reason_ = "the lock file " + path + " cannot be opened (" +
                  (errno == ELOOP ? std::string("it is a symbolic link") : std::string(std::strerror(errno))) + ")";
        return;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason_ = "the lock file " + path + " is not a plain file";
        ::close(fd);
        return;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            state_ = State::HeldElsewhere;
        } else {
            reason_ = "the lock file " + path + " cannot be locked (" + std::strerror(errno) + ")";
        }
        ::close(fd);
        return;
    }
    handle_ = fd;
    state_ = State::Held;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

}  // namespace solvane::platform
