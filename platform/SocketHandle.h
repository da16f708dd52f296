#pragma once
// What names a socket to the system: a file descriptor on Linux, Winsock's
// SOCKET on Windows.

#include <cstdint>

namespace solvane::platform {

#if defined(_WIN32)
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

}  // namespace solvane::platform
