#pragma once
// What several fuzz targets need: a peer's listening socket on a loopback
// address of the fuzzing process's own, and a look for control characters
// in what is to be shown.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace solvane::fuzz {

// A socket listening on port of 127.<first + pid % 20>.x.y, an address no
// other fuzzing process takes; its address in ip. -1 when none is free.
inline int ListenOnAnAddressOfItsOwn(std::uint8_t first, std::uint16_t port, std::array<std::uint8_t, 4>& ip)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const unsigned pid = static_cast<unsigned>(::getpid());
    for (unsigned attempt = 0; attempt < 250; ++attempt) {
        ip = {127, static_cast<std::uint8_t>(first + pid % 20), static_cast<std::uint8_t>(attempt),
              static_cast<std::uint8_t>(1 + (pid / 20) % 250)};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

// Whether text holds a C0 control character or DEL.
inline bool HasControlCharacters(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace solvane::fuzz
