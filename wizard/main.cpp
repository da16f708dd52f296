// fwupdate: the Solvane firmware update wizard, and its command line.

#include "cli/CommandLine.h"
#include "wizard/CFWupdateApp.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    // The command line needs no display and creates no window.
    if (const auto status = solvane::cli::CommandLineMain(argc, argv, solvane::cli::Window::WhereDisplayed))
        return *status;
    QApplication app(argc, argv);
    // The caption of every message box: the executable's name without path
    // and extension.
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    solvane::wizard::CFWupdateApp application;
    application.InitInstance();
    return 0;
}
