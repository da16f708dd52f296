#include "wizard/CFWupdateApp.h"

#include "platform/SingleInstance.h"
#include "wizard/CFWupdateDlg.h"
#include "wizard/MessageBox.h"

namespace solvane::wizard {

namespace {
int g_exitStatus = 0;
std::vector<platform::IPv4Network> g_searchNetworks;
}  // namespace

CFWupdateApp::CFWupdateApp(std::function<void()> runWizard, std::string lockName)
    : runWizard_(std::move(runWizard)), lockName_(std::move(lockName))
{
    if (!runWizard_)
        runWizard_ = [] {
            CFWupdateDlg dialog;
            dialog.SetSearchNetworks(g_searchNetworks);
            dialog.exec();
        };
}

void CFWupdateApp::SetSearchNetworks(std::vector<platform::IPv4Network> networks)
{
    g_searchNetworks = std::move(networks);
}

int CFWupdateApp::ExitStatus()
{
    return g_exitStatus;
}

void CFWupdateApp::SetExitStatus(int status)
{
    g_exitStatus = status;
}

bool CFWupdateApp::InitInstance()
{
    // Sockets need no start-up call on this platform; this is where it would go.
    // The guard is held until the process ends, however it ends.
    static platform::SingleInstanceLock* guard = nullptr;
    auto* lock = new platform::SingleInstanceLock(lockName_);
    if (!lock->Held()) {
        const std::string text = lock->AlreadyExists()
                                     ? std::string(kAlreadyRunning)
                                     : std::string(kGuardNotTaken) + " (" + lock->Reason() + ").";
        delete lock;
        ShowMessageBox(nullptr, QString::fromStdString(text));
        return false;
    }
    delete guard;
    guard = lock;
    runWizard_();
    return false;
}

}  // namespace solvane::wizard
