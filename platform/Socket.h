#pragma once
// TCP and UDP sockets as the ADS client, the firmware download and the
// simulator use them, the same on every platform: one handle type, the
// options they set, waiting for readiness, and the system's error reduced to
// what the callers tell apart. Every socket is opened not inheritable by
// child processes, and a send to a peer that has gone never ends the process.

#include "platform/Deadline.h"
#include "platform/HostAddress.h"
#include "platform/SocketHandle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace solvane::platform {

// Once per process before the first socket (Winsock's start; nothing on
// Linux). Every function below calls it; calling it again costs nothing.
void StartSockets();

// An IPv4 TCP socket; kNoSocket when none can be made.
SocketHandle OpenTcpSocket(bool nonBlocking = false);
void CloseSocket(SocketHandle socket);
// Ends the sending side (a FIN to the peer once everything sent has gone), or
// both sides, which also wakes a receive waiting on the socket in another
// thread. The handle stays open until CloseSocket.
enum class ShutdownHow { Send, Both };
bool ShutdownSocket(SocketHandle socket, ShutdownHow how);

bool SetNonBlocking(SocketHandle socket, bool nonBlocking);
bool SetNoDelay(SocketHandle socket);
// Zero: no time-out.
bool SetReceiveTimeout(SocketHandle socket, std::chrono::microseconds timeout);
bool SetSendTimeout(SocketHandle socket, std::chrono::microseconds timeout);
bool SetSendBufferSize(SocketHandle socket, int bytes);

enum class SocketError {
    None,
    WouldBlock,   // nothing to read, no room to send, or a receive time-out
    Interrupted,  // a signal cut the call short
    Other,        // the connection is unusable
};
// What the last socket call of this thread failed with.
SocketError LastSocketError();
std::string LastSocketErrorText();

// Refused: the host answered that nothing listens on the port.
enum class ConnectResult { Connected, TimedOut, Refused, Failed };
// A wait taken in slices: how long the next slice may be (milliseconds, at
// most what is left), and what follows each (when it began, its length,
// whether it ran out with nothing ready).
struct WaitSlices {
    std::function<int(SteadyTime deadline)> next;
    std::function<void(std::chrono::steady_clock::time_point start, int ms, bool ranOut)> after;
};
// Connects, waiting no longer than the deadline (in slices, when given). The
// socket is left non-blocking.
ConnectResult ConnectBefore(SocketHandle socket, const IPv4& address, std::uint16_t port, SteadyTime deadline,
                            const WaitSlices* slices = nullptr);
// Connects with the system's own wait, bounded by the send time-out where the
// system honours it.
bool Connect(SocketHandle socket, const IPv4& address, std::uint16_t port);

// Bytes moved, 0 when the peer closed (receive), -1 on an error
// (LastSocketError says which).
long Send(SocketHandle socket, std::span<const std::uint8_t> bytes, bool dontWait = false);
long Receive(SocketHandle socket, std::span<std::uint8_t> bytes, bool dontWait = false);

// A listening socket, non-blocking, address reusable; kNoSocket with the
// reason in error when the address cannot be had.
SocketHandle Listen(const IPv4& address, std::uint16_t port, int backlog, std::string* error);
// A waiting connection, non-blocking; kNoSocket when none waits.
SocketHandle Accept(SocketHandle listener, IPv4* peer);

// Readiness, as poll reports it.
enum PollEvent : short {
    kPollReadable = 1,
    kPollWritable = 2,
    kPollHangUp = 4,  // the peer closed or the connection broke (also reported unasked)
    kPollError = 8,   // reported unasked
};
struct PollEntry {
    SocketHandle socket = kNoSocket;
    short events = 0;
    short revents = 0;
};
// Waits at most timeoutMs (-1: for ever) until one of the sockets is ready;
// the number of ready ones, 0 on the time-out, -1 on an error.
int Poll(std::span<PollEntry> entries, int timeoutMs);

// Waits on a non-blocking socket that end only at their deadline: a signal
// cuts no wait short, and with slices the caller is served between them.
// Sends all of bytes, waiting for room as the peer takes them; false on an
// error or when the deadline comes first (part of them may have gone).
bool SendAllBefore(SocketHandle socket, std::span<const std::uint8_t> bytes, SteadyTime deadline,
                   const WaitSlices* slices = nullptr);
// One receive of what has come by the deadline: the bytes read, 0 when the
// peer closed, -1 on an error or when nothing came in time.
long ReceiveBefore(SocketHandle socket, std::span<std::uint8_t> bytes, SteadyTime deadline,
                   const WaitSlices* slices = nullptr);

// Wakes a thread that waits in Poll: its handle is polled for readable, and
// Wake from any thread makes it so until Drain.
class PollWaker {
public:
    PollWaker() = default;
    ~PollWaker();
    PollWaker(const PollWaker&) = delete;
    PollWaker& operator=(const PollWaker&) = delete;

    bool Open(std::string* error);
    void Close();
    SocketHandle Handle() const { return read_; }
    void Wake();
    void Drain();

private:
    SocketHandle read_ = kNoSocket;
    SocketHandle write_ = kNoSocket;
};

}  // namespace solvane::platform
