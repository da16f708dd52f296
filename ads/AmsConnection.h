#pragma once
// One AMS/TCP connection to one controller. Requests on it are serialised:
// each sends its frame and reads until the reply with its invoke id arrives or
// its deadline passes. Late or unmatched replies are dropped as they are read.
// A connection the controller has closed (controllers drop idle ones) is
// opened again quietly before the next request.
//
// The host's own NetId on the connection is the local address the kernel
// chose for it + .1.1: it names the network the controller is reached on.

#include "ads/AmsFrame.h"
#include "platform/HostAddress.h"
#include "platform/SocketHandle.h"

#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <mutex>
#include <optional>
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
    explicit AmsConnection(const platform::IPv4& ip);
    ~AmsConnection();
    AmsConnection(const AmsConnection&) = delete;
    AmsConnection& operator=(const AmsConnection&) = delete;

    // Sends one request from sourcePort and waits for its reply. On success
    // replyData holds the reply's ADS data. Returns 0, the reply's AMS error,
    // or a client code.
    // timeout is real time; each of its milliseconds stands for requestTime
    // of the request's own (more when a test divides time-outs).
    long Request(const AmsAddr& target, std::uint16_t sourcePort, std::uint16_t command,
                 std::span<const std::uint8_t> data, std::vector<std::uint8_t>& replyData,
                 std::chrono::milliseconds timeout, double requestTime = 1.0);

    // The host's NetId on this connection, opening it first when needed.
    long LocalNetId(std::chrono::milliseconds timeout, AmsNetId& netId, double requestTime = 1.0);
    // The NetId of the last time the connection was open, if it ever was.
    std::optional<AmsNetId> LastLocalNetId();

    void Close();

    // TCP connections opened by this process so far (a test seam).
    static long OpenedCount();
    static void SetConnectFilter(std::function<bool(const std::array<std::uint8_t, 4>&)> filter);

private:
    enum class Outcome { Reply, Timeout, Closed, Malformed };

    long EnsureOpen(std::chrono::steady_clock::time_point deadline);
    // The next kernel wait before the deadline, in milliseconds: the rest,
    // or one slice of the thread's serving wait.
    int NextWait(std::chrono::steady_clock::time_point deadline) const;
    // After a kernel wait that began at start and was given waitMs: reports
    // it and, when it timed out, lets a serving wait serve. Keeps errno.
    void AfterWait(std::chrono::steady_clock::time_point start, int waitMs, bool timedOut) const;
    void DropStaleInput();
    bool SendAll(const std::vector<std::uint8_t>& frame);
    Outcome AwaitReply(std::uint32_t invokeId, std::uint16_t sourcePort, std::uint16_t command,
                       std::chrono::steady_clock::time_point deadline, long& amsError,
                       std::vector<std::uint8_t>& replyData);
    void CloseLocked();

    platform::IPv4 ip_;
    std::mutex mutex_;
    // Its own lock: asking for it never waits behind a request.
    std::mutex localMutex_;
    std::optional<AmsNetId> localNetId_;
    platform::SocketHandle fd_ = platform::kNoSocket;
    int receiveTimeoutMs_ = 0;  // the socket's receive time-out as last set (0: none)
    std::uint32_t nextInvokeId_ = 0;
    std::vector<std::uint8_t> input_;
    std::chrono::steady_clock::time_point lastReply_{};
    double requestTime_ = 1.0;  // of the request running now
};

}  // namespace solvane::ads
