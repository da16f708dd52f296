#pragma once
// The simulator's transport: listens on its address, accepts connections,
// cuts what each sends into AMS/TCP frames and hands them to a handler, sends
// the replies (some of them late), and closes connections when told, when
// idle or when a peer sends garbage. One thread, one poll loop; the handler
// runs under the simulator's lock.

#include "ads/AmsFrame.h"
#include "platform/HostAddress.h"
#include "platform/Socket.h"
#include "sim/SimulatedController.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace solvane::sim {

class SocketLoop {
public:
    using Time = std::chrono::steady_clock::time_point;

    struct Connection {
        int id = 0;
        platform::IPv4 peer{};
        int loaderFrames = 0;  // firmware loader frames it carried so far
    };
    struct Response {
        std::vector<std::uint8_t> bytes;  // nothing: no reply
        std::chrono::milliseconds delay{0};
        bool closeConnection = false;  // after the reply went out
        bool dropAll = false;          // every connection, after this reply
    };
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual Response OnFrame(const ads::AmsFrameView& frame, std::span<const std::uint8_t> raw,
                                 Connection& connection, Time now) = 0;
        // Timed work of the handler: when it is next due, and doing it.
        virtual std::optional<Time> NextDue() = 0;
        virtual void OnTimer(Time now) = 0;
        // The connection is gone (closed by either side), after its last frame.
        virtual void OnClosed(const Connection&) {}
    };

    // mutex is the simulator's lock: every function below is called with it
    // held, except Stop. The idle close and the silence fault are read from
    // options, under the lock, each time round.
    SocketLoop(std::mutex& mutex, Handler& handler, const ControllerOptions& options);
    ~SocketLoop();
    SocketLoop(const SocketLoop&) = delete;
    SocketLoop& operator=(const SocketLoop&) = delete;

    bool Listen(const platform::IPv4& address, std::uint16_t port, std::string* error);
    void StopListening();
    // While on, new connects go unanswered: the loop takes none, and with its
    // queue full (a connection of its own in it) the system drops them, as
    // it does for a host that has gone quiet.
    void SetConnectsUnanswered(bool on);
    bool Listening() const { return listenFd_ != platform::kNoSocket; }

    // Starts the thread; Stop (without the lock) ends it and closes everything.
    bool Start(std::string* error);
    void Stop();
    bool Running() const { return running_; }
    // Makes the loop look at the switches again.
    void Wake();

    // Every connection closes once its replies are out.
    void CloseAllAfterFlush();
    // Every connection closes now.
    void DropAll();

    int accepted = 0;

private:
    struct Client {
        Connection connection;
        platform::SocketHandle fd = platform::kNoSocket;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        Time lastActivity;
        bool closeAfterFlush = false;
    };
    struct DelayedReply {
        Time due;
        int clientId;
        std::vector<std::uint8_t> bytes;
    };

    void Run();
    int PollTimeoutMs(Time now);
    void Accept(Time now);
    bool Consume(Client& c, Time now);
    void Flush(Client& c);
    void CloseClient(int id);
    void SendDueReplies(Time now);
    void CloseFinished(Time now);

    std::mutex& mutex_;
    Handler& handler_;
    const ControllerOptions& options_;
    std::thread thread_;
    bool running_ = false;
    platform::PollWaker waker_;
    platform::SocketHandle listenFd_ = platform::kNoSocket;
    platform::IPv4 listenAddress_{};
    std::uint16_t listenPort_ = 0;
    platform::SocketHandle plug_ = platform::kNoSocket;  // while connects go unanswered
    std::map<int, Client> clients_;
    int nextClientId_ = 1;
    std::deque<DelayedReply> delayedReplies_;
    bool dropRequested_ = false;
};

}  // namespace solvane::sim
