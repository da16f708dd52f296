// wizard-screenshots <folder>: walks the wizard through its pages against a
// simulated instrument on the offscreen platform and saves a picture of each
// page, for the documentation.

#include "firmware/DownloadFirmware.h"
#include "sim/SimulatedController.h"
#include "widgets/CIPAddressCtrl.h"
#include "widgets/WCheckBox.h"
#include "wizard/CFWupdateDlg.h"
#include "wizard/QtTemplate.h"
#include "wizard/MessageBox.h"

#include <QApplication>
#include <QPushButton>

#include <iostream>

using namespace solvane;

namespace {

void Save(wizard::CFWupdateDlg& dialog, const QString& folder, const char* name)
{
    // Pending layout and paint events run first, so the picture shows the page as it now stands
    // and not as it was before the last click.
    QApplication::processEvents();
    const QString path = folder + "/" + name;
    if (!dialog.grab().save(path))
        std::cerr << "cannot write " << path.toStdString() << "\n";
}

void Click(wizard::CFWupdateDlg& dialog, int id)
{
    // The cast is unchecked: id must name a push button of the dialog.
    static_cast<QPushButton*>(dialog.Control(id))->click();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: wizard-screenshots <folder>\n";
        return 2;
    }
    // Must come before QApplication, which picks its platform plug-in while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("fwupdate");
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Messages go to a handler that does nothing, so no box waits for a click that never comes.
    wizard::SetMessageBoxHandler([](QWidget*, const QString&, const QString&) {});

    sim::ControllerOptions options;
    options.bootDelay = std::chrono::milliseconds(100);
    sim::SimulatedController controller(options);
    std::string error;
    if (!controller.Start(&error)) {
        std::cerr << error << "\n";
        return 1;
    }
    const auto ip = controller.AddressBytes();

    // Null until the dialog exists: the dialog is built from the seams, yet the download seam
    // needs the dialog, so it captures this pointer by reference.
    wizard::CFWupdateDlg* current = nullptr;
    wizard::UpdateSeams seams;
    seams.ping = [](const std::string&, std::uint32_t) { return true; };
    seams.download = [&](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        if (current != nullptr && !current->property("shot").toBool()) {
            // Set before Save, which runs pending events: a call made from there, or a later one,
            // finds the flag and takes no second picture. A property never set reads as false.
            current->setProperty("shot", true);
            Save(*current, folder, "page3-updating.png");
        }
        return firmware::DownloadFirmware(b0, b1, b2, b3);
    };
    wizard::CFWupdateDlg dialog(seams);
    current = &dialog;
    dialog.show();
    Save(dialog, folder, "page1-requirements.png");

    for (int id : {wizard::IDC_CHECK_CONNECTED, wizard::IDC_CHECK_PROGRAMS_CLOSED, wizard::IDC_CHECK_NO_POWER_DOWN})
        static_cast<widgets::WCheckBox*>(dialog.Control(id))->setChecked(true);
    Click(dialog, wizard::IDC_NEXT);
    static_cast<widgets::CIPAddressCtrl*>(dialog.Control(wizard::IDC_ADDRESS))->SetAddress(ip[0], ip[1], ip[2], ip[3]);
    Save(dialog, folder, "page2-address.png");

    Click(dialog, wizard::IDC_NEXT);
    Save(dialog, folder, "page3-ready.png");

    // This press leads into the download seam above, which adds page3-updating.png between the
    // pictures of the ready and the finished page.
    Click(dialog, wizard::IDC_NEXT);
    Save(dialog, folder, "page4-finished.png");
    dialog.Driver().Disconnect();
    return 0;
}
