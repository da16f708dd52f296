// window-place.exe FILE [BOX | #ID]: what the tests of the wizard's window
// cannot see from X. Where the wizard's window is on the desktop this
// program runs on (on a Wine virtual desktop Wine draws its frame, and no X
// tool sees it); with BOX, the text of the message box of that caption; with
// #ID, the text of the wizard's control of that id. Written to FILE, in UTF-8:
//   window L T R B     its frame, in desktop pixels
//   client X Y W H     its client area
//   menu 0|1           whether a menu window is shown
//   text ...           the box's message (with BOX), or the control's text
// Exits 1 when there is no such window.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The longest text of the box's static controls: its message (the other
// one holds the icon).
BOOL CALLBACK LongestStatic(HWND child, LPARAM found)
{
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (lstrcmpiW(cls, L"Static") != 0)
        return TRUE;
    wchar_t text[2048] = {};
    GetWindowTextW(child, text, 2048);
    auto& longest = *reinterpret_cast<std::wstring*>(found);
    if (lstrlenW(text) > static_cast<int>(longest.size()))
        longest = text;
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    const HWND window = FindWindowW(L"#32770", L"Solvane Firmware Update Tool");
    if (window == nullptr)
        return 1;
    std::wstring message;
    if (argc == 3 && argv[2][0] == L'#') {
        const HWND control = GetDlgItem(window, _wtoi(argv[2] + 1));
        if (control == nullptr)
            return 1;
        wchar_t text[2048] = {};
        GetWindowTextW(control, text, 2048);
        message = text;
    } else if (argc == 3) {
        const HWND box = FindWindowW(L"#32770", argv[2]);
        if (box == nullptr)
            return 1;
        EnumChildWindows(box, LongestStatic, reinterpret_cast<LPARAM>(&message));
    }
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const HWND menu = FindWindowW(L"#32768", nullptr);
    const bool menuShown = menu != nullptr && IsWindowVisible(menu);
    // Whole or not at all: the test reads it as soon as it is there.
    const std::wstring part = std::wstring(argv[1]) + L".part";
    FILE* out = _wfopen(part.c_str(), L"wb");
    if (out == nullptr)
        return 2;
    std::fprintf(out, "window %ld %ld %ld %ld\nclient %ld %ld %ld %ld\nmenu %d\n", frame.left, frame.top, frame.right,
                 frame.bottom, origin.x, origin.y, client.right, client.bottom, menuShown ? 1 : 0);
    if (argc == 3)
        std::fprintf(out, "text %s\n", Utf8(message).c_str());
    std::fclose(out);
    return MoveFileExW(part.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}
