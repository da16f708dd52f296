#include "platform/Network.h"
#include "platform/windows/SystemLibrary.h"
#include "platform/windows/Text.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace solvane::platform {

std::vector<InterfaceAddress> InterfaceAddresses()
{
    std::vector<InterfaceAddress> out;
    static const auto getAdaptersAddresses =
        windows::SystemFunctionAs<decltype(&::GetAdaptersAddresses)>(L"iphlpapi.dll", "GetAdaptersAddresses");
    if (getAdaptersAddresses == nullptr)
        return out;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 3 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        rc = getAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR)
        return out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp)
            continue;
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
            if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET)
                continue;
            InterfaceAddress i;
            i.name = a->FriendlyName != nullptr ? windows::Utf8(a->FriendlyName) : std::string(a->AdapterName);
            i.address = FromSockaddr(*reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr));
            i.prefixLength = u->OnLinkPrefixLength <= 32 ? u->OnLinkPrefixLength : 32;
            i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || IsLoopback(i.address);
            out.push_back(std::move(i));
        }
    }
    return out;
}

}  // namespace solvane::platform
