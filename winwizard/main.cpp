// fwupdate-wizard.exe: the firmware update wizard as a Windows window
// program. One at a time per session: a second start says so and brings
// the running one to the front.

#include "dialog/DialogTemplate.h"
#include "platform/windows/SessionEnd.h"
#include "platform/windows/Text.h"
#include "update/ExitStatus.h"
#include "winwizard/WizardWindow.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    using namespace solvane;
    const std::wstring title = platform::windows::Wide(dialog::kDialogTitle);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"SOLVANEFWUPDATE");
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxW(nullptr, L"The Solvane Firmware Update Tool is already running.",
                    platform::windows::Wide(winwizard::kApplicationName).c_str(),
                    MB_OK | MB_ICONINFORMATION);
        if (HWND first = FindWindowW(L"#32770", title.c_str()); first != nullptr) {
            if (IsIconic(first))
                ShowWindow(first, SW_RESTORE);
            SetForegroundWindow(first);
        }
        if (mutex != nullptr)
            CloseHandle(mutex);
        return update::kExitNotStarted;
    }
    // A log-off or shut-down while the instrument is stopped is held back,
    // naming the update, until its settings are written back. Its window is
    // made while the dialog comes up (an update is several clicks away), so
    // the start does not wait for a second thread's window.
    platform::windows::HoldBackEndOfSession(false);
    int status = 0;
    {
        winwizard::WizardWindow wizard;
        status = wizard.Run(instance);
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return status;
}
