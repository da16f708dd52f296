#pragma once
// A plain TCP exchange of the sizes of the poll thread's ADS read (request 50
// bytes, reply 123 bytes) on loopback: the physical limit for any protocol on
// this machine, which the ADS figures are held against.

#include "bench/support/Percentiles.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace solvane::bench {

inline constexpr std::size_t kEchoRequestSize = 50;
inline constexpr std::size_t kEchoReplySize = 123;

// Answers every request with a reply until the client goes.
inline void ServeEcho(int listener)
{
    const int fd = ::accept(listener, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::uint8_t in[kEchoRequestSize], out[kEchoReplySize] = {};
    for (;;) {
        if (::recv(fd, in, sizeof in, MSG_WAITALL) != sizeof in)
            break;
        ::send(fd, out, sizeof out, MSG_NOSIGNAL);
    }
    ::close(fd);
}

// A listener on 127.0.0.254 with a port of the kernel's choice, in addr.
inline int EchoListener(sockaddr_in& addr)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(0x7F0000FE);
    addr.sin_port = 0;
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listener, 1);
    return listener;
}

class EchoClient {
public:
    explicit EchoClient(const sockaddr_in& addr) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    ~EchoClient() { ::close(fd_); }
    EchoClient(const EchoClient&) = delete;
    EchoClient& operator=(const EchoClient&) = delete;

    // One request and its reply, timed into samples.
    void RoundTrip(Samples& samples)
    {
        const auto t0 = std::chrono::steady_clock::now();
        ::send(fd_, request_, sizeof request_, MSG_NOSIGNAL);
        ::recv(fd_, reply_, sizeof reply_, MSG_WAITALL);
        samples.Add(std::chrono::steady_clock::now() - t0);
    }

private:
    int fd_;
    std::uint8_t request_[kEchoRequestSize] = {};
    std::uint8_t reply_[kEchoReplySize];
};

}  // namespace solvane::bench
