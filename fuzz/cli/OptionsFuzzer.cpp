// Any arguments (the input split at NUL bytes) for fwupdate's options, and
// any text as an IPv4 address: no crash; options accepted name each
// instrument by an address that reads back as itself; a refusal says why
// and holds no control character of the arguments (it is printed).

#include "cli/Options.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/HostAddress.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace solvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto ip = platform::ParseIPv4(text)) {
        const std::string formatted = platform::FormatIPv4(*ip);
        if (platform::ParseIPv4(formatted) != ip)
            std::abort();
    }
    std::vector<std::string> arguments;
    for (std::size_t begin = 0; begin <= text.size() && arguments.size() < 64;) {
        const std::size_t end = std::min(text.find('\0', begin), text.size());
        arguments.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    const cli::ParsedOptions parsed = cli::ParseOptions(arguments);
    if (!parsed.options) {
        if (parsed.error.empty() || solvane::fuzz::HasControlCharacters(parsed.error))
            std::abort();
        return 0;
    }
    for (const std::string& address : parsed.options->addresses) {
        const auto ip = platform::ParseIPv4(address);
        if (!ip || platform::FormatIPv4(*ip) != address)
            std::abort();
    }
    return 0;
}
