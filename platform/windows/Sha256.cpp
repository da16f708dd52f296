/*
 * Computes the SHA-256 of a text with Windows' own CNG library and returns it as 64 lowercase hex
 * digits. The functions and the algorithm provider are obtained at the first call and kept in
 * statics, while each call makes and destroys its own hash object. If a step fails, an exception
 * is thrown and no digest is returned.
 */
#include "platform/Sha256.h"

#include "platform/windows/SystemLibrary.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <stdexcept>

namespace solvane::platform {

namespace {

// CNG's hashing, loaded at the first hash.
template <typename Function>
Function Cng(const char* name)
{
    return windows::SystemFunctionAs<Function>(L"bcrypt.dll", name);
}

}  // namespace

std::string Sha256Hex(std::string_view text)
{
    std::array<unsigned char, 32> digest{};
    // These statics must come before algorithm, whose initializer calls open. A failed lookup is
    // kept as well, so later calls throw too.
    static const auto open = Cng<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
    static const auto create = Cng<decltype(&::BCryptCreateHash)>("BCryptCreateHash");
    static const auto data = Cng<decltype(&::BCryptHashData)>("BCryptHashData");
    static const auto finish = Cng<decltype(&::BCryptFinishHash)>("BCryptFinishHash");
    static const auto destroy = Cng<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash");
    // The provider is opened once and shared: each hash has its own object.
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (open == nullptr || !BCRYPT_SUCCESS(open(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            h = nullptr;
        return h;
    }();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Every pointer is checked before the first use, and each later step runs only if the one
    // before succeeded.
    bool done = algorithm != nullptr && create != nullptr && data != nullptr && finish != nullptr &&
                destroy != nullptr && BCRYPT_SUCCESS(create(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    done = done && BCRYPT_SUCCESS(data(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                                       static_cast<ULONG>(text.size()), 0));
    done = done && BCRYPT_SUCCESS(finish(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    // A non-null hash means create ran, so destroy was already found non-null. This comes before
    // the throw so that a failed hash is released too.
    if (hash != nullptr)
        destroy(hash);
    if (!done)
        throw std::runtime_error("the system's SHA-256 is not available");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // High half first: the byte 0xAF becomes "af", and 0x05 keeps its zero as "05".
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

}  // namespace solvane::platform
