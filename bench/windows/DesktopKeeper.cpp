// Holds the session's desktop for as long as it runs, so that the programs a
// benchmark times one after the other find it there, as on Windows, instead
// of Wine ending its desktop process between them and setting it up again
// for the next program that makes a window. Ends when standard input does.
//
//   desktop_keeper < pipe

#include <windows.h>

int main()
{
    // Attaches this process to the desktop (Wine starts it if need be).
    if (GetDesktopWindow() == nullptr)
        return 1;
    char buffer[64];
    DWORD read = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    return 0;
}
