#include "platform/Socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace solvane::platform {

namespace {

bool SetTimeout(SocketHandle socket, int option, std::chrono::microseconds timeout)
{
    timeval tv{};
    // Whole seconds and the rest: 2500000 microseconds become 2 s and 500000 us. Zero means no
    // time limit to the kernel.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
    return ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

void StartSockets() {}

SocketHandle OpenTcpSocket(bool nonBlocking)
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
}

void CloseSocket(SocketHandle socket)
{
    if (socket >= 0)
        ::close(socket);
}

bool ShutdownSocket(SocketHandle socket, ShutdownHow how)
{
    return ::shutdown(socket, how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR) == 0;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    // Changes this one flag and keeps the others that were read.
    return ::fcntl(socket, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool SetNoDelay(SocketHandle socket)
{
    const int one = 1;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool SetReceiveTimeout(SocketHandle socket, std::chrono::microseconds timeout)
{
    return SetTimeout(socket, SO_RCVTIMEO, timeout);
}

bool SetSendTimeout(SocketHandle socket, std::chrono::microseconds timeout)
{
    return SetTimeout(socket, SO_SNDTIMEO, timeout);
}

bool SetSendBufferSize(SocketHandle socket, int bytes)
{
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

SocketError LastSocketError()
{
    switch (errno) {
    case 0:
        return SocketError::None;
    // Where both names have one value, a second case label would not compile, hence the condition
    // below.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return SocketError::WouldBlock;
    case EINTR:
        return SocketError::Interrupted;
    default:
        return SocketError::Other;
    }
}

std::string LastSocketErrorText()
{
    return std::strerror(errno);
}

ConnectResult ConnectBefore(SocketHandle socket, const IPv4& address, std::uint16_t port, SteadyTime deadline,
                            const WaitSlices* slices)
{
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0))
        return ConnectResult::Failed;
    const sockaddr_in addr = ToSockaddr(address, port);
    int rc = ::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ConnectResult result = rc == 0                  ? ConnectResult::Connected
                           : errno == ECONNREFUSED ? ConnectResult::Refused
                                                   : ConnectResult::Failed;
    if (rc != 0 && errno == EINPROGRESS) {
        // Bounded by the caller's deadline, not by the kernel's minutes. A
        // signal cuts the wait short, not the connect; so does the end of a
        // wait held to poll's range.
        pollfd p{socket, POLLOUT, 0};
        do {
            const int waitMs = slices != nullptr && slices->next ? slices->next(deadline) : PollMilliseconds(deadline);
            const auto start = std::chrono::steady_clock::now();
            rc = ::poll(&p, 1, waitMs);
            if (slices != nullptr && slices->after) {
                const int savedErrno = errno;
                slices->after(start, waitMs, rc == 0);
                errno = savedErrno;
            }
        } while ((rc < 0 && errno == EINTR) || (rc == 0 && PollMilliseconds(deadline) > 0));
        if (rc == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len);
            result = err == 0              ? ConnectResult::Connected
                     : err == ECONNREFUSED ? ConnectResult::Refused
                                           : ConnectResult::Failed;
        } else {
            result = rc == 0 ? ConnectResult::TimedOut : ConnectResult::Failed;
        }
    }
    return result;
}

bool Connect(SocketHandle socket, const IPv4& address, std::uint16_t port)
{
    const sockaddr_in addr = ToSockaddr(address, port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

long Send(SocketHandle socket, std::span<const std::uint8_t> bytes, bool dontWait)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // signal. Fewer bytes than given may be taken, so the caller must look at the count.
    return static_cast<long>(
        ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0)));
}

long Receive(SocketHandle socket, std::span<std::uint8_t> bytes, bool dontWait)
{
    // Zero for a non-empty buffer means the peer has finished sending; failure, including nothing
    // to read yet, is -1.
    return static_cast<long>(::recv(socket, bytes.data(), bytes.size(), dontWait ? MSG_DONTWAIT : 0));
}

SocketHandle Listen(const IPv4& address, std::uint16_t port, int backlog, std::string* error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return kNoSocket;
    }
    // Lets a restarted program bind the port again while old connections linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = ToSockaddr(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        if (error)
            *error = FormatIPv4(address) + ": " + std::strerror(errno);
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

SocketHandle Accept(SocketHandle listener, IPv4* peer)
{
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are given again.
    const int fd =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 && peer != nullptr)
        *peer = FromSockaddr(from);
    return fd;
}

int Poll(std::span<PollEntry> entries, int timeoutMs)
{
    std::vector<pollfd> fds(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        short events = 0;
        if ((entries[i].events & kPollReadable) != 0)
            events |= POLLIN;
        if ((entries[i].events & kPollWritable) != 0)
            events |= POLLOUT;
        if ((entries[i].events & kPollHangUp) != 0)
            events |= POLLRDHUP;
        fds[i] = pollfd{entries[i].socket, events, 0};
    }
    const int rc = ::poll(fds.data(), fds.size(), timeoutMs);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // After a time-out or failure every entry's revents is cleared, so no result of an earlier
        // call remains.
        const short r = rc > 0 ? fds[i].revents : 0;
        short out = 0;
        if ((r & POLLIN) != 0)
            out |= kPollReadable;
        if ((r & POLLOUT) != 0)
            out |= kPollWritable;
        // POLLHUP, POLLERR and POLLNVAL are reported even when not asked for, so hang-up and error
        // bits can appear without a request.
        if ((r & (POLLHUP | POLLRDHUP)) != 0)
            out |= kPollHangUp;
        if ((r & (POLLERR | POLLNVAL)) != 0)
            out |= kPollError;
        entries[i].revents = out;
    }
    return rc;
}

PollWaker::~PollWaker()
{
    Close();
}

bool PollWaker::Open(std::string* error)
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    read_ = fds[0];
    write_ = fds[1];
    return true;
}

void PollWaker::Close()
{
    if (read_ >= 0)
        ::close(read_);
    if (write_ >= 0)
        ::close(write_);
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
    read_ = write_ = kNoSocket;
}

void PollWaker::Wake()
{
    if (write_ >= 0) {
        const char c = 1;
        // A full pipe makes this fail without blocking, and no wake is lost: the unread bytes
        // already keep the read end readable.
        [[maybe_unused]] ssize_t n = ::write(write_, &c, 1);
    }
}

void PollWaker::Drain()
{
    char buf[64];
    // Empties the pipe, so many wakes count as one. The loop ends because the pipe is
    // non-blocking: read returns -1 once nothing is left.
    while (::read(read_, buf, sizeof buf) > 0) {
    }
}

}  // namespace solvane::platform
