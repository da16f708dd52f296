#pragma once
// One AMS/TCP connection to one controller. A request is sent at once and
// its reply awaited later, by invoke id, so several can be on the wire
// together (at most kMaxRequestsInFlight); the
// controller answers them in the order sent. Late or unmatched replies are
// dropped as they are read. A connection the controller has closed
// (controllers drop idle ones) is opened again quietly before the next
// request, and a request cut off by such a close goes out once more.
//
// No lock of the connection is held while a thread waits for the network,
// except for a connect: one thread at a time reads, the others wait for it to
// hand them their replies.
//
// The host's own NetId on the connection is the local address the kernel
// chose for it + .1.1: it names the network the controller is reached on.

#include "ads/AmsFrame.h"
#include "platform/HostAddress.h"
#include "platform/SocketHandle.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace solvane::ads {

// How requests on the calling thread wait (set by ServingWait): in slices of
// this much request time with between() after each; a zero slice, in one.
struct ThreadWait {
    std::chrono::milliseconds slice{0};
    std::function<void()>* between = nullptr;
};
ThreadWait& CurrentThreadWait();
void SetWaitObserver(std::function<void(std::chrono::milliseconds)> observer);

class AmsConnection {
public:
    static constexpr std::size_t kMaxInFlight = kMaxRequestsInFlight;

    // One request, from its send until its end: a reply, its deadline, or the
    // connection's end.
    struct Request;
    using Ticket = std::shared_ptr<Request>;

    explicit AmsConnection(const platform::IPv4& ip);
    ~AmsConnection();
    AmsConnection(const AmsConnection&) = delete;
    AmsConnection& operator=(const AmsConnection&) = delete;

    // Sends one request from sourcePort without waiting for its reply (but
    // for the oldest one's when kMaxInFlight are out). timeout is real time;
    // each of its milliseconds stands for requestTime of the request's own
    // (more when a test divides time-outs).
    Ticket Send(const AmsAddr& target, std::uint16_t sourcePort, std::uint16_t command,
                std::span<const std::uint8_t> data, std::chrono::milliseconds timeout, double requestTime = 1.0);
    // Waits no longer than until; true once the request has ended, so that
    // Finish returns at once.
    bool WaitUntil(const Ticket& request, std::chrono::steady_clock::time_point until);
    // Waits for the request's end. Returns 0, the reply's AMS error, or a
    // client code; on success replyData holds the reply's ADS data.
    long Finish(const Ticket& request, std::vector<std::uint8_t>& replyData);
    // Gives a request up: its reply is dropped when it comes.
    void Forget(const Ticket& request);
    // When the request's reply was read off the socket (none: not replied).
    std::optional<std::chrono::steady_clock::time_point> RepliedAt(const Ticket& request);

    // Send and Finish in one.
    long Exchange(const AmsAddr& target, std::uint16_t sourcePort, std::uint16_t command,
                  std::span<const std::uint8_t> data, std::vector<std::uint8_t>& replyData,
                  std::chrono::milliseconds timeout, double requestTime = 1.0);

    // The host's NetId on this connection, opening it first when needed.
    long LocalNetId(std::chrono::milliseconds timeout, AmsNetId& netId, double requestTime = 1.0);
    // The NetId of the last time the connection was open, if it ever was.
    std::optional<AmsNetId> LastLocalNetId();

    // Ends the connection for good (the port was closed): requests on the
    // wire end at once, a thread waiting for a reply is woken, and nothing is
    // sent on it again.
    void Close();

    // TCP connections opened by this process so far (a test seam).
    static long OpenedCount();
    static void SetConnectFilter(std::function<bool(const std::array<std::uint8_t, 4>&)> filter);

private:
    using Lock = std::unique_lock<std::mutex>;

    long EnsureOpen(std::chrono::steady_clock::time_point deadline, double requestTime);
    // Sends the request (again, once, after the connection was lost) and
    // puts it among those in flight; on failure it has ended.
    void SendLocked(const Ticket& request, Lock& lock);
    // Waits until the request has ended or until; false when until came first.
    bool WaitLocked(const Ticket& request, std::chrono::steady_clock::time_point until, Lock& lock);
    // One receive of at most what is left until limit, then the frames read
    // handed to their requests.
    void ReadLocked(std::chrono::steady_clock::time_point limit, double requestTime, Lock& lock);
    void DispatchLocked();
    // The next kernel wait before the deadline, in milliseconds: the rest,
    // or one slice of the thread's serving wait.
    int NextWait(std::chrono::steady_clock::time_point deadline, double requestTime) const;
    // After a kernel wait that began at start and was given waitMs: reports
    // it and, when it timed out, lets a serving wait serve. Keeps errno.
    void AfterWait(std::chrono::steady_clock::time_point start, int waitMs, bool timedOut, double requestTime) const;
    void DropStaleInput();
    bool SendAll(const std::vector<std::uint8_t>& frame);
    // The socket goes; every request on it ends as closed (or as malformed).
    void CloseLocked(bool malformed = false);

    platform::IPv4 ip_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Its own lock: asking for it never waits behind a request.
    std::mutex localMutex_;
    std::optional<AmsNetId> localNetId_;
    platform::SocketHandle fd_ = platform::kNoSocket;
    // A socket closed while another thread was receiving on it: that thread
    // closes it when its receive returns.
    platform::SocketHandle retired_ = platform::kNoSocket;
    bool reading_ = false;
    platform::SocketHandle readingFd_ = platform::kNoSocket;
    bool closedForGood_ = false;
    int receiveTimeoutMs_ = 0;  // the socket's receive time-out as last set (0: none)
    std::uint32_t nextInvokeId_ = 0;
    std::vector<std::uint8_t> input_;
    std::deque<Ticket> inFlight_;  // in the order sent
    std::chrono::steady_clock::time_point lastReply_{};
};

}  // namespace solvane::ads
