#pragma once
// The application: refuses a second copy in the same user session, then runs
// the wizard modally. When the wizard closes, the process ends.

#include "platform/Network.h"

#include <functional>
#include <string>
#include <vector>

namespace solvane::wizard {

inline constexpr char kSingleInstanceName[] = "SOLVANEFWUPDATE";
inline constexpr char kAlreadyRunning[] = "Solvane firmware update tool is already running!";
// Followed by the reason in parentheses. Not knowing whether another copy
// runs, the program does not start: two copies could update one instrument.
inline constexpr char kGuardNotTaken[] =
    "Solvane firmware update tool cannot make sure that it runs only once, and does not start";

class CFWupdateApp {
public:
    // runWizard shows the wizard modally; tests replace it. lockName is the
    // guard's name (tests use their own so they never meet a real copy).
    explicit CFWupdateApp(std::function<void()> runWizard = {}, std::string lockName = kSingleInstanceName);

    // Returns false in every case: the process ends afterwards.
    bool InitInstance();

    // The program's exit status: 0 unless an interruption held through an
    // update ends it with that update's status.
    static int ExitStatus();
    static void SetExitStatus(int status);
    // Where the wizard's search looks (fwupdate --network ...); none: the
    // interfaces' own networks.
    static void SetSearchNetworks(std::vector<platform::IPv4Network> networks);

private:
    std::function<void()> runWizard_;
    std::string lockName_;
};

}  // namespace solvane::wizard
