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

// The folder opened, when it is one only this user can change; else -1 and
// why not. Examined through the handle that is then used, so nothing put in
// its place between the look and the use is taken.
int OpenPrivateFolder(const std::string& folder, std::string& why)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "the folder " + folder + " cannot be created (" + std::strerror(errno) + ")";
        return -1;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st{};
        if (error == ELOOP || (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            why = folder + " is a symbolic link, not a folder of this user's";
        else if (error == ENOTDIR)
            why = folder + " is not a folder";
        else
            why = "the folder " + folder + " cannot be opened (" + std::strerror(error) + ")";
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        why = "the folder " + folder + " cannot be examined (" + std::strerror(errno) + ")";
    else if (!S_ISDIR(st.st_mode))
        why = folder + " is not a folder";
    else if (st.st_uid != getuid())
        why = "the folder " + folder + " belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = "the folder " + folder + " may be written by other users";
    if (!why.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    int folder = AT_FDCWD;
    if (RuntimeDirectory() == nullptr) {
        folder = OpenPrivateFolder(FallbackDirectory(), reason_);
        if (folder < 0)
            return;
    }
    const std::string path = PathFor(name);
    // Never through a link someone put in the lock's place; in the fallback,
    // inside the very folder examined.
    const int fd = folder == AT_FDCWD
                       ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                       : ::openat(folder, (name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int openError = errno;
    if (folder != AT_FDCWD)
        ::close(folder);
    if (fd < 0) {
        reason_ = "the lock file " + path + " cannot be opened (" +
                  (openError == ELOOP ? std::string("it is a symbolic link") : std::string(std::strerror(openError))) +
                  ")";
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
