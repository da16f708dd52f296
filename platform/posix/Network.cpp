#include "platform/Network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>

namespace solvane::platform {

std::vector<InterfaceAddress> InterfaceAddresses()
{
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET || (it->ifa_flags & IFF_UP) == 0)
            continue;
        InterfaceAddress a;
        a.name = it->ifa_name != nullptr ? it->ifa_name : "";
        a.address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(it->ifa_addr));
        if (it->ifa_netmask != nullptr && it->ifa_netmask->sa_family == AF_INET)
            a.prefixLength = std::popcount(ToU32(FromSockaddr(*reinterpret_cast<const sockaddr_in*>(it->ifa_netmask))));
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0 || IsLoopback(a.address);
        out.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace solvane::platform
