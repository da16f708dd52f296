// fwupdate: the Solvane firmware update wizard.

#include "firmware/FirmwareImage.h"
#include "resources/FirmwareFormat.h"
#include "wizard/CFWupdateApp.h"
#include "wizard/CFWupdateDlg.h"

#include <QApplication>
#include <QFileInfo>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The version written in the embedded image's header. A real firmware
// carries no header of ours, so then the wizard's target stands for it.
std::string CarriedFirmwareVersion()
{
    const auto image = solvane::firmware::FirmwareImage::Embedded();
    if (image.RecordCount() > 0) {
        if (const auto v = solvane::res::ReadFirmwareVersion(image.Record(0).subspan(solvane::res::kRecordHeaderSize)))
            return std::to_string(v->major) + "." + std::to_string(v->minor);
    }
    return QString::number(static_cast<double>(solvane::wizard::kTargetVersion)).toStdString();
}

void PrintHelp()
{
    std::cout << "Usage: fwupdate [options]\n"
                 "Updates the firmware of a Solvane separation system to the version this program\n"
                 "carries. Without options it opens the update wizard: confirm the three\n"
                 "preconditions, enter the instrument's IP address and follow the pages.\n\n"
                 "  --help       this text\n"
                 "  --version    the program's version and the firmware version it carries\n";
}

// Options answered on the terminal before any QApplication exists, so that
// they work without a display. Returns the exit status when the command line
// was handled here, nothing when the wizard is to open.
std::optional<int> RunCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--version") {
            std::cout << "fwupdate " SOLVANE_VERSION "\nFirmware carried: " << CarriedFirmwareVersion() << "\n";
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto status = RunCommandLine(argc, argv))
        return *status;
    QApplication app(argc, argv);
    // The caption of every message box: the executable's name without path
    // and extension.
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).completeBaseName());
    solvane::wizard::CFWupdateApp application;
    application.InitInstance();
    return 0;
}
