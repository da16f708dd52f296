// window-message.exe WHAT: asks the wizard's window, as other programs do
// (the task bar, a tool that sends the window menu's key), for what would
// run one of Windows' own loops, or presses its close box as the frame
// does: posts one message to it and exits.
//   keymenu      WM_SYSCOMMAND SC_KEYMENU, the window menu by its key
//   mousemenu    WM_SYSCOMMAND SC_MOUSEMENU on the window's icon, as a
//                click there asks for it
//   contextmenu  WM_CONTEXTMENU at the title bar
//   popupmenu    0x0313, the task bar's window menu at the title bar
//   closebox     WM_NCLBUTTONDOWN on the close box
// Exits 1 when there is no such window, 2 on anything else.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const HWND window = FindWindowW(L"#32770", L"Solvane Firmware Update Tool");
    if (window == nullptr)
        return 1;
    RECT frame{};
    GetWindowRect(window, &frame);
    // Points of the frame, in screen pixels: the middle of the title bar,
    // the icon at its left end and the close box at its right end.
    const int border = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    const int y = frame.top + border + GetSystemMetrics(SM_CYCAPTION) / 2;
    const LPARAM title = MAKELPARAM((frame.left + frame.right) / 2, y);
    const LPARAM icon = MAKELPARAM(frame.left + border + 8, y);
    const LPARAM closeBox = MAKELPARAM(frame.right - border - 10, y);
    const std::wstring what = argv[1];
    BOOL posted = FALSE;
    if (what == L"keymenu")
        posted = PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    else if (what == L"mousemenu")
        posted = PostMessageW(window, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, icon);
    else if (what == L"contextmenu")
        posted = PostMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), title);
    else if (what == L"popupmenu")
        posted = PostMessageW(window, 0x0313, 0, title);
    else if (what == L"closebox")
        posted = PostMessageW(window, WM_NCLBUTTONDOWN, HTCLOSE, closeBox);
    else
        return 2;
    return posted ? 0 : 2;
}
