/*
 * Provides TCP sockets and a wake-up for polling loops on top of Winsock, which is started when
 * the first socket is opened. Receive time-outs live in one table keyed by handle and guarded by a
 * mutex: SetReceiveTimeout fills it, Receive reads it and CloseSocket clears it, so a socket given
 * a time-out must be closed through CloseSocket. A failed call leaves its cause in the thread's
 * Winsock error, so LastSocketError or LastSocketErrorText must be asked before the next socket
 * call on that thread.
 */
#include "platform/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace solvane::platform {

namespace {

// Receive time-outs are kept here and waited out with select before the
// receive: Windows leaves a connection in an undefined state after a receive
// that its SO_RCVTIMEO ended, and Wine does not end one at all.
std::mutex g_timeoutsMutex;
// In milliseconds. A missing entry means no limit, so 0 is never stored.
std::unordered_map<SocketHandle, DWORD> g_receiveTimeouts;

DWORD ReceiveTimeoutOf(SocketHandle socket)
{
    std::lock_guard lock(g_timeoutsMutex);
    const auto it = g_receiveTimeouts.find(socket);
    return it == g_receiveTimeouts.end() ? 0 : it->second;
}

// Whether something (data, or the peer's end) can be received within ms;
// false with WSAETIMEDOUT set when nothing came, or on an error.
bool ReadableWithin(SocketHandle socket, DWORD ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    // 2500 ms becomes 2 s and 500000 microseconds; 0 ms makes select look once and return. Winsock
    // ignores select's first argument, hence the 0.
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    const int rc = ::select(0, &readable, nullptr, nullptr, &tv);
    if (rc == 0)
        ::WSASetLastError(WSAETIMEDOUT);
    return rc > 0;
}

bool SetTimeout(SocketHandle socket, int option, std::chrono::microseconds timeout)
{
    // Rounded up to the whole milliseconds Windows takes: 1 microsecond gives 1000 / 1000 = 1, and
    // 1500 give 2499 / 1000 = 2. Zero stays 0, which Windows reads as no time-out.
    DWORD ms = static_cast<DWORD>((timeout.count() + 999) / 1000);
    return ::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

}  // namespace

void StartSockets()
{
    static std::once_flag started;
    // Threads that open their first sockets at the same moment wait here until the one start has
    // finished.
    std::call_once(started, [] {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SocketHandle OpenTcpSocket(bool nonBlocking)
{
    StartSockets();
    // Not inheritable: a child process holding a copy of the handle would keep the connection open
    // after this process had closed it.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    if (nonBlocking && !SetNonBlocking(s, true)) {
        ::closesocket(s);
        return kNoSocket;
    }
    return s;
}

void CloseSocket(SocketHandle socket)
{
    if (socket == kNoSocket)
        return;
    {
        // The entry goes before the handle is closed. Once it is closed, Windows may give the same
        // value to a new socket on another thread, and erasing then could remove that socket's
        // time-out.
        std::lock_guard lock(g_timeoutsMutex);
        g_receiveTimeouts.erase(socket);
    }
    ::closesocket(socket);
}

bool ShutdownSocket(SocketHandle socket, ShutdownHow how)
{
    return ::shutdown(socket, how == ShutdownHow::Send ? SD_SEND : SD_BOTH) == 0;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking)
{
    u_long mode = nonBlocking ? 1 : 0;
    return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
}

bool SetNoDelay(SocketHandle socket)
{
    const BOOL one = TRUE;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one) == 0;
}

bool SetReceiveTimeout(SocketHandle socket, std::chrono::microseconds timeout)
{
    // Whole milliseconds, a wait shorter than one rounded up rather than
    // turned into "no time-out".
    const DWORD ms = static_cast<DWORD>((timeout.count() + 999) / 1000);
    std::lock_guard lock(g_timeoutsMutex);
    // Zero drops the entry, so Receive goes straight to recv and waits or not as the socket's own
    // mode says.
    if (ms == 0)
        g_receiveTimeouts.erase(socket);
    else
        g_receiveTimeouts[socket] = ms;
    return true;
}

bool SetSendTimeout(SocketHandle socket, std::chrono::microseconds timeout)
{
    return SetTimeout(socket, SO_SNDTIMEO, timeout);
}

bool SetSendBufferSize(SocketHandle socket, int bytes)
{
    return ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

SocketError LastSocketError()
{
    // Receive sets WSAETIMEDOUT both when a dontWait look finds nothing and when a time-out runs
    // out. Callers therefore see WouldBlock for both, as they do for a non-blocking recv with no
    // data.
    switch (::WSAGetLastError()) {
    case 0:
        return SocketError::None;
    case WSAEWOULDBLOCK:
    case WSAETIMEDOUT:  // a receive time-out
        return SocketError::WouldBlock;
    case WSAEINTR:
        return SocketError::Interrupted;
    default:
        return SocketError::Other;
    }
}

std::string LastSocketErrorText()
{
    // Read first, because FormatMessageA may replace the thread's last error.
    const int code = ::WSAGetLastError();
    char text[256] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string out(text, n);
    // System messages usually end in a full stop and a line break; without them the text fits
    // inside a longer message. A code with no text gives, for example, "Winsock error 10061".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "Winsock error " + std::to_string(code) : out;
}

// Starts a non-blocking connect and waits for its end with select, in slices if the caller
// supplies them. The socket stays non-blocking whatever the result, and after a failure it is
// still open and the caller's to close.
ConnectResult ConnectBefore(SocketHandle socket, const IPv4& address, std::uint16_t port, SteadyTime deadline,
                            const WaitSlices* slices)
{
    if (!SetNonBlocking(socket, true))
        return ConnectResult::Failed;
    const sockaddr_in addr = ToSockaddr(address, port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return ConnectResult::Connected;
    if (const int error = ::WSAGetLastError(); error != WSAEWOULDBLOCK)
        return error == WSAECONNREFUSED ? ConnectResult::Refused : ConnectResult::Failed;
    // select, not WSAPoll: older Windows' WSAPoll never reports a refused
    // connect, select does (in the exception set).
    for (;;) {
        const int ms = slices != nullptr && slices->next ? slices->next(deadline) : PollMilliseconds(deadline);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval tv{ms / 1000, ms % 1000 * 1000};
        const auto start = std::chrono::steady_clock::now();
        const int rc = ::select(0, nullptr, &writable, &failed, &tv);
        // Runs before rc is judged, so the hook hears of waits that failed or succeeded as well as
        // those that ran out.
        if (slices != nullptr && slices->after)
            slices->after(start, ms, rc == 0);
        if (rc < 0)
            return ConnectResult::Failed;
        // A wait that ran out need not be the deadline: with 1000 ms left and a slice of 300,
        // about 700 remain and the loop goes round again.
        if (rc == 0) {
            if (PollMilliseconds(deadline) > 0)
                continue;
            return ConnectResult::TimedOut;
        }
        // select only says that the attempt has ended; SO_ERROR says how. Refusal is tested first
        // because a refused connect is in the exception set too and would otherwise be returned as
        // Failed.
        int err = 0;
        int len = sizeof err;
        ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        if (err == WSAECONNREFUSED)
            return ConnectResult::Refused;
        if (FD_ISSET(socket, &failed) || err != 0)
            return ConnectResult::Failed;
        return ConnectResult::Connected;
    }
}

bool Connect(SocketHandle socket, const IPv4& address, std::uint16_t port)
{
    const sockaddr_in addr = ToSockaddr(address, port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

long Send(SocketHandle socket, std::span<const std::uint8_t> bytes, bool dontWait)
{
    // Winsock has no per-call flag: a non-blocking socket never waits, a
    // blocking one waits as its send time-out allows (frames here are small).
    (void)dontWait;
    // Capped at 1 GiB (1 << 30) so that the size fits Winsock's int. The result can be less than
    // the span's size, and the caller must then send the rest; it is -1 on failure.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    return ::send(socket, reinterpret_cast<const char*>(bytes.data()), size, 0);
}

long Receive(SocketHandle socket, std::span<std::uint8_t> bytes, bool dontWait)
{
    // dontWait takes precedence: a stored time-out is not waited out when it is set.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    // Winsock has no MSG_DONTWAIT: look first. Readable with nothing waiting
    // means the peer closed or the connection broke; recv then says which
    // without blocking.
    if (dontWait ? !ReadableWithin(socket, 0) : (ReceiveTimeoutOf(socket) != 0 &&
                                                 !ReadableWithin(socket, ReceiveTimeoutOf(socket))))
        return -1;
    // For a buffer that is not empty, 0 means that the peer has finished sending, while -1 is an
    // error or nothing to read.
    return ::recv(socket, reinterpret_cast<char*>(bytes.data()), size, 0);
}

SocketHandle Listen(const IPv4& address, std::uint16_t port, int backlog, std::string* error)
{
    // Non-blocking, so Accept returns kNoSocket at once when no connection is waiting, even if
    // Poll had just reported one that has since gone.
    const SocketHandle s = OpenTcpSocket(true);
    if (s == kNoSocket) {
        if (error)
            *error = LastSocketErrorText();
        return kNoSocket;
    }
    // Exclusive: on Windows SO_REUSEADDR would let another program take the
    // same address and port from under the listener.
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    const sockaddr_in addr = ToSockaddr(address, port);
    // listen is skipped when bind fails, so the error text belongs to the step that failed.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0) {
        if (error)
            *error = FormatIPv4(address) + ": " + LastSocketErrorText();
        ::closesocket(s);
        return kNoSocket;
    }
    return s;
}

SocketHandle Accept(SocketHandle listener, IPv4* peer)
{
    sockaddr_in from{};
    int fromLength = sizeof from;
    const SOCKET s = ::accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    SetNonBlocking(s, true);
    if (peer != nullptr)
        *peer = FromSockaddr(from);
    return s;
}

// Translates the kPoll flags to WSAPoll's and back. A negative timeoutMs waits without limit and 0
// only looks; the result is the number of entries with events, 0 when the time ran out, or
// negative on an error.
int Poll(std::span<PollEntry> entries, int timeoutMs)
{
    std::vector<WSAPOLLFD> fds(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // WSAPoll refuses requests for events it reports unasked (POLLHUP,
        // POLLERR); a hang-up is reported anyway.
        short events = 0;
        if ((entries[i].events & kPollReadable) != 0)
            events |= POLLRDNORM;
        if ((entries[i].events & kPollWritable) != 0)
            events |= POLLWRNORM;
        fds[i] = WSAPOLLFD{static_cast<SOCKET>(entries[i].socket), events, 0};
    }
    const int rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // After a time-out or an error revents is written as 0, so an entry used again does not
        // keep the events of an earlier call.
        const short r = rc > 0 ? fds[i].revents : 0;
        short out = 0;
        if ((r & (POLLRDNORM | POLLRDBAND)) != 0)
            out |= kPollReadable;
        if ((r & POLLWRNORM) != 0)
            out |= kPollWritable;
        if ((r & POLLHUP) != 0)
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
    // No pipe can be polled with sockets on Windows: a UDP socket on the
    // loopback that the waker sends to.
    StartSockets();
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        if (error)
            *error = LastSocketErrorText();
        return false;
    }
    sockaddr_in addr = ToSockaddr(IPv4{{127, 0, 0, 1}}, 0);
    int length = sizeof addr;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !SetNonBlocking(s, true)) {
        if (error)
            *error = LastSocketErrorText();
        ::closesocket(s);
        return false;
    }
    read_ = write_ = s;
    return true;
}

void PollWaker::Close()
{
    if (read_ != kNoSocket)
        ::closesocket(read_);
    // Both names hold the same socket, so it is closed once, through read_. Resetting them makes a
    // second Close, such as the destructor's, do nothing.
    read_ = write_ = kNoSocket;
}

void PollWaker::Wake()
{
    // Does nothing before Open or after Close. The send's result can be ignored: if there is no
    // room for another datagram, those already waiting make the socket readable.
    if (write_ != kNoSocket) {
        const char c = 1;
        ::send(write_, &c, 1, 0);
    }
}

void PollWaker::Drain()
{
    char buf[64];
    // Each recv takes one datagram, so three wakes need three rounds and a fourth that finds
    // nothing and ends the loop. This relies on the non-blocking mode set in Open; a blocking
    // socket would hang here. Left undrained, the socket stays readable and the next Poll on it
    // returns at once.
    while (::recv(read_, buf, sizeof buf, 0) > 0) {
    }
}

}  // namespace solvane::platform
