#include "platform/IcmpEcho.h"

#include "platform/Deadline.h"
#include "platform/HostAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace solvane::platform {

namespace {

std::atomic<std::uint16_t> g_sequence{0};

// The ones' complement sum of 16-bit words, taken low byte first to suit the little-endian store
// by the caller. Bytes 08 00 00 00 12 34 00 01 give 0x0008 + 0x3412 + 0x0100 = 0x351A, inverted
// 0xCAE5, stored as E5 CA.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
    if (size % 2 != 0)
        sum += data[size - 1];
    // Carries are added back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while ((sum >> 16) != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

int OpenSocket(IcmpSocketKind kind, bool* datagram)
{
    if (kind != IcmpSocketKind::Raw) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        // A failed datagram socket is final only when that kind was asked for; otherwise the raw
        // kind is tried next.
        if (fd >= 0 || kind == IcmpSocketKind::Datagram) {
            *datagram = true;
            return fd;
        }
    }
    *datagram = false;
    return ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
}

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool IcmpSocketAvailable(IcmpSocketKind kind)
{
    bool datagram = false;
    Socket s(OpenSocket(kind, &datagram));
    return s.fd() >= 0;
}

bool IcmpEcho(const std::string& host, std::uint32_t timeoutMs, IcmpSocketKind kind)
{
    const std::optional<IPv4> address = ResolveIPv4(host);
    if (!address)
        return false;
    sockaddr_in destination = ToSockaddr(*address, 0);

    // An echo that cannot be sent (a user who may open no ICMP socket, no
    // route) is one that got no reply: false once the time-out has passed,
    // so that a caller's tries keep their pace instead of being spent at once.
    const auto deadline = DeadlineAfter(std::chrono::milliseconds(timeoutMs));
    auto unanswered = [&deadline] {
        for (int left; (left = PollMilliseconds(deadline)) > 0;)
            ::poll(nullptr, 0, left);
        return false;
    };
    bool datagram = false;
    Socket socket(OpenSocket(kind, &datagram));
    if (socket.fd() < 0)
        return unanswered();

    const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = ++g_sequence;
    std::uint8_t request[8] = {ICMP_ECHO, 0, 0, 0};
    const std::uint16_t idNet = htons(identifier), seqNet = htons(sequence);
    std::memcpy(request + 4, &idNet, 2);
    std::memcpy(request + 6, &seqNet, 2);
    const std::uint16_t sum = Checksum(request, sizeof request);
    std::memcpy(request + 2, &sum, 2);
    if (::sendto(socket.fd(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&destination),
                 sizeof destination) != static_cast<ssize_t>(sizeof request))
        return unanswered();

    // A datagram socket's identifier is its own local port, set by the kernel.
    std::uint16_t expectedId = identifier;
    if (datagram) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &len) == 0)
            expectedId = ntohs(local.sin_port);
    }

    for (;;) {
        const int left = PollMilliseconds(deadline);
        if (left <= 0)
            return false;
        pollfd p{socket.fd(), POLLIN, 0};
        const int rc = ::poll(&p, 1, left);
        if (rc == 0) {
            if (PollMilliseconds(deadline) > 0)
                continue;  // a wait cut to poll's range, not the deadline
            return false;
        }
        if (rc < 0)
            continue;
        std::uint8_t buffer[1500];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n <= 0)
            continue;
        std::size_t offset = 0;
        if (!datagram) {  // raw sockets deliver the IP header too
            offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
            if (offset < 20)
                continue;
        }
        if (static_cast<std::size_t>(n) < offset + 8)
            continue;
        const std::uint8_t* icmp = buffer + offset;
        std::uint16_t id, seq;
        std::memcpy(&id, icmp + 4, 2);
        std::memcpy(&seq, icmp + 6, 2);
        if (icmp[0] == ICMP_ECHOREPLY && ntohs(id) == expectedId && ntohs(seq) == sequence &&
            from.sin_addr.s_addr == destination.sin_addr.s_addr)
            return true;
    }
}

}  // namespace solvane::platform
