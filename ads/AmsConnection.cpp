#include "ads/AmsConnection.h"

#include "platform/Deadline.h"
#include "platform/Socket.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace solvane::ads {

namespace {

// Largest reply we take apart; the controller's whole flag memory is 4 KiB.
constexpr std::size_t kMaxReplyLength = 64 * 1024;

std::atomic<long> g_connectionsOpened{0};

std::mutex g_filterMutex;
std::function<bool(const std::array<std::uint8_t, 4>&)> g_connectFilter;

thread_local ThreadWait t_wait;

std::mutex g_observerMutex;
std::function<void(std::chrono::milliseconds)> g_observer;
std::atomic<bool> g_observed{false};

}  // namespace

ThreadWait& CurrentThreadWait()
{
    return t_wait;
}

void SetWaitObserver(std::function<void(std::chrono::milliseconds)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
    g_observed.store(static_cast<bool>(g_observer));
}

int AmsConnection::NextWait(std::chrono::steady_clock::time_point deadline) const
{
    const int rest = platform::PollMilliseconds(deadline);
    if (t_wait.slice.count() <= 0 || t_wait.between == nullptr)
        return rest;
    const double slice = std::ceil(static_cast<double>(t_wait.slice.count()) / requestTime_);
    return std::min(rest, static_cast<int>(std::clamp(slice, 1.0, static_cast<double>(INT_MAX))));
}

void AmsConnection::AfterWait(std::chrono::steady_clock::time_point start, int waitMs, bool timedOut) const
{
    const int savedErrno = errno;
    if (g_observed.load()) {
        const std::chrono::duration<double, std::milli> waited =
            std::min<std::chrono::duration<double, std::milli>>(std::chrono::steady_clock::now() - start,
                                                                std::chrono::milliseconds(waitMs));
        std::function<void(std::chrono::milliseconds)> observer;
        {
            std::lock_guard lock(g_observerMutex);
            observer = g_observer;
        }
        if (observer)
            observer(std::chrono::milliseconds(static_cast<long long>(std::ceil(waited.count() * requestTime_))));
    }
    // A wait that brought something ends the request soon: no need to serve.
    if (timedOut && t_wait.slice.count() > 0 && t_wait.between != nullptr && *t_wait.between)
        (*t_wait.between)();
    errno = savedErrno;
}

void AmsConnection::SetConnectFilter(std::function<bool(const std::array<std::uint8_t, 4>&)> filter)
{
    std::lock_guard lock(g_filterMutex);
    g_connectFilter = std::move(filter);
}

long AmsConnection::OpenedCount()
{
    return g_connectionsOpened.load();
}

AmsConnection::AmsConnection(const platform::IPv4& ip) : ip_(ip) {}

AmsConnection::~AmsConnection()
{
    CloseLocked();
}

void AmsConnection::Close()
{
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void AmsConnection::CloseLocked()
{
    if (fd_ != platform::kNoSocket)
        platform::CloseSocket(fd_);
    fd_ = platform::kNoSocket;
    input_.clear();
}

long AmsConnection::EnsureOpen(std::chrono::steady_clock::time_point deadline)
{
    if (fd_ != platform::kNoSocket)
        return kNoError;
    {
        std::lock_guard lock(g_filterMutex);
        if (g_connectFilter && !g_connectFilter(ip_.octets))
            return kErrTargetMachineNotFound;
    }
    const platform::SocketHandle fd = platform::OpenTcpSocket(true);
    if (fd == platform::kNoSocket)
        return kErrTargetMachineNotFound;
    // Bounded by the request's time-out, not by the system's minutes.
    // In slices where the caller's thread is to be served meanwhile.
    const platform::WaitSlices slices{[this](platform::SteadyTime d) { return NextWait(d); },
                                      [this](std::chrono::steady_clock::time_point start, int waitMs, bool ranOut) {
                                          AfterWait(start, waitMs, ranOut);
                                      }};
    const platform::ConnectResult connected = platform::ConnectBefore(fd, ip_, kAmsTcpPort, deadline, &slices);
    if (connected != platform::ConnectResult::Connected) {
        platform::CloseSocket(fd);
        return connected == platform::ConnectResult::TimedOut ? kErrClientSyncTimeout : kErrTargetMachineNotFound;
    }
    // Blocking from here on: a reply is awaited in one receive bounded by the
    // socket's receive time-out, not a poll and then a receive.
    if (!platform::SetNonBlocking(fd, false)) {
        platform::CloseSocket(fd);
        return kErrTargetMachineNotFound;
    }
    const std::optional<platform::IPv4> local = platform::LocalAddressOf(fd);
    if (!local) {
        platform::CloseSocket(fd);
        return kErrClientNoAmsAddr;
    }
    {
        std::lock_guard lock(localMutex_);
        localNetId_ = NetIdOf(*local);
    }
    platform::SetNoDelay(fd);
    fd_ = fd;
    receiveTimeoutMs_ = 0;
    input_.clear();
    g_connectionsOpened.fetch_add(1);
    return kNoError;
}

void AmsConnection::DropStaleInput()
{
    // Whatever is waiting before a request is sent belongs to no request:
    // late replies of timed-out requests, or the end of a connection the
    // controller has closed meanwhile.
    for (;;) {
        std::uint8_t buffer[4096];
        const long n = platform::Receive(fd_, buffer, true);
        if (n > 0) {
            input_.insert(input_.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0 || platform::LastSocketError() == platform::SocketError::Other) {
            CloseLocked();
            return;
        }
        break;
    }
    // Keep only an incomplete frame at the end, which a reply may still finish.
    for (;;) {
        AmsFrameView frame;
        std::size_t size = 0;
        const FrameStatus status = ParseFrame(input_, kMaxReplyLength, &frame, &size);
        if (status == FrameStatus::Complete) {
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(size));
            continue;
        }
        if (status == FrameStatus::Malformed)
            CloseLocked();
        return;
    }
}

bool AmsConnection::SendAll(const std::vector<std::uint8_t>& frame)
{
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const long n = platform::Send(fd_, std::span(frame).subspan(sent), true);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const platform::SocketError error = n < 0 ? platform::LastSocketError() : platform::SocketError::Other;
        if (error == platform::SocketError::Interrupted)
            continue;
        if (error == platform::SocketError::WouldBlock) {
            platform::PollEntry p{fd_, platform::kPollWritable};
            if (platform::Poll(std::span(&p, 1), 1000) == 1)
                continue;
        }
        return false;
    }
    return true;
}

AmsConnection::Outcome AmsConnection::AwaitReply(std::uint32_t invokeId, std::uint16_t sourcePort,
                                                 std::uint16_t command, std::chrono::steady_clock::time_point deadline,
                                                 long& amsError, std::vector<std::uint8_t>& replyData)
{
    for (;;) {
        // Frames already read: ours, or others to drop.
        for (;;) {
            AmsFrameView frame;
            std::size_t size = 0;
            const FrameStatus status = ParseFrame(input_, kMaxReplyLength, &frame, &size);
            if (status == FrameStatus::NeedMore)
                break;
            if (status == FrameStatus::Malformed) {
                CloseLocked();
                return Outcome::Malformed;
            }
            const AmsHeader& h = frame.header;
            const bool ours = frame.reserved == 0 && (h.stateFlags & kFlagResponse) != 0 &&
                              h.invokeId == invokeId && h.targetPort == sourcePort &&
                              h.commandId == command;
            if (ours) {
                amsError = static_cast<long>(h.errorCode);
                replyData.assign(frame.data.begin(), frame.data.end());
            }
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(size));
            if (ours)
                return Outcome::Reply;
        }
        // What is left of the request's time-out. Rounded up to whole
        // milliseconds it is, on a request's first wait, the port's time-out
        // itself, so the socket's setting is rarely changed.
        const int waitMs = NextWait(deadline);
        if (waitMs <= 0)
            return Outcome::Timeout;
        if (waitMs != receiveTimeoutMs_) {
            // Without its time-out the receive below could wait for ever.
            if (!platform::SetReceiveTimeout(fd_, std::chrono::milliseconds(waitMs))) {
                CloseLocked();
                return Outcome::Closed;
            }
            receiveTimeoutMs_ = waitMs;
        }
        std::uint8_t buffer[8192];
        const auto start = std::chrono::steady_clock::now();
        const long n = platform::Receive(fd_, buffer);
        // Taken before serving, which may make calls of its own.
        const platform::SocketError error = n < 0 ? platform::LastSocketError() : platform::SocketError::None;
        AfterWait(start, waitMs, error == platform::SocketError::WouldBlock);
        if (n > 0) {
            input_.insert(input_.end(), buffer, buffer + n);
        } else if (n == 0 || error == platform::SocketError::Other) {
            CloseLocked();
            return Outcome::Closed;
        }
        // A time-out or a signal: the deadline above decides.
    }
}

long AmsConnection::LocalNetId(std::chrono::milliseconds timeout, AmsNetId& netId, double requestTime)
{
    std::lock_guard lock(mutex_);
    requestTime_ = requestTime;
    if (const long opened = EnsureOpen(platform::DeadlineAfter(timeout)); opened != kNoError)
        return opened;
    netId = *localNetId_;  // written only under mutex_, held here
    return kNoError;
}

std::optional<AmsNetId> AmsConnection::LastLocalNetId()
{
    std::lock_guard lock(localMutex_);
    return localNetId_;
}

long AmsConnection::Request(const AmsAddr& target, std::uint16_t sourcePort, std::uint16_t command,
                            std::span<const std::uint8_t> data, std::vector<std::uint8_t>& replyData,
                            std::chrono::milliseconds timeout, double requestTime)
{
    std::lock_guard lock(mutex_);
    requestTime_ = requestTime;
    const auto deadline = platform::DeadlineAfter(timeout);

    // A connection the controller dropped is found out either before the send
    // or by the send and the first read; then the request goes out once more
    // on a fresh connection (reads, writes and state changes are idempotent).
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A connection that answered moments ago is taken as open: this saves
        // the poll thread a system call per cycle, and a close that slipped
        // in between is still found by the send and the read below.
        if (fd_ != platform::kNoSocket && std::chrono::steady_clock::now() - lastReply_ > std::chrono::milliseconds(50))
            DropStaleInput();
        const long opened = EnsureOpen(deadline);
        if (opened != kNoError)
            return opened;

        if (++nextInvokeId_ == 0)  // 0 is left out, as TwinCAT clients do
            nextInvokeId_ = 1;
        const std::uint32_t invokeId = nextInvokeId_;

        // Written only under mutex_, which is held here.
        const AmsAddr source{*localNetId_, sourcePort};
        const AmsHeader header = RequestHeader(target, source, command, invokeId);
        std::vector<std::uint8_t> frame;
        frame.reserve(kFrameHeadSize + data.size());
        AppendFrame(frame, header, data);

        if (!SendAll(frame)) {
            CloseLocked();
            continue;
        }
        long amsError = 0;
        switch (AwaitReply(invokeId, sourcePort, command, deadline, amsError, replyData)) {
        case Outcome::Reply:
            lastReply_ = std::chrono::steady_clock::now();
            return amsError;
        case Outcome::Timeout:
            return kErrClientSyncTimeout;
        case Outcome::Malformed:
            return kErrClientSyncResInvalid;
        case Outcome::Closed:
            if (platform::PollMilliseconds(deadline) <= 0)
                return kErrClientSyncTimeout;
            continue;
        }
    }
    return kErrTcpSend;
}

}  // namespace solvane::ads
