#pragma once
// The wizard dialog on the offscreen platform, with its message boxes
// answered by the test and its waits run a hundred times faster.

#include "ads/AdsLib.h"
#include "tests/support/SimHelpers.h"
#include "widgets/CButtonST.h"
#include "widgets/CIPAddressCtrl.h"
#include "widgets/CLabel.h"
#include "widgets/WCheckBox.h"
#include "wizard/CFWupdateDlg.h"
#include "wizard/QtTemplate.h"
#include "wizard/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>

namespace solvane::test {

class WizardFixture : public ::testing::Test {
protected:
    // Twenty times faster leaves a command's 10 s answer time-out half a
    // second of real time, enough for a loaded sanitizer build.
    explicit WizardFixture(double clockFactor = 20.0) : clock_(clockFactor) {}

    void SetUp() override
    {
        QApplication::setApplicationName("fwupdate");
        wizard::SetMessageBoxHandler([this](QWidget*, const QString& caption, const QString& text) {
            captions_.push_back(caption);
            messages_.push_back(text);
        });
        // Saved settings of an unfinished update are not written back unless
        // a test says so.
        wizard::SetQuestionHandler([this](QWidget*, const QString&, const QString& text) {
            questions_.push_back(text);
            return answerYes_;
        });
    }
    void TearDown() override
    {
        dialog_.reset();
        wizard::SetMessageBoxHandler({});
        wizard::SetQuestionHandler({});
        ads::test_hooks::SetConnectFilter({});
    }

    wizard::CFWupdateDlg& MakeDialog(wizard::UpdateSeams seams = {})
    {
        seams.clock = &clock_;
        if (!seams.ping)
            seams.ping = [](const std::string&, std::uint32_t) { return true; };
        dialog_ = std::make_unique<wizard::CFWupdateDlg>(seams);
        dialog_->show();
        QApplication::processEvents();
        return *dialog_;
    }

    template <typename T = QWidget>
    T* Get(int id)
    {
        return static_cast<T*>(dialog_->Control(id));
    }
    QString Text(int id) { return Get<widgets::CLabel>(id)->LabelText(); }
    QColor TitleColour() { return Get<widgets::CLabel>(wizard::IDC_TITLE)->ForeColor(); }
    bool Visible(int id) { return Get(id)->isVisible(); }
    bool Enabled(int id) { return Get(id)->isEnabled(); }
    QString Caption(int id) { return Get<widgets::CButtonST>(id)->text(); }
    // The page's message; with backup, the settings backup that the
    // message box after it names (empty when none is named).
    std::string Told(std::string* backup = nullptr)
    {
        if (backup != nullptr) {
            static const QString kSavedIn = "The settings the Solvane had before the update are saved in ";
            backup->clear();
            for (const QString& m : messages_)
                if (m.startsWith(kSavedIn))
                    *backup = m.mid(kSavedIn.size()).section(". When", 0, 0).toStdString();
        }
        return Text(wizard::IDC_MESSAGE).toStdString();
    }
    void Click(int id)
    {
        Get<widgets::CButtonST>(id)->click();
        QApplication::processEvents();
    }
    // One key event as the window system delivers it: to the focused control
    // of the window (or box) given, else to that window itself.
    static void SendKey(QWidget* window, QEvent::Type type, Qt::Key key, bool autoRepeat = false,
                        unsigned long time = 0)
    {
        QWidget* to = window->focusWidget() != nullptr ? window->focusWidget() : window;
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString(),
                        autoRepeat);
        event.setTimestamp(time);
        QApplication::sendEvent(to, &event);
        QApplication::processEvents();
    }
    void CheckBoxes(bool connected, bool closed, bool noPowerDown)
    {
        Get<widgets::WCheckBox>(wizard::IDC_CHECK_CONNECTED)->setChecked(connected);
        Get<widgets::WCheckBox>(wizard::IDC_CHECK_PROGRAMS_CLOSED)->setChecked(closed);
        Get<widgets::WCheckBox>(wizard::IDC_CHECK_NO_POWER_DOWN)->setChecked(noPowerDown);
    }
    void EnterAddress(const std::array<std::uint8_t, 4>& ip)
    {
        Get<widgets::CIPAddressCtrl>(wizard::IDC_ADDRESS)->SetAddress(ip[0], ip[1], ip[2], ip[3]);
    }
    // Preconditions ticked, address entered, Connect pressed.
    void ConnectTo(const sim::SimulatedController& controller)
    {
        CheckBoxes(true, true, true);
        Click(wizard::IDC_NEXT);
        EnterAddress(controller.AddressBytes());
        Click(wizard::IDC_NEXT);
    }

    platform::ScaledClock clock_;
    std::unique_ptr<wizard::CFWupdateDlg> dialog_;
    std::vector<QString> messages_;
    std::vector<QString> captions_;
    std::vector<QString> questions_;
    bool answerYes_ = false;
};

inline const QColor kLight(240, 240, 240);
inline const QColor kAmber(236, 203, 19);
inline const QColor kGreen(0, 210, 0);

}  // namespace solvane::test
