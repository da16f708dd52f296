// fwupdate: the Solvane firmware update wizard, and its command line.

#include "wizard/CFWupdateApp.h"
#include "wizard/CommandLine.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    // The command line needs no display and creates no window.
    if (const auto status = solvane::wizard::CommandLineMain(argc, argv))
        return *status;
    QApplication app(argc, argv);
    // The caption of every message box: the executable's name without path
    // and extension.
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    solvane::wizard::CFWupdateApp application;
    application.InitInstance();
    return 0;
}
