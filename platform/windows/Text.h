/*
 * Converts text both ways between UTF-8 and UTF-16 and turns Windows error codes into UTF-8
 * messages. Each conversion asks Windows for the length first, then fills a string of exactly that
 * size.
 */
#pragma once
// UTF-8 and the UTF-16 of Windows' own functions, for the Windows side of
// the platform only.

#include <windows.h>

#include <string>
#include <string_view>

namespace solvane::platform::windows {

inline std::wstring Wide(std::string_view text)
{
    // MultiByteToWideChar fails on a length of zero, so empty text is answered here.
    if (text.empty())
        return {};
    // With the length passed explicitly no terminator is needed or counted: the two UTF-8 bytes of
    // "é" give n = 1.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's text for an error code, without its line end.
inline std::string ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // n is 0 when the system has no text for the code; the empty string then leads to the numbered
    // message below.
    std::string out = n > 0 ? Utf8(std::wstring_view(text, n)) : std::string();
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes Windows allocate the text, which has to go back through
    // LocalFree.
    if (text != nullptr)
        ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "Windows error " + std::to_string(code) : out;
}

}  // namespace solvane::platform::windows
