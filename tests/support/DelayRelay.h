#pragma once
// A TCP relay that makes a loopback controller look far away: it listens on
// a 127.x.y.z address of its own, forwards each connection to a target, and
// delivers every byte a fixed time after it arrived, in each direction (a
// round trip costs twice that). A close travels the same way: a peer's FIN
// reaches the other side after the delay as a shutdown of the relay's
// sending side, and the pair goes once both directions are shut.
//
// It reads the AMS/TCP frames passing through and records each request when
// it reaches the target and each reply when it reaches the client, with the
// most ADS requests that were ever in flight (received from the client,
// reply not yet delivered to it); the firmware loader's frames, which are no
// ADS, are recorded but not counted in flight. Replies of one ADS command can be held back until
// released; nothing behind a held reply overtakes it, as on one TCP stream.
//
// It also fails as a network does, for the chaos campaign: it resets every
// connection and refuses new ones for a while, partitions the link (bytes
// held both ways, then delivered), stalls one direction, or lets new
// connects go unanswered (the system drops them, as a firewall does).
//
// Linux only (POSIX sockets, poll); for tests and benchmarks.

#include "ads/AmsFrame.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace solvane::test {

class DelayRelay {
    template <class F>
    auto Locked(F f) const -> decltype(f())
    {
        std::lock_guard lock(mutex_);
        return f();
    }

public:
    using Clock = std::chrono::steady_clock;

    struct Frame {
        Clock::time_point at;  // request: reached the target; reply: reached the client
        int connection = 0;    // 1, 2, ... in the order the relay accepted them
        std::uint16_t command = 0;
        std::uint32_t invokeId = 0;
        std::uint32_t indexGroup = 0, indexOffset = 0;  // ADS read and write requests
        std::uint32_t length = 0;                       // AMS data length
    };

    // target: the address the relay connects to for each connection it takes.
    DelayRelay(std::string targetAddress, std::uint16_t targetPort, std::chrono::microseconds oneWay,
               std::uint16_t listenPort = 48898)
        : targetAddress_(std::move(targetAddress)), targetPort_(targetPort), delay_(oneWay), listenPort_(listenPort)
    {
    }
    ~DelayRelay() { Stop(); }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // Listens on listenAddress, or on a free 127.x.y.z of its own when empty.
    bool Start(std::string* error = nullptr, const std::string& listenAddress = {})
    {
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0)
            return Fail(error, "eventfd");
        const bool pick = listenAddress.empty();
        for (int attempt = 0; attempt < (pick ? 2000 : 1); ++attempt) {
            address_ = pick ? Candidate() : listenAddress;
            listen_ = ListenOn(address_, listenPort_);
            if (listen_ >= 0)
                break;
            if (!pick || attempt + 1 == 2000)
                return Fail(error, "cannot listen on " + address_ + ": " + std::strerror(errno));
        }
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop()
    {
        if (!thread_.joinable())
            return;
        running_ = false;
        Wake();
        thread_.join();
        for (auto& [id, p] : pairs_) {
            CloseFd(p.client);
            CloseFd(p.server);
        }
        pairs_.clear();
        CloseFd(plug_);
        CloseFd(listen_);
        CloseFd(wake_);
    }

    std::string Address() const { return address_; }
    std::array<std::uint8_t, 4> AddressBytes() const
    {
        in_addr a{};
        inet_pton(AF_INET, address_.c_str(), &a);
        std::array<std::uint8_t, 4> out{};
        std::memcpy(out.data(), &a.s_addr, 4);
        return out;
    }

    std::vector<Frame> Requests() const { return Locked([&] { return requests_; }); }
    std::vector<Frame> Replies() const { return Locked([&] { return replies_; }); }
    int MaxInFlight() const { return Locked([&] { return maxInFlight_; }); }
    int InFlight() const { return Locked([&] { return inFlightCount_; }); }
    int ConnectionsAccepted() const { return Locked([&] { return accepted_; }); }
    // Connections the relay still forwards (a half-closed one counts).
    int OpenConnections() const { return Locked([&] { return static_cast<int>(pairs_.size()); }); }
    // A close travels this much slower than the bytes (0 by default), as
    // when the far end's stack takes a FIN later than the data of other
    // connections: a request sent on another connection after a close can
    // then reach the target before that close does.
    void SetExtraCloseDelay(std::chrono::microseconds extra)
    {
        Locked([&] {
            extraCloseDelay_ = extra;
            return 0;
        });
    }
    // Replies of this ADS command (and everything behind them) wait until
    // Release.
    void HoldReplies(std::uint16_t command)
    {
        Locked([&] {
            held_ = command;
            return 0;
        });
    }
    void Release()
    {
        Locked([&] {
            held_.reset();
            return 0;
        });
        Wake();
    }
    // Replies the relay has from the target and has not delivered yet
    // (complete frames only): those on their way, held, or behind a held one.
    int UndeliveredReplies() const
    {
        return Locked([&] {
            int n = 0;
            for (const auto& [id, p] : pairs_)
                for (const auto& f : p.toClient.frames)
                    n += f.reply && f.end > p.toClient.sent ? 1 : 0;
            return n;
        });
    }
    void ClearRecords()
    {
        Locked([&] {
            requests_.clear();
            replies_.clear();
            maxInFlight_ = inFlightCount_;
            return 0;
        });
    }

    // --- Faults of the network ---
    // Every connection is reset now, and new ones are reset as they come,
    // for refuse.
    void ResetAll(std::chrono::microseconds refuse)
    {
        Locked([&] {
            std::vector<int> ids;
            for (auto& [id, p] : pairs_) {
                ids.push_back(id);
                const linger hard{1, 0};
                for (int fd : {p.client, p.server})
                    if (fd >= 0)
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            for (int id : ids)
                Drop(id);
            refuseUntil_ = Clock::now() + refuse;
            return 0;
        });
        Wake();
    }
    // Nothing crosses toward the target (requests), toward the client
    // (replies), or either way, for duration; then what waited goes, in order.
    enum class Way { ToTarget, ToClient, Both };
    void Hold(Way way, std::chrono::microseconds duration)
    {
        Locked([&] {
            const auto until = Clock::now() + duration;
            if (way != Way::ToClient)
                holdToServerUntil_ = std::max(holdToServerUntil_, until);
            if (way != Way::ToTarget)
                holdToClientUntil_ = std::max(holdToClientUntil_, until);
            return 0;
        });
        Wake();
    }
    // New connects go unanswered for duration: the relay takes none, and with
    // its queue full the system drops them.
    void DropConnects(std::chrono::microseconds duration)
    {
        Locked([&] {
            if (plug_ < 0) {
                listen(listen_, 0);
                plug_ = PlugQueue();
            }
            dropConnectsUntil_ = Clock::now() + duration;
            return 0;
        });
        Wake();
    }
    // Every fault ends now.
    void Heal()
    {
        Locked([&] {
            const auto now = Clock::now();
            refuseUntil_ = holdToServerUntil_ = holdToClientUntil_ = now;
            if (plug_ >= 0)
                dropConnectsUntil_ = now;
            return 0;
        });
        Wake();
    }

private:
    static constexpr std::size_t kMaxFrame = 1 << 20;

    struct PendingFrame {
        std::uint64_t start = 0, end = 0;  // offsets in the direction's stream
        bool reply = false;
        bool ads = false;  // an ADS frame, not one of the firmware loader's
        std::uint16_t command = 0;
        Frame record;
    };
    // One direction of a connection: bytes received and not yet sent, when
    // they become due, and the frames they hold.
    struct Direction {
        std::vector<std::uint8_t> bytes;  // from offset `sent` on
        std::uint64_t sent = 0, received = 0;
        std::deque<std::pair<Clock::time_point, std::uint64_t>> due;  // (time, stream end)
        std::optional<Clock::time_point> finDue;
        bool finSent = false;
        bool sinkGone = false;            // the receiving side can take nothing more
        bool blocked = false;             // its send buffer was full: wait until writable
        std::vector<std::uint8_t> parse;  // not yet cut into frames
        bool raw = false;                 // not AMS/TCP: forwarded without reading
        std::deque<PendingFrame> frames;
    };
    struct Pair {
        int id = 0;
        int client = -1, server = -1;
        std::optional<Clock::time_point> connectDue;  // the connect reaches the target then
        std::optional<Clock::time_point> abortDue;    // the target refused: the client goes then
        bool clientEof = false, serverEof = false;
        Direction toServer, toClient;
    };

    static bool Fail(std::string* error, const std::string& why)
    {
        if (error)
            *error = why;
        return false;
    }

    static std::string Candidate()
    {
        // Second octets 210-249: the simulator keeps to 10-209.
        static std::atomic<unsigned> counter{0};
        const unsigned n = counter.fetch_add(1);
        const unsigned pid = static_cast<unsigned>(getpid());
        return "127." + std::to_string(210 + pid % 40) + "." + std::to_string((pid / 40 + n / 250) % 250) + "." +
               std::to_string(1 + n % 250);
    }

    static int ListenOn(const std::string& address, std::uint16_t port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
            const int e = errno;
            close(fd);
            errno = e;
            return -1;
        }
        return fd;
    }

    static void CloseFd(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    void Wake()
    {
        const std::uint64_t one = 1;
        if (wake_ >= 0)
            [[maybe_unused]] auto n = write(wake_, &one, sizeof one);
    }

    int ConnectTarget() const
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(targetPort_);
        inet_pton(AF_INET, targetAddress_.c_str(), &sa.sin_addr);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd);
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }

    // Cuts what arrived into frames; a request counts as in flight from now.
    void Parse(Pair& p, Direction& d, bool towardServer, Clock::time_point now)
    {
        while (!d.raw) {
            ads::AmsFrameView f;
            std::size_t size = 0;
            const auto status = ads::ParseFrame(d.parse, kMaxFrame, &f, &size);
            if (status == ads::FrameStatus::NeedMore)
                return;
            if (status == ads::FrameStatus::Malformed) {
                d.raw = true;
                d.parse.clear();
                return;
            }
            PendingFrame pf;
            pf.end = d.received - d.parse.size() + size;
            pf.start = pf.end - size;
            pf.reply = (f.header.stateFlags & ads::kFlagResponse) != 0;
            pf.command = f.header.commandId;
            pf.record.at = now;
            pf.record.connection = p.id;
            pf.record.command = f.header.commandId;
            pf.record.invokeId = f.header.invokeId;
            pf.record.length = static_cast<std::uint32_t>(f.data.size());
            if (!pf.reply && f.data.size() >= 8) {
                pf.record.indexGroup = ads::GetU32(f.data.data());
                pf.record.indexOffset = ads::GetU32(f.data.data() + 4);
            }
            pf.ads = f.reserved == 0 && (f.header.stateFlags & ads::kFlagAdsCommand) != 0;
            if (towardServer && !pf.reply && pf.ads) {
                ++inFlight_[{p.id, pf.record.invokeId}];
                ++inFlightCount_;
                maxInFlight_ = std::max(maxInFlight_, inFlightCount_);
            }
            d.frames.push_back(pf);
            d.parse.erase(d.parse.begin(), d.parse.begin() + static_cast<std::ptrdiff_t>(size));
        }
    }

    void Receive(Pair& p, bool fromClient, Clock::time_point now)
    {
        const int fd = fromClient ? p.client : p.server;
        Direction& d = fromClient ? p.toServer : p.toClient;
        std::uint8_t buf[65536];
        const long n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            d.bytes.insert(d.bytes.end(), buf, buf + n);
            d.received += static_cast<std::uint64_t>(n);
            d.due.emplace_back(now + delay_, d.received);
            if (!d.raw) {
                d.parse.insert(d.parse.end(), buf, buf + n);
                Parse(p, d, fromClient, now);
            }
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        (fromClient ? p.clientEof : p.serverEof) = true;  // FIN, or reset: either ends this direction
        d.finDue = now + delay_ + extraCloseDelay_;
    }

    // Sends what is due, up to a held reply; records the frames it completed.
    void Deliver(Pair& p, bool towardServer, Clock::time_point now)
    {
        Direction& d = towardServer ? p.toServer : p.toClient;
        const int fd = towardServer ? p.server : p.client;
        if (fd < 0 || now < (towardServer ? holdToServerUntil_ : holdToClientUntil_))
            return;
        std::uint64_t limit = d.sent;
        for (const auto& [at, end] : d.due)
            if (at <= now)
                limit = end;
        if (!towardServer && held_)
            for (const auto& f : d.frames)
                if (f.reply && f.command == *held_ && f.end > d.sent) {
                    limit = std::min(limit, f.start);
                    break;
                }
        while (d.sent < limit && !d.sinkGone) {
            const long n = send(fd, d.bytes.data(), static_cast<std::size_t>(limit - d.sent), MSG_NOSIGNAL);
            d.blocked = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (n < 0 && (d.blocked || errno == EINTR))
                break;
            if (n <= 0) {
                d.sinkGone = true;  // the receiver went; what it would have got is lost
                break;
            }
            d.bytes.erase(d.bytes.begin(), d.bytes.begin() + n);
            d.sent += static_cast<std::uint64_t>(n);
        }
        if (d.sinkGone) {
            d.sent = d.received;
            d.bytes.clear();
        }
        while (!d.due.empty() && d.due.front().second <= d.sent)
            d.due.pop_front();
        while (!d.frames.empty() && d.frames.front().end <= d.sent) {
            PendingFrame f = d.frames.front();
            d.frames.pop_front();
            f.record.at = now;
            if (towardServer) {
                if (!f.reply)
                    requests_.push_back(f.record);
            } else if (f.reply) {
                replies_.push_back(f.record);
                const auto it = inFlight_.find({p.id, f.record.invokeId});
                if (f.ads && it != inFlight_.end()) {
                    --inFlightCount_;
                    if (--it->second == 0)
                        inFlight_.erase(it);
                }
            }
        }
        if (d.finDue && !d.finSent && *d.finDue <= now && d.sent == d.received) {
            shutdown(fd, SHUT_WR);
            d.finSent = true;
        }
    }

    // What is due later; what was due by now and is still there waits for a
    // writable socket or a release, which wake the loop themselves.
    std::optional<Clock::time_point> NextDue(const Pair& p, Clock::time_point now) const
    {
        std::optional<Clock::time_point> next;
        auto consider = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
        if (p.connectDue)
            consider(*p.connectDue);
        if (p.abortDue)
            consider(*p.abortDue);
        for (const auto until : {holdToServerUntil_, holdToClientUntil_})
            if (until > now)
                consider(until);
        for (const Direction* d : {&p.toServer, &p.toClient}) {
            for (const auto& [at, end] : d->due)
                if (end > d->sent && at > now) {
                    consider(at);
                    break;
                }
            if (d->finDue && !d->finSent && *d->finDue > now)
                consider(*d->finDue);
        }
        return next;
    }

    void Drop(int id)
    {
        auto it = pairs_.find(id);
        if (it == pairs_.end())
            return;
        CloseFd(it->second.client);
        CloseFd(it->second.server);
        for (auto f = inFlight_.begin(); f != inFlight_.end();) {
            if (f->first.first == id) {
                inFlightCount_ -= f->second;
                f = inFlight_.erase(f);
            } else {
                ++f;
            }
        }
        pairs_.erase(it);
    }


    // Connects, delivers and closes what is due by now.
    void Step(Clock::time_point now)
    {
        std::vector<int> finished;
        for (auto& [id, p] : pairs_) {
            if (p.connectDue && *p.connectDue <= now) {
                p.connectDue.reset();
                p.server = ConnectTarget();
                if (p.server < 0)
                    p.abortDue = now + delay_;  // the refusal travels back
            }
            if (p.abortDue) {
                if (*p.abortDue <= now) {
                    // A reset, as a refused connection gets.
                    const linger hard{1, 0};
                    setsockopt(p.client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    finished.push_back(id);
                }
                continue;
            }
            Deliver(p, true, now);
            Deliver(p, false, now);
            if (p.toServer.finSent && p.toClient.finSent)
                finished.push_back(id);
        }
        for (int id : finished)
            Drop(id);
    }

    void Run()
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<int, bool>> who;  // (pair id, client side); id 0: wake, -1: listener
        for (;;) {
            int timeoutMs = 1000;
            {
                std::lock_guard lock(mutex_);
                if (!running_)
                    return;
                const auto now = Clock::now();
                Step(now);
                fds.clear();
                who.clear();
                fds.push_back({wake_, POLLIN, 0});
                who.emplace_back(0, false);
                if (plug_ >= 0 && now >= dropConnectsUntil_)
                    Unplug(now);
                if (plug_ < 0) {
                    fds.push_back({listen_, POLLIN, 0});
                    who.emplace_back(-1, false);
                } else {
                    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(dropConnectsUntil_ - now);
                    timeoutMs = std::min<int>(timeoutMs, static_cast<int>((us.count() + 999) / 1000));
                }
                for (const auto& [id, p] : pairs_) {
                    if (const auto due = NextDue(p, now)) {
                        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*due - now).count();
                        timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<long long>(0, (us + 999) / 1000)));
                    }
                    if (p.client >= 0 && !p.clientEof)
                        fds.push_back({p.client, POLLIN, 0}), who.emplace_back(id, true);
                    if (p.server >= 0 && !p.serverEof)
                        fds.push_back({p.server, POLLIN, 0}), who.emplace_back(id, false);
                    if (p.server >= 0 && p.toServer.blocked)
                        fds.push_back({p.server, POLLOUT, 0}), who.emplace_back(id, false);
                    if (p.client >= 0 && p.toClient.blocked)
                        fds.push_back({p.client, POLLOUT, 0}), who.emplace_back(id, true);
                }
            }
            poll(fds.data(), fds.size(), timeoutMs);

            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                const auto [id, clientSide] = who[i];
                if (id == 0) {
                    std::uint64_t v;
                    [[maybe_unused]] auto n = read(wake_, &v, sizeof v);
                } else if (id == -1) {
                    Accept(now);
                } else if ((fds[i].events & POLLIN) != 0) {
                    auto it = pairs_.find(id);
                    if (it != pairs_.end())
                        Receive(it->second, clientSide, now);
                }
            }
        }
    }

    void Accept(Clock::time_point now)
    {
        // Plugged meanwhile (the loop polled the listener before): the queue
        // stays full.
        if (plug_ < 0)
            TakeWaiting(now, std::nullopt);
    }

    // Takes the connections waiting in the queue: each is forwarded from
    // now on, or reset while new ones are refused; the relay's own plug, when
    // named, just goes.
    void TakeWaiting(Clock::time_point now, std::optional<sockaddr_in> plug)
    {
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (plug && from.sin_port == plug->sin_port && from.sin_addr.s_addr == plug->sin_addr.s_addr) {
                close(fd);
                continue;
            }
            if (now < refuseUntil_) {
                const linger hard{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                close(fd);
                continue;
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            Pair p;
            p.id = ++accepted_;
            p.client = fd;
            p.connectDue = now + delay_;  // the connection request reaches the target then
            pairs_.emplace(p.id, std::move(p));
        }
    }

    // A connection of the relay's own to its listening socket, never taken:
    // with a queue of none, it fills it, and the system drops what comes.
    int PlugQueue()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        return fd;
    }
    // Connects are taken again: the plug goes (and its other end), and the
    // queue is as long as before.
    void Unplug(Clock::time_point now)
    {
        sockaddr_in plugged{};
        socklen_t len = sizeof plugged;
        getsockname(plug_, reinterpret_cast<sockaddr*>(&plugged), &len);
        CloseFd(plug_);
        listen(listen_, 64);
        TakeWaiting(now, plugged);
    }

    const std::string targetAddress_;
    const std::uint16_t targetPort_;
    const std::chrono::microseconds delay_;
    const std::uint16_t listenPort_;
    std::string address_;
    int listen_ = -1, wake_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};

    mutable std::mutex mutex_;  // what follows, between the loop and the test
    std::map<int, Pair> pairs_;
    int accepted_ = 0;
    std::vector<Frame> requests_, replies_;
    // Requests in flight by (connection, invoke id): a client may reuse an id.
    std::map<std::pair<int, std::uint32_t>, int> inFlight_;
    int inFlightCount_ = 0;
    int maxInFlight_ = 0;
    std::optional<std::uint16_t> held_;
    std::chrono::microseconds extraCloseDelay_{0};
    Clock::time_point refuseUntil_{}, holdToServerUntil_{}, holdToClientUntil_{}, dropConnectsUntil_{};
    int plug_ = -1;  // while connects are dropped
};

}  // namespace solvane::test
