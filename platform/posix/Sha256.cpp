#include "platform/Sha256.h"

#include <gcrypt.h>

#include <array>
#include <mutex>

namespace solvane::platform {

std::string Sha256Hex(std::string_view text)
{
    // The library wants to be told once that it is used before it hashes.
    static std::once_flag started;
    std::call_once(started, [] { gcry_check_version(nullptr); });
    std::array<unsigned char, 32> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), text.data(), text.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace solvane::platform
