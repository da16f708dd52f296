#include "platform/SingleInstance.h"

#include "platform/posix/UserName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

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

std::optional<std::string> MachineWideName(const std::string& name)
{
    const std::string_view prefix = kMachineWide;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return name.substr(prefix.size());
}

// A name of the abstract socket namespace: a socket address whose path
// starts with a zero byte. No file, so no mode or owner that one user could
// set against another; gone with the last descriptor of the socket.
bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

std::string SingleInstanceLock::PathFor(const std::string& name)
{
    if (const auto machine = MachineWideName(name))
        return "@" + *machine;
    if (const char* runtime = RuntimeDirectory())
        return std::string(runtime) + "/" + name + ".lock";
    return FallbackDirectory() + "/" + name + ".lock";
}

SingleInstanceLock::SingleInstanceLock(const std::string& name)
{
    if (const auto machine = MachineWideName(name)) {
        TakeMachineWide(*machine);
        return;
    }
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

void SingleInstanceLock::TakeMachineWide(const std::string& name)
{
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AbstractAddress(name, address, length)) {
        reason_ = "the lock's name @" + name + " is too long";
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason_ = "the lock @" + name + " cannot be made (" + std::strerror(errno) + ")";
        return;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        // Listening, so that a program refused it can ask who holds it.
        if (::listen(fd, SOMAXCONN) != 0) {
            reason_ = "the lock @" + name + " cannot be made (" + std::strerror(errno) + ")";
            ::close(fd);
            return;
        }
        handle_ = fd;
        state_ = State::Held;
        return;
    }
    const int error = errno;
    ::close(fd);
    if (error != EADDRINUSE) {
        reason_ = "the lock @" + name + " cannot be made (" + std::strerror(error) + ")";
        return;
    }
    state_ = State::HeldElsewhere;
    // The holder's user, as the kernel recorded it when the holder began to
    // listen; nothing is sent, and the holder need not answer.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer) {
        holder_ = peer.uid == ::getuid() ? Holder::ThisUser : Holder::OtherUser;
        if (holder_ == Holder::OtherUser)
            holderName_ = posix::UserName(peer.uid);
    }
    ::close(probe);
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

}  // namespace solvane::platform
