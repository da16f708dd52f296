// fwupdate-wizard.exe: the firmware update wizard as a Windows window
// program. One at a time per session: a second start says so and brings
// the running one to the front.

#include "dialog/DialogTemplate.h"
#include "platform/Network.h"
#include "platform/windows/SessionEnd.h"
#include "platform/windows/Text.h"
#include "update/ExitStatus.h"
#include "winwizard/WizardWindow.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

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
    // --network A.B.C.D/N ...: the address page's search held to these.
    std::vector<platform::IPv4Network> networks;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> arguments;
    for (int i = 1; argv != nullptr && i < argc; ++i)
        arguments.push_back(platform::windows::Utf8(argv[i]));
    if (argv != nullptr)
        LocalFree(argv);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto network = i + 1 < arguments.size() && argument == "--network"
                                 ? platform::ParseNetwork(arguments[i + 1])
                                 : std::nullopt;
        if (!network) {
            MessageBoxW(nullptr,
                        platform::windows::Wide("Usage: fwupdate-wizard [--network A.B.C.D/N ...]\n'" + argument +
                                                "' is not understood.")
                            .c_str(),
                        platform::windows::Wide(winwizard::kApplicationName).c_str(), MB_OK | MB_ICONERROR);
            ReleaseMutex(mutex);
            CloseHandle(mutex);
            return update::kExitBadArguments;
        }
        networks.push_back(*network);
        ++i;
    }
    int status = 0;
    {
        winwizard::WizardWindow wizard;
        wizard.SetSearchNetworks(std::move(networks));
        status = wizard.Run(instance);
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return status;
}
