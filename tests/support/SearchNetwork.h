#pragma once
// What a search for controllers meets, on loopback: a 127.252.N.0/24 of the
// test's own, a TCP listener on port 48898 that is no controller, and an
// address that never answers. Every search in a test names such a network.

#include "platform/Deadline.h"
#include "platform/Network.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace solvane::test {

// 127.252.N.0/24: no simulator of another test lands there (theirs take
// 127.10-209.x.y, the relays 127.210-249.x.y), and a listener on its .255
// (port 48899, outside the search) claims it while the test runs, so two
// tests running at once never share one.
class OwnNetwork {
public:
    OwnNetwork()
    {
        std::random_device random;
        const unsigned start = random() % 250;
        for (unsigned i = 0; i < 250 && claim_ == platform::kNoSocket; ++i) {
            third_ = static_cast<std::uint8_t>((start + i) % 250);
            claim_ = platform::Listen(Host(255), 48899, 1, nullptr);
        }
        if (claim_ == platform::kNoSocket)
            ADD_FAILURE() << "no 127.252.N.0/24 left to claim";
    }
    ~OwnNetwork() { platform::CloseSocket(claim_); }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;

    platform::IPv4 Host(int host) const { return platform::IPv4{{127, 252, third_, static_cast<std::uint8_t>(host)}}; }
    std::string HostText(int host) const { return platform::FormatIPv4(Host(host)); }
    platform::IPv4Network Network() const { return platform::NetworkOf(Host(0), 24); }
    std::string Text() const { return platform::FormatNetwork(Network()); }

private:
    std::uint8_t third_ = 0;
    platform::SocketHandle claim_ = platform::kNoSocket;
};

// A TCP server on port 48898 that is no controller: it takes each
// connection, reads what comes, answers as a web server would and closes.
class PlainListener {
public:
    explicit PlainListener(const platform::IPv4& address)
    {
        std::string error;
        listener_ = platform::Listen(address, 48898, 16, &error);
        if (listener_ == platform::kNoSocket) {
            ADD_FAILURE() << "plain listener: " << error;
            return;
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~PlainListener()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        platform::CloseSocket(listener_);
    }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    int Accepted() const { return accepted_.load(); }

private:
    void Serve()
    {
        while (!stop_) {
            platform::PollEntry p{listener_, platform::kPollReadable, 0};
            if (platform::Poll(std::span(&p, 1), 20) != 1)
                continue;
            const platform::SocketHandle c = platform::Accept(listener_, nullptr);
            if (c == platform::kNoSocket)
                continue;
            ++accepted_;
            platform::PollEntry in{c, platform::kPollReadable, 0};
            if (platform::Poll(std::span(&in, 1), 2000) == 1) {
                std::uint8_t buffer[512];
                platform::Receive(c, buffer, true);
                static constexpr char kAnswer[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                platform::Send(c, std::span(reinterpret_cast<const std::uint8_t*>(kAnswer), sizeof kAnswer - 1));
            }
            platform::CloseSocket(c);
        }
    }

    platform::SocketHandle listener_ = platform::kNoSocket;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
};

// An address whose port 48898 takes no connection and answers nothing, as a
// host behind a firewall that drops: a listener whose queue of connections
// (backlog 0) holds one that is never taken, so the kernel drops every
// further SYN. Linux's behaviour; the Linux build's tests only.
class SilentAddress {
public:
    explicit SilentAddress(const platform::IPv4& address)
    {
        std::string error;
        listener_ = platform::Listen(address, 48898, 0, &error);
        if (listener_ == platform::kNoSocket) {
            ADD_FAILURE() << "silent address: " << error;
            return;
        }
        filler_ = platform::OpenTcpSocket(true);
        if (platform::ConnectBefore(filler_, address, 48898, platform::DeadlineAfter(std::chrono::seconds(5))) !=
            platform::ConnectResult::Connected)
            ADD_FAILURE() << "the silent address's queue could not be filled";
    }
    ~SilentAddress()
    {
        platform::CloseSocket(filler_);
        platform::CloseSocket(listener_);
    }
    SilentAddress(const SilentAddress&) = delete;
    SilentAddress& operator=(const SilentAddress&) = delete;

private:
    platform::SocketHandle listener_ = platform::kNoSocket;
    platform::SocketHandle filler_ = platform::kNoSocket;
};

}  // namespace solvane::test
