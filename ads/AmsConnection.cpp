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

struct AmsConnection::Request {
    enum class State { InFlight, Replied, TimedOut, Closed, Malformed, Failed };

    AmsAddr target{};
    std::uint16_t sourcePort = 0;
    std::uint16_t command = 0;
    std::vector<std::uint8_t> data;  // kept for the one send again
    std::chrono::steady_clock::time_point deadline{};
    double requestTime = 1.0;

    State state = State::Failed;
    std::uint32_t invokeId = 0;
    int sends = 0;
    // Nobody waits for it any more; it still counts as on the wire until its
    // reply comes or its deadline passes.
    bool forgotten = false;
    long result = 0;  // the reply's AMS error, or the client code it failed with
    std::vector<std::uint8_t> reply;
    std::chrono::steady_clock::time_point repliedAt{};
};

int AmsConnection::NextWait(std::chrono::steady_clock::time_point deadline, double requestTime) const
{
    const int rest = platform::PollMilliseconds(deadline);
    if (t_wait.slice.count() <= 0 || t_wait.between == nullptr)
        return rest;
    const double slice = std::ceil(static_cast<double>(t_wait.slice.count()) / requestTime);
    return std::min(rest, static_cast<int>(std::clamp(slice, 1.0, static_cast<double>(INT_MAX))));
}

void AmsConnection::AfterWait(std::chrono::steady_clock::time_point start, int waitMs, bool timedOut,
                              double requestTime) const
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
            observer(std::chrono::milliseconds(static_cast<long long>(std::ceil(waited.count() * requestTime))));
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
    if (retired_ != platform::kNoSocket)
        platform::CloseSocket(retired_);
}

void AmsConnection::Close()
{
    Lock lock(mutex_);
    closedForGood_ = true;
    CloseLocked();
}

void AmsConnection::CloseLocked(bool malformed)
{
    if (fd_ != platform::kNoSocket) {
        if (reading_ && readingFd_ == fd_) {
            // Closing it under the receive could hand its number to another
            // socket before the receive returns: wake the reader instead.
            platform::ShutdownSocket(fd_, platform::ShutdownHow::Both);
            retired_ = fd_;
        } else {
            platform::CloseSocket(fd_);
        }
    }
    fd_ = platform::kNoSocket;
    input_.clear();
    for (const Ticket& request : inFlight_)
        request->state = malformed ? Request::State::Malformed : Request::State::Closed;
    inFlight_.clear();
    changed_.notify_all();
}

long AmsConnection::EnsureOpen(std::chrono::steady_clock::time_point deadline, double requestTime)
{
    if (fd_ != platform::kNoSocket)
        return kNoError;
    {
        std::lock_guard lock(g_filterMutex);
        if (g_connectFilter && !g_connectFilter(ip_.octets))
            return kErrConnectionRefused;
    }
    const platform::SocketHandle fd = platform::OpenTcpSocket(true);
    if (fd == platform::kNoSocket)
        return kErrTargetMachineNotFound;
    // Bounded by the request's time-out, not by the system's minutes.
    // In slices where the caller's thread is to be served meanwhile.
    const platform::WaitSlices slices{
        [this, requestTime](platform::SteadyTime d) { return NextWait(d, requestTime); },
        [this, requestTime](std::chrono::steady_clock::time_point start, int waitMs, bool ranOut) {
            AfterWait(start, waitMs, ranOut, requestTime);
        }};
    const platform::ConnectResult connected = platform::ConnectBefore(fd, ip_, kAmsTcpPort, deadline, &slices);
    if (connected != platform::ConnectResult::Connected) {
        platform::CloseSocket(fd);
        switch (connected) {
        case platform::ConnectResult::TimedOut: return kErrClientSyncTimeout;
        case platform::ConnectResult::Refused: return kErrConnectionRefused;
        default: return kErrHostUnreachable;
        }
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
    // Whatever is waiting while no request is out belongs to none: late
    // replies of timed-out requests, or the end of a connection the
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

void AmsConnection::SendLocked(const Ticket& request, Lock&)
{
    using State = Request::State;
    // A connection dropped by the controller is found out either before the
    // send or by the send and the reads after it; then the request goes out
    // once more on a fresh connection (reads, writes and state changes are
    // idempotent).
    for (;;) {
        if (closedForGood_) {
            request->state = State::Failed;
            request->result = kErrClientPortNotOpen;
            return;
        }
        if (request->sends >= 2) {
            request->state = State::Failed;
            request->result = kErrTcpSend;
            return;
        }
        // A connection that answered moments ago is taken as open: this saves
        // the poll thread a system call per cycle, and a close that slipped
        // in between is still found by the send and the read below.
        if (fd_ != platform::kNoSocket && inFlight_.empty() && !reading_ &&
            std::chrono::steady_clock::now() - lastReply_ > std::chrono::milliseconds(50))
            DropStaleInput();
        if (const long opened = EnsureOpen(request->deadline, request->requestTime); opened != kNoError) {
            request->state = State::Failed;
            request->result = opened;
            return;
        }
        ++request->sends;
        if (++nextInvokeId_ == 0)  // 0 is left out, as TwinCAT clients do
            nextInvokeId_ = 1;

        // Written only under mutex_, which is held here.
        const AmsAddr source{*localNetId_, request->sourcePort};
        const AmsHeader header = RequestHeader(request->target, source, request->command, nextInvokeId_);
        std::vector<std::uint8_t> frame;
        frame.reserve(kFrameHeadSize + request->data.size());
        AppendFrame(frame, header, request->data);
        if (!SendAll(frame)) {
            CloseLocked();
            continue;
        }
        request->invokeId = nextInvokeId_;
        request->state = State::InFlight;
        inFlight_.push_back(request);
        return;
    }
}

void AmsConnection::DispatchLocked()
{
    for (;;) {
        AmsFrameView frame;
        std::size_t size = 0;
        const FrameStatus status = ParseFrame(input_, kMaxReplyLength, &frame, &size);
        if (status == FrameStatus::NeedMore)
            return;
        if (status == FrameStatus::Malformed) {
            CloseLocked(true);
            return;
        }
        const AmsHeader& h = frame.header;
        if (frame.reserved == 0 && (h.stateFlags & kFlagResponse) != 0) {
            const auto mine = std::find_if(inFlight_.begin(), inFlight_.end(), [&h](const Ticket& r) {
                return r->invokeId == h.invokeId && r->sourcePort == h.targetPort && r->command == h.commandId;
            });
            if (mine != inFlight_.end()) {
                const Ticket request = *mine;
                inFlight_.erase(mine);
                request->state = Request::State::Replied;
                request->result = static_cast<long>(h.errorCode);
                request->reply.assign(frame.data.begin(), frame.data.end());
                lastReply_ = std::chrono::steady_clock::now();
                request->repliedAt = lastReply_;
            }
        }
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(size));
    }
}

void AmsConnection::ReadLocked(std::chrono::steady_clock::time_point limit, double requestTime, Lock& lock)
{
    if (fd_ == platform::kNoSocket)
        return;
    // What is left of the wait. Rounded up to whole milliseconds it is, on a
    // request's first wait, the port's time-out itself, so the socket's
    // setting is rarely changed.
    const int waitMs = NextWait(limit, requestTime);
    if (waitMs <= 0)
        return;
    if (waitMs != receiveTimeoutMs_) {
        // Without its time-out the receive below could wait for ever.
        if (!platform::SetReceiveTimeout(fd_, std::chrono::milliseconds(waitMs))) {
            CloseLocked();
            return;
        }
        receiveTimeoutMs_ = waitMs;
    }
    const platform::SocketHandle fd = fd_;
    reading_ = true;
    readingFd_ = fd;
    lock.unlock();
    std::uint8_t buffer[8192];
    const auto start = std::chrono::steady_clock::now();
    const long n = platform::Receive(fd, buffer);
    const platform::SocketError error = n < 0 ? platform::LastSocketError() : platform::SocketError::None;
    lock.lock();
    reading_ = false;
    if (retired_ == fd) {
        // Closed meanwhile: what came belongs to requests that have ended.
        platform::CloseSocket(fd);
        retired_ = platform::kNoSocket;
    } else if (n > 0) {
        input_.insert(input_.end(), buffer, buffer + n);
        DispatchLocked();
    } else if (n == 0 || error == platform::SocketError::Other) {
        CloseLocked();
    }
    // A time-out or a signal: the deadlines decide.
    changed_.notify_all();
    // Served without the lock: serving may make calls of its own.
    lock.unlock();
    AfterWait(start, waitMs, error == platform::SocketError::WouldBlock, requestTime);
    lock.lock();
}

bool AmsConnection::WaitLocked(const Ticket& request, std::chrono::steady_clock::time_point until, Lock& lock)
{
    for (;;) {
        if (request->state != Request::State::InFlight)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= request->deadline) {
            request->state = Request::State::TimedOut;
            inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), request));
            changed_.notify_all();
            return true;
        }
        if (now >= until)
            return false;
        const auto limit = std::min(until, request->deadline);
        if (!reading_) {
            ReadLocked(limit, request->requestTime, lock);
            continue;
        }
        // Another thread reads; it hands this request its reply.
        const int waitMs = std::max(1, NextWait(limit, request->requestTime));
        const bool ranOut = changed_.wait_for(lock, std::chrono::milliseconds(waitMs)) == std::cv_status::timeout;
        if (ranOut) {
            lock.unlock();
            AfterWait(now, waitMs, true, request->requestTime);
            lock.lock();
        }
    }
}

AmsConnection::Ticket AmsConnection::Send(const AmsAddr& target, std::uint16_t sourcePort, std::uint16_t command,
                                          std::span<const std::uint8_t> data, std::chrono::milliseconds timeout,
                                          double requestTime)
{
    auto request = std::make_shared<Request>();
    request->target = target;
    request->sourcePort = sourcePort;
    request->command = command;
    request->data.assign(data.begin(), data.end());
    request->deadline = platform::DeadlineAfter(timeout);
    request->requestTime = requestTime;

    Lock lock(mutex_);
    // Requests given up and never answered stop counting at their deadline.
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(inFlight_, [now](const Ticket& r) {
        if (!r->forgotten || now < r->deadline)
            return false;
        r->state = Request::State::TimedOut;
        return true;
    });
    while (inFlight_.size() >= kMaxInFlight) {
        const Ticket oldest = inFlight_.front();
        if (!WaitLocked(oldest, request->deadline, lock)) {
            request->state = Request::State::TimedOut;
            return request;
        }
    }
    SendLocked(request, lock);
    return request;
}

bool AmsConnection::WaitUntil(const Ticket& request, std::chrono::steady_clock::time_point until)
{
    Lock lock(mutex_);
    return WaitLocked(request, until, lock);
}

long AmsConnection::Finish(const Ticket& request, std::vector<std::uint8_t>& replyData)
{
    using State = Request::State;
    Lock lock(mutex_);
    for (;;) {
        WaitLocked(request, std::chrono::steady_clock::time_point::max(), lock);
        switch (request->state) {
        case State::Replied:
            replyData = std::move(request->reply);
            return request->result;
        case State::TimedOut:
            return kErrClientSyncTimeout;
        case State::Malformed:
            return kErrClientSyncResInvalid;
        case State::Failed:
            return request->result;
        case State::Closed:
            if (closedForGood_)
                return kErrClientPortNotOpen;
            if (platform::PollMilliseconds(request->deadline) <= 0)
                return kErrClientSyncTimeout;
            SendLocked(request, lock);
            continue;
        case State::InFlight:
            break;  // not reached: the wait above has no end of its own
        }
    }
}

std::optional<std::chrono::steady_clock::time_point> AmsConnection::RepliedAt(const Ticket& request)
{
    Lock lock(mutex_);
    if (request->state != Request::State::Replied)
        return std::nullopt;
    return request->repliedAt;
}

void AmsConnection::Forget(const Ticket& request)
{
    Lock lock(mutex_);
    request->forgotten = true;
}

long AmsConnection::Exchange(const AmsAddr& target, std::uint16_t sourcePort, std::uint16_t command,
                             std::span<const std::uint8_t> data, std::vector<std::uint8_t>& replyData,
                             std::chrono::milliseconds timeout, double requestTime)
{
    return Finish(Send(target, sourcePort, command, data, timeout, requestTime), replyData);
}

long AmsConnection::LocalNetId(std::chrono::milliseconds timeout, AmsNetId& netId, double requestTime)
{
    Lock lock(mutex_);
    if (closedForGood_)
        return kErrClientPortNotOpen;
    if (const long opened = EnsureOpen(platform::DeadlineAfter(timeout), requestTime); opened != kNoError)
        return opened;
    netId = *localNetId_;  // written only under mutex_, held here
    return kNoError;
}

std::optional<AmsNetId> AmsConnection::LastLocalNetId()
{
    std::lock_guard lock(localMutex_);
    return localNetId_;
}

}  // namespace solvane::ads
