// fwupdate: the Solvane firmware update wizard.

#include "wizard/CFWupdateApp.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The caption of every message box: the executable's name without path
    // and extension.
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    solvane::wizard::CFWupdateApp application;
    application.InitInstance();
    return 0;
}
