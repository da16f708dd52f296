// window-place.exe FILE: where the wizard's window is on the desktop this
// program runs on, for the tests that drive it on a Wine virtual desktop
// (Wine draws its frame there, and no X tool sees it). Written to FILE:
//   window L T R B     its frame, in desktop pixels
//   client X Y W H     its client area
//   menu 0|1           whether a menu window is shown
// Exits 1 when there is no such window.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const HWND window = FindWindowW(L"#32770", L"Solvane Firmware Update Tool");
    if (window == nullptr)
        return 1;
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const HWND menu = FindWindowW(L"#32768", nullptr);
    const bool menuShown = menu != nullptr && IsWindowVisible(menu);
    // Whole or not at all: the test reads it as soon as it is there.
    const std::wstring part = std::wstring(argv[1]) + L".part";
    FILE* out = _wfopen(part.c_str(), L"w");
    if (out == nullptr)
        return 2;
    std::fprintf(out, "window %ld %ld %ld %ld\nclient %ld %ld %ld %ld\nmenu %d\n", frame.left, frame.top, frame.right,
                 frame.bottom, origin.x, origin.y, client.right, client.bottom, menuShown ? 1 : 0);
    std::fclose(out);
    return MoveFileExW(part.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 2;
}
