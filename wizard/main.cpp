// fwupdate: the Solvane firmware update wizard, and its command line.

#include "cli/CommandLine.h"
#include "platform/Interruptions.h"
#include "wizard/CFWupdateApp.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    // Ctrl-C in the terminal the program was started from, a closed terminal
    // or a request to end never leave an instrument stopped half-way.
    solvane::platform::InstallInterruptionHandling();
    // The command line needs no display and creates no window.
    // Only --network: the window, its search held to those networks.
    std::vector<solvane::platform::IPv4Network> networks;
    if (const auto status =
            solvane::cli::CommandLineMain(argc, argv, solvane::cli::Window::WhereDisplayed, &networks))
        return *status;
    solvane::wizard::CFWupdateApp::SetSearchNetworks(std::move(networks));
    QApplication app(argc, argv);
    // The caption of every message box: the executable's name without path
    // and extension.
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    solvane::wizard::CFWupdateApp application;
    application.InitInstance();
    return solvane::wizard::CFWupdateApp::ExitStatus();
}
