#include "platform/Network.h"

namespace solvane::platform {

std::uint32_t ToU32(const IPv4& address)
{
    return static_cast<std::uint32_t>(address[0]) << 24 | static_cast<std::uint32_t>(address[1]) << 16 |
           static_cast<std::uint32_t>(address[2]) << 8 | static_cast<std::uint32_t>(address[3]);
}

IPv4 FromU32(std::uint32_t value)
{
    return IPv4{{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
}

namespace {

std::uint32_t MaskOf(int prefixLength)
{
    return prefixLength <= 0 ? 0 : ~std::uint32_t{0} << (32 - prefixLength);
}

}  // namespace

IPv4Network NetworkOf(const IPv4& address, int prefixLength)
{
    return IPv4Network{FromU32(ToU32(address) & MaskOf(prefixLength)), prefixLength};
}

bool IPv4Network::Contains(const IPv4& address) const
{
    return (ToU32(address) & MaskOf(prefixLength)) == ToU32(base);
}

IPv4 IPv4Network::Host(std::uint64_t i) const
{
    const std::uint64_t offset = prefixLength >= 31 ? i : i + 1;
    return FromU32(static_cast<std::uint32_t>(ToU32(base) + offset));
}

std::optional<IPv4Network> ParseNetwork(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto address = ParseIPv4(text.substr(0, slash));
    const std::string length = text.substr(slash + 1);
    if (!address || length.empty() || length.size() > 2)
        return std::nullopt;
    int n = 0;
    for (char c : length) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > 32)
        return std::nullopt;
    return NetworkOf(*address, n);
}

std::optional<IPv4> FirstInterfaceAddress()
{
    for (const InterfaceAddress& a : InterfaceAddresses())
        if (!a.loopback)
            return a.address;
    return std::nullopt;
}

std::string FormatNetwork(const IPv4Network& network)
{
    return FormatIPv4(network.base) + "/" + std::to_string(network.prefixLength);
}

}  // namespace solvane::platform
