/*
 * Runs a poll loop on one thread that reads AMS/TCP bytes, hands complete frames to the handler
 * and sends back its replies. Bytes pass through a client's in buffer to Consume; replies go to
 * its out buffer at once or wait in delayedReplies_, and Flush sends them. Run holds the shared
 * mutex while it touches state and gives it up during Poll, so other threads can change switches
 * under that lock and call Wake to cut the wait short. Clients are looked up by id, since closing
 * one erases its map entry.
 */
#include "sim/SocketLoop.h"

#include <algorithm>
#include <cstring>

namespace solvane::sim {

SocketLoop::SocketLoop(std::mutex& mutex, Handler& handler, const ControllerOptions& options)
    : mutex_(mutex), handler_(handler), options_(options)
{
}

SocketLoop::~SocketLoop()
{
    Stop();
}

bool SocketLoop::Listen(const platform::IPv4& address, std::uint16_t port, std::string* error)
{
    const platform::SocketHandle fd = platform::Listen(address, port, 16, error);
    if (fd == platform::kNoSocket)
        return false;
    listenFd_ = fd;
    listenAddress_ = address;
    listenPort_ = port;
    return true;
}

void SocketLoop::StopListening()
{
    platform::CloseSocket(plug_);
    plug_ = platform::kNoSocket;
    platform::CloseSocket(listenFd_);
    listenFd_ = platform::kNoSocket;
}

// Reopens the listener with a queue of 0 instead of 16 and lets plug_ occupy it. Run leaves the
// listener out of its poll set while plug_ is set, so that connection is never accepted and keeps
// its place.
void SocketLoop::SetConnectsUnanswered(bool on)
{
    if (listenFd_ == platform::kNoSocket || on == (plug_ != platform::kNoSocket))
        return;
    platform::CloseSocket(listenFd_);
    listenFd_ = platform::Listen(listenAddress_, listenPort_, on ? 0 : 16, nullptr);
    if (on) {
        plug_ = platform::OpenTcpSocket(true);
        platform::ConnectBefore(plug_, listenAddress_, listenPort_, std::chrono::steady_clock::now());
    } else {
        platform::CloseSocket(plug_);
        plug_ = platform::kNoSocket;
    }
}

bool SocketLoop::Start(std::string* error)
{
    if (!waker_.Open(error))
        return false;
    // Set before the thread exists, because Run returns at once when it finds this false.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SocketLoop::Stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        running_ = false;
        Wake();
    }
    // Joined without the lock: Run needs the mutex once more to see that running_ is false, so
    // holding it here would deadlock. Afterwards no loop is left to use clients_, and the handler
    // gets no OnClosed for those closed here.
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& [id, c] : clients_)
        platform::CloseSocket(c.fd);
    clients_.clear();
    StopListening();
    waker_.Close();
}

void SocketLoop::Wake()
{
    waker_.Wake();
}

void SocketLoop::CloseAllAfterFlush()
{
    for (auto& [id, c] : clients_)
        c.closeAfterFlush = true;
}

void SocketLoop::DropAll()
{
    dropRequested_ = true;
    Wake();
}

void SocketLoop::CloseClient(int id)
{
    auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    platform::CloseSocket(it->second.fd);
    // Copied before the erase destroys the client; the handler hears of the close when the map no
    // longer holds it.
    const Connection connection = it->second.connection;
    clients_.erase(it);
    handler_.OnClosed(connection);
}

// Sends until out is empty or the socket takes no more; what is left makes Run poll for
// writability. Any other failure discards the rest and marks the client, which CloseFinished then
// removes.
void SocketLoop::Flush(Client& c)
{
    while (!c.out.empty()) {
        const long n = platform::Send(c.fd, c.out, true);
        if (n > 0) {
            c.out.erase(c.out.begin(), c.out.begin() + n);
            continue;
        }
        if (n < 0 && platform::LastSocketError() == platform::SocketError::WouldBlock)
            return;
        c.out.clear();
        c.closeAfterFlush = true;
        return;
    }
}

// Takes apart what a client sent. False when the connection must go.
bool SocketLoop::Consume(Client& c, Time now)
{
    std::size_t used = 0;
    for (;;) {
        ads::AmsFrameView f;
        std::size_t size = 0;
        const auto rest = std::span<const std::uint8_t>(c.in).subspan(used);
        const ads::FrameStatus status = ads::ParseFrame(rest, kMaxFrameLength, &f, &size);
        // A partial frame stays in the buffer for the next read: with a 44-byte frame and 10 bytes
        // of the next one, used ends at 44 and 10 bytes remain.
        if (status == ads::FrameStatus::NeedMore)
            break;
        if (status == ads::FrameStatus::Malformed)
            return false;
        Response r = handler_.OnFrame(f, rest.first(size), c.connection, now);
        if (!r.bytes.empty()) {
            if (r.delay.count() > 0)
                delayedReplies_.push_back({now + r.delay, c.connection.id, std::move(r.bytes)});
            else
                c.out.insert(c.out.end(), r.bytes.begin(), r.bytes.end());
        }
        c.closeAfterFlush = c.closeAfterFlush || r.closeConnection;
        dropRequested_ = dropRequested_ || r.dropAll;
        used += size;
        if (c.closeAfterFlush)
            break;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

int SocketLoop::PollTimeoutMs(Time now)
{
    int timeoutMs = 1000;
    auto consider = [&](Time due) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        // The cast cuts fractions off, so 1 is added: due in 2.7 ms gives a wait of 3, not 2,
        // which would wake too early. Something 5 ms overdue gives max(0, -4) = 0; a negative
        // timeout would make poll wait without end.
        timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<long long>(0, ms + 1)));
    };
    for (const auto& r : delayedReplies_)
        consider(r.due);
    if (const auto due = handler_.NextDue())
        consider(*due);
    if (options_.idleClose.count() > 0)
        for (const auto& [id, c] : clients_)
            consider(c.lastActivity + options_.idleClose);
    return timeoutMs;
}

void SocketLoop::Accept(Time now)
{
    for (;;) {
        platform::IPv4 peer;
        const platform::SocketHandle fd = platform::Accept(listenFd_, &peer);
        if (fd == platform::kNoSocket)
            return;
        platform::SetNoDelay(fd);
        Client c;
        // Ids start at 1 and count up, which keeps them apart from the 0 and -1 that Run uses for
        // the waker and the listener.
        c.connection.id = nextClientId_++;
        c.connection.peer = peer;
        c.fd = fd;
        c.lastActivity = now;
        clients_.emplace(c.connection.id, std::move(c));
        ++accepted;
    }
}

void SocketLoop::SendDueReplies(Time now)
{
    for (auto it = delayedReplies_.begin(); it != delayedReplies_.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        // The client may have closed since the reply was put off; the reply is then dropped. The
        // whole queue is scanned because delays can differ, so due times need not be in order.
        auto c = clients_.find(it->clientId);
        if (c != clients_.end())
            c->second.out.insert(c->second.out.end(), it->bytes.begin(), it->bytes.end());
        it = delayedReplies_.erase(it);
    }
}

void SocketLoop::CloseFinished(Time now)
{
    // Collected first, since CloseClient erases from the map this loop walks.
    std::vector<int> closing;
    for (auto& [id, c] : clients_) {
        Flush(c);
        if (dropRequested_ || (c.closeAfterFlush && c.out.empty()) ||
            (options_.idleClose.count() > 0 && now - c.lastActivity >= options_.idleClose))
            closing.push_back(id);
    }
    dropRequested_ = false;
    for (int id : closing)
        CloseClient(id);
}

void SocketLoop::Run()
{
    std::vector<platform::PollEntry> fds;
    std::vector<int> ids;  // 0: wake pipe, -1: listener, else a client
    for (;;) {
        int timeoutMs;
        {
            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            timeoutMs = PollTimeoutMs(std::chrono::steady_clock::now());
            fds.clear();
            ids.clear();
            fds.push_back({waker_.Handle(), platform::kPollReadable});
            ids.push_back(0);
            if (listenFd_ != platform::kNoSocket && plug_ == platform::kNoSocket) {
                fds.push_back({listenFd_, platform::kPollReadable});
                ids.push_back(-1);
            }
            for (const auto& [id, c] : clients_) {
                short events = options_.faults.silent ? 0 : platform::kPollReadable;
                if (!c.out.empty())
                    events |= platform::kPollWritable;
                fds.push_back({c.fd, static_cast<short>(events | platform::kPollHangUp)});
                ids.push_back(id);
            }
        }
        const int rc = platform::Poll(fds, timeoutMs);
        if (rc < 0 && platform::LastSocketError() != platform::SocketError::Interrupted)
            return;

        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Everything that arrived is read first, so that a connection whose
        // peer closed is gone before the frames of the others are taken: a
        // request sent after a close on another connection finds it closed.
        std::vector<int> readable, ended;
        for (std::size_t i = 0; rc > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            if (ids[i] == 0) {
                waker_.Drain();
                continue;
            }
            if (ids[i] == -1) {
                // Checked again, as the listener may have been closed or plugged during Poll.
                if (listenFd_ != platform::kNoSocket && plug_ == platform::kNoSocket)
                    Accept(now);
                continue;
            }
            auto it = clients_.find(ids[i]);
            if (it == clients_.end())
                continue;
            Client& c = it->second;
            if ((fds[i].revents & platform::kPollReadable) != 0 && !options_.faults.silent) {
                bool open = true, got = false;
                for (;;) {
                    std::uint8_t buf[16384];
                    const long n = platform::Receive(c.fd, buf, true);
                    if (n > 0) {
                        got = true;
                        c.in.insert(c.in.end(), buf, buf + n);
                        continue;  // until nothing is left, or the peer's FIN
                    }
                    open = n < 0 && platform::LastSocketError() == platform::SocketError::WouldBlock;
                    break;
                }
                // Only received bytes count as activity; replies do not put off the idle close.
                if (got)
                    c.lastActivity = now;
                (open ? readable : ended).push_back(ids[i]);
            } else if ((fds[i].revents & (platform::kPollHangUp | platform::kPollError)) != 0 &&
                       options_.faults.silent) {
                // Nothing is read while silent, so the hang-up or error event has to show that the
                // peer left.
                CloseClient(ids[i]);
            }
        }
        for (int id : ended) {
            auto it = clients_.find(id);
            if (it != clients_.end() && Consume(it->second, now))
                Flush(it->second);  // replies to what came with the close
            CloseClient(id);
        }
        for (int id : readable) {
            auto it = clients_.find(id);
            if (it != clients_.end() && !Consume(it->second, now))
                CloseClient(id);
        }
        // The order lets an answer leave in the same round: frames and timers run first, due
        // replies then move to out, and CloseFinished flushes every client before it decides which
        // to close.
        handler_.OnTimer(now);
        SendDueReplies(now);
        CloseFinished(now);
    }
}

}  // namespace solvane::sim
