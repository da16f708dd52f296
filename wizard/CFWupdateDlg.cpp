#include "wizard/CFWupdateDlg.h"

#include "firmware/ProgressWindow.h"
#include "platform/HostAddress.h"
#include "platform/WindowMessages.h"
#include "resources/Resources.h"
#include "solvane/BuildSettings.h"
#include "widgets/CButtonST.h"
#include "widgets/CIPAddressCtrl.h"
#include "widgets/CLabel.h"
#include "widgets/StaticStyle.h"
#include "widgets/WCheckBox.h"
#include "wizard/DialogTemplate.h"
#include "wizard/MessageBox.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include <cmath>

namespace solvane::wizard {

using namespace std::chrono_literals;
using widgets::CButtonST;
using widgets::CLabel;

namespace {

const QColor kLight(240, 240, 240);
const QColor kAmber(236, 203, 19);
const QColor kGreen(0, 210, 0);

constexpr int kIconId = 133;
constexpr int kBackgroundId = 149;
constexpr int kProgressRange = 82;

const char kTextPleaseConfirm[] = "Please confirm the update requirements by clicking the checkboxes above!";
const char kTextIpEmpty[] = "The IP field is empty! Please enter a valid IP address first.";
const char kTextPreparing[] = "Preparing for the update process";
const char kTextEnterAddress[] = "Please enter the IP-address of your Solvane Hardware below and click next.";
const char kTextFailedTitle[] = "Update Process failed...";
const char kTextNoConnection[] = "Couldn't connect to Solvane System";
const char kTextNotCompatible[] = "The Solvane is not compatible to this Firmware Version!";
const char kTextStopped[] = "Update stopped";
const char kTextNewer[] = "The Solvane is already using a newer firmware version!";
const char kTextFinished[] = "Update Process finished";
const char kTextSameVersion[] = "The Solvane is already using this firmware version!";
const char kTextConnected[] = "SOLVANE successfully connected. You can continue the process by pressing Update";
const char kTextUpdating[] = "Update in Process ...";
const char kTextUpdatingMessage[] = "The program is updating your Solvane hardware. This may take several minutes.";
const char kTextDontPowerDown[] = "Don't power down your PC and the Solvane now.";
const char kTextInstalled[] = "The latest version of the Solvane firmware has been successfully installed.";
const char kTextWelcome[] = "Welcome to Varnel Solvane Firmware Update";
const char kTextGuide[] = "The Varnel Firmware Wizard will guilde you through the following steps.";
const char kTextCheckBoxes[] = "Check the boxes and click next to continue.";
const char kTextUpdateFailed[] = "Firmware update failed due to unknown error! Please contact Varnel!";
const char kTextSettingsNotRestored[] =
    "The new firmware is installed, but the instrument settings could not be restored! Please contact Varnel!";
const char kTextFailedAndSettingsNotRestored[] =
    "Firmware update failed and the instrument settings could not be restored! Please contact Varnel!";

QPixmap BitmapResource(int id)
{
    const auto bytes = res::Find(res::ResourceType::Bitmap, id);
    QPixmap pixmap;
    pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "BMP");
    return pixmap;
}

QIcon IconResource(int id)
{
    const auto bytes = res::Find(res::ResourceType::Icon, id);
    QPixmap pixmap;
    QIcon icon;
    if (pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "ICO"))
        icon.addPixmap(pixmap);
    return icon;
}

QString FormatVersion(float version)
{
    return QString::asprintf("%.3f", static_cast<double>(version));
}

}  // namespace

CFWupdateDlg::CFWupdateDlg(UpdateSeams seams, QWidget* parent)
    : CBitmapDialog(parent),
      m_icon(IconResource(kIconId)),
      m_driver(seams.clock != nullptr ? *seams.clock : platform::SystemClock()),
      m_seams(WithDefaults(std::move(seams)))
{
    // A caption and a frame, but no system menu: no close, minimise or
    // maximise box. Escape still cancels (QDialog's reject).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromUtf8(kDialogTitle));
    CreateControls();
    OnInitDialog();
}

CFWupdateDlg::~CFWupdateDlg() = default;

QWidget* CFWupdateDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CFWupdateDlg::CreateControls()
{
    const double dpi = QGuiApplication::primaryScreen() != nullptr
                           ? QGuiApplication::primaryScreen()->logicalDotsPerInchY()
                           : 96.0;
    // The template's rectangles were laid out for a narrow 8-point dialog
    // font; Liberation Sans at 7.5 points sets every text in them unclipped.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(7.5);
    setFont(font);
    setFixedSize(DluToPixelsX(kDialogWidthDlu, dpi), DluToPixelsY(kDialogHeightDlu, dpi));

    QWidget* previous = nullptr;
    for (const ControlTemplate& t : DialogControls()) {
        const QString text = QString::fromUtf8(t.text);
        QWidget* w = nullptr;
        switch (t.kind) {
        case ControlClass::PushButton:
        case ControlClass::DefaultPushButton: {
            auto* b = new CButtonST(text, this);
            if (t.kind == ControlClass::DefaultPushButton) {
                b->setDefault(true);
            }
            w = b;
            break;
        }
        case ControlClass::CheckBox:
            w = new widgets::WCheckBox(text, this);
            break;
        case ControlClass::Static: {
            auto* label = new CLabel(this);
            label->SetLabelText(text);
            std::uint32_t style = widgets::SS_LEFT;
            if (t.align == Align::Centre)
                style = widgets::SS_CENTER;
            else if (t.align == Align::CentreBoth)
                style = widgets::SS_CENTER | widgets::SS_CENTERIMAGE;
            else if (t.align == Align::Right)
                style = widgets::SS_RIGHT;
            label->ModifyStyle(widgets::SS_TYPEMASK | widgets::SS_CENTERIMAGE, style);
            w = label;
            break;
        }
        case ControlClass::Picture: {
            auto* picture = new QLabel(this);
            picture->setPixmap(BitmapResource(t.picture));
            picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = picture;
            break;
        }
        case ControlClass::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            w = bar;
            break;
        }
        case ControlClass::IpAddress:
            w = new widgets::CIPAddressCtrl(this);
            break;
        }
        w->setGeometry(DluToPixels(t.x, t.y, t.width, t.height, dpi));
        w->setVisible(t.visible);
        w->setEnabled(t.enabled);
        m_controls[t.id] = w;
        if (t.kind == ControlClass::Static || t.kind == ControlClass::Picture)
            w->setFocusPolicy(Qt::NoFocus);
        else {
            if (previous != nullptr)
                setTabOrder(previous, w);
            previous = w;
        }
    }

    // Binding the members to their controls.
    auto label = [this](int id) { return static_cast<CLabel*>(m_controls.at(id)); };
    auto button = [this](int id) { return static_cast<CButtonST*>(m_controls.at(id)); };
    auto check = [this](int id) { return static_cast<widgets::WCheckBox*>(m_controls.at(id)); };
    m_titleLabel = label(IDC_TITLE);
    m_addressField = static_cast<widgets::CIPAddressCtrl*>(m_controls.at(IDC_ADDRESS));
    m_progressBar = static_cast<QProgressBar*>(m_controls.at(IDC_PROGRESS));
    m_cancelButton = button(IDC_CANCEL);
    m_targetVersionText = label(IDC_TARGET_VERSION);
    m_checkConnected = check(IDC_CHECK_CONNECTED);
    m_checkProgramsClosed = check(IDC_CHECK_PROGRAMS_CLOSED);
    m_checkNoPowerDown = check(IDC_CHECK_NO_POWER_DOWN);
    m_messageLabel = label(IDC_MESSAGE);
    m_introLabel = label(IDC_INTRO);
    m_footLabel = label(IDC_FOOT);
    m_hintLabel = label(IDC_HINT);
    m_currentVersionCaption = label(IDC_CURRENT_VERSION_CAPTION);
    m_currentVersionText = label(IDC_CURRENT_VERSION);
    m_displayPicture = static_cast<QLabel*>(m_controls.at(IDC_DISPLAY_PICTURE));
    m_warningPicture = static_cast<QLabel*>(m_controls.at(IDC_WARNING_PICTURE));
    m_backButton = button(IDC_BACK);
    m_nextButton = button(IDC_NEXT);
    m_progressCaption = label(IDC_PROGRESS_CAPTION);
    m_targetVersionCaption = label(IDC_TARGET_VERSION_CAPTION);

    connect(m_cancelButton, &QPushButton::clicked, this, &CFWupdateDlg::OnCancel);
    connect(m_nextButton, &QPushButton::clicked, this, &CFWupdateDlg::OnNext);
    connect(m_backButton, &QPushButton::clicked, this, &CFWupdateDlg::OnBack);
}

void CFWupdateDlg::OnInitDialog()
{
    setWindowIcon(m_icon);

    m_titleLabel->SetPointSize(11).SetBold(true).SetTransparentBackground(true).SetForeColor(kLight);
    for (CLabel* l : {m_messageLabel, m_introLabel, m_footLabel, m_hintLabel, m_targetVersionText,
                      m_targetVersionCaption, m_currentVersionCaption, m_currentVersionText, m_progressCaption})
        l->SetTransparentBackground(true).SetForeColor(kLight);
    for (widgets::WCheckBox* c : {m_checkConnected, m_checkProgramsClosed, m_checkNoPowerDown})
        c->m_textColor = kLight;

    m_targetVersionText->SetLabelText(FormatVersion(kTargetVersion));

    struct ButtonLook {
        CButtonST* button;
        int active, normal, disabled;
        bool imageRight;
    };
    for (const ButtonLook& b : {ButtonLook{m_cancelButton, 144, 139, 142, false},
                                ButtonLook{m_nextButton, 145, 137, 140, true},
                                ButtonLook{m_backButton, 143, 138, 141, false}}) {
        b.button->SetImages(b.active, b.normal);
        b.button->SetTransparentMode();
        b.button->SetBorderVisible(false);
        b.button->SetStateColor(CButtonST::TextNormal, kLight);
        b.button->SetStateColor(CButtonST::TextActive, kAmber);
        b.button->SetStateColor(CButtonST::TextFocus, kLight);
        if (b.imageRight)
            b.button->SetImageAlignment(CButtonST::ImageRight);
        // Last: SetImages frees every image the button holds.
        b.button->SetDisabledImage(b.disabled);
    }
    SetBackgroundBitmap(kBackgroundId, Tile);
}

bool CFWupdateDlg::event(QEvent* e)
{
    if (const auto* m = platform::WindowMessageEvent::From(e)) {
        if (m->message() == platform::WM_UPDATE_PROGRESS) {
            SetProgress(static_cast<int>(m->wParam()) + 12);
            return true;
        }
    }
    return CBitmapDialog::event(e);
}

void CFWupdateDlg::Show(std::initializer_list<int> ids, bool visible)
{
    for (int id : ids)
        m_controls.at(id)->setVisible(visible);
}

void CFWupdateDlg::SetProgress(int position)
{
    m_progressBar->setValue(position);
}

void CFWupdateDlg::RedrawNow()
{
    update();
    repaint();
}

// ---------------------------------------------------------------- buttons

void CFWupdateDlg::OnCancel()
{
    if (m_driver.GetState() != 0)
        m_driver.Disconnect();
    reject();
}

void CFWupdateDlg::OnNext()
{
    switch (m_page) {
    case WizardPage::Requirements:
        NextOnRequirements();
        break;
    case WizardPage::Address:
        NextOnAddress();
        break;
    case WizardPage::ReadyToUpdate:
        NextOnReadyToUpdate();
        break;
    case WizardPage::Finished:
        reject();
        break;
    }
}

void CFWupdateDlg::OnBack()
{
    switch (m_page) {
    case WizardPage::Requirements:
        break;
    case WizardPage::ReadyToUpdate:
        if (m_driver.GetState() != 0)
            m_driver.Disconnect();
        BackToRequirements();
        break;
    case WizardPage::Address:
        BackToRequirements();
        break;
    case WizardPage::Finished:
        BackToAddress();
        break;
    }
}

void CFWupdateDlg::NextOnRequirements()
{
    for (widgets::WCheckBox* box : {m_checkConnected, m_checkProgramsClosed, m_checkNoPowerDown}) {
        if (!box->isChecked()) {
            ShowMessageBox(this, QString::fromUtf8(kTextPleaseConfirm));
            return;
        }
    }
    m_titleLabel->SetLabelText(QString::fromUtf8(kTextPreparing));
    m_messageLabel->SetLabelText(QString::fromUtf8(kTextEnterAddress));
    Show({IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_INTRO, IDC_FOOT}, false);
    Show({IDC_HINT, IDC_DISPLAY_PICTURE, IDC_ADDRESS}, true);
    m_backButton->setEnabled(true);
    m_nextButton->setText(QStringLiteral("&Connect"));
    m_page = WizardPage::Address;
}

void CFWupdateDlg::NextOnAddress()
{
    if (m_addressField->IsBlank()) {
        ShowMessageBox(this, QString::fromUtf8(kTextIpEmpty));
        return;
    }
    platform::DrainMessageQueue();
    std::uint8_t b0, b1, b2, b3;
    m_addressField->GetAddress(b0, b1, b2, b3);
    if (m_driver.Connect(b0, b1, b2, b3) != -1) {
        m_titleLabel->SetLabelText(QString::fromUtf8(kTextFailedTitle));
        m_titleLabel->SetForeColor(kAmber);
        m_messageLabel->SetLabelText(QString::fromUtf8(kTextNoConnection));
        m_messageLabel->show();
        m_backButton->setEnabled(true);
        m_messageLabel->ModifyStyle(0, widgets::SS_CENTER);
        RedrawNow();
        m_nextButton->setText(QStringLiteral("&Finish"));
        m_nextButton->setEnabled(true);
        Show({IDC_DISPLAY_PICTURE, IDC_ADDRESS, IDC_HINT}, false);
        m_page = WizardPage::Finished;
    } else {
        const link::DeviceParameters parameters = m_driver.Link().CopyParameters();
        const float version = parameters.firmwareVersion;
        const std::int16_t hardware = parameters.hardwareNumber;
        m_currentVersionText->SetLabelText(FormatVersion(version));
        Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, true);
        Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, false);
        m_nextButton->setEnabled(true);
        m_nextButton->setText(QStringLiteral("&Finish"));
        m_backButton->setEnabled(true);
        m_page = WizardPage::Finished;

        const char* title;
        const char* message;
        QColor colour;
        if (version < 3.0f || hardware < 3500 || hardware > 4999) {
            title = kTextFailedTitle;
            message = kTextNotCompatible;
            colour = kAmber;
        } else if (version > kTargetVersion) {
            title = kTextStopped;
            message = kTextNewer;
            colour = kAmber;
        } else if (version == kTargetVersion) {
            title = kTextFinished;
            message = kTextSameVersion;
            colour = kGreen;
        } else {
            title = kTextPreparing;
            message = kTextConnected;
            colour = kLight;
            m_page = WizardPage::ReadyToUpdate;
            m_nextButton->setText(QStringLiteral("&Update"));
        }
        m_titleLabel->SetLabelText(QString::fromUtf8(title));
        m_titleLabel->SetForeColor(colour);
        m_messageLabel->SetLabelText(QString::fromUtf8(message));
    }
    Show({IDC_PROGRESS_CAPTION, IDC_FOOT, IDC_WARNING_PICTURE}, false);
    RedrawNow();
}

void CFWupdateDlg::NextOnReadyToUpdate()
{
    if (m_addressField->IsBlank()) {
        ShowMessageBox(this, QString::fromUtf8(kTextIpEmpty));
        return;
    }
    m_titleLabel->SetLabelText(QString::fromUtf8(kTextUpdating));
    m_messageLabel->SetLabelText(QString::fromUtf8(kTextUpdatingMessage));
    m_footLabel->SetLabelText(QString::fromUtf8(kTextDontPowerDown));
    m_footLabel->SetPointSize(12);
    m_footLabel->SetBold(true);
    Show({IDC_FOOT, IDC_PROGRESS_CAPTION, IDC_PROGRESS}, true);
    Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, false);
    Show({IDC_WARNING_PICTURE}, true);
    m_backButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);

    if (!RunUpdate()) {
        m_titleLabel->SetLabelText(QString::fromUtf8(kTextFailedTitle));
        m_titleLabel->SetForeColor(kAmber);
        m_backButton->setEnabled(true);
    } else {
        m_titleLabel->SetLabelText(QString::fromUtf8(kTextFinished));
        m_messageLabel->SetLabelText(QString::fromUtf8(kTextInstalled));
        m_backButton->setEnabled(false);
        m_titleLabel->SetForeColor(kGreen);
    }
    m_messageLabel->ModifyStyle(0, widgets::SS_CENTER);
    RedrawNow();
    m_nextButton->setText(QStringLiteral("&Finish"));
    m_nextButton->setEnabled(true);
    Show({IDC_PROGRESS_CAPTION, IDC_FOOT, IDC_PROGRESS, IDC_WARNING_PICTURE}, false);
    m_page = WizardPage::Finished;
}

void CFWupdateDlg::BackToRequirements()
{
    m_titleLabel->SetLabelText(QString::fromUtf8(kTextWelcome));
    m_messageLabel->SetLabelText(QString::fromUtf8(kTextGuide));
    m_footLabel->SetLabelText(QString::fromUtf8(kTextCheckBoxes));
    m_footLabel->SetPointSize(8);
    m_footLabel->SetBold(false);
    Show({IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_INTRO, IDC_FOOT}, true);
    Show({IDC_HINT, IDC_DISPLAY_PICTURE, IDC_ADDRESS}, false);
    m_page = WizardPage::Requirements;
    m_backButton->setEnabled(false);
    m_nextButton->setText(QStringLiteral("&Next"));
    Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
}

void CFWupdateDlg::BackToAddress()
{
    if (m_driver.GetState() != 0)
        m_driver.Disconnect();
    m_titleLabel->SetLabelText(QString::fromUtf8(kTextPreparing));
    m_titleLabel->SetForeColor(kLight);
    m_messageLabel->ModifyStyle(widgets::SS_CENTER, 0);
    m_messageLabel->SetLabelText(QString::fromUtf8(kTextEnterAddress));
    Show({IDC_PROGRESS}, false);
    Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, true);
    Show({IDC_WARNING_PICTURE}, false);
    m_nextButton->setText(QStringLiteral("&Connect"));
    m_nextButton->setEnabled(true);
    m_cancelButton->setEnabled(true);
    Show({IDC_PROGRESS_CAPTION, IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
    m_page = WizardPage::Address;
}

// ---------------------------------------------------------------- update

bool CFWupdateDlg::RunUpdate()
{
    platform::Clock& clock = *m_seams.clock;
    platform::DrainMessageQueue();
    std::uint8_t b[4];
    m_addressField->GetAddress(b[0], b[1], b[2], b[3]);
    m_progressBar->setRange(0, kProgressRange);
    SetProgress(1);

    // Keep the adjustable parameters: eleven copies, one value each.
    struct Kept {
        float p0, p2, p3, p6, p5, p7, p8, version;
        std::int32_t p11, p4;
    } kept{};
    for (int copy = 1; copy <= 11; ++copy) {
        const link::DeviceParameters p = m_driver.Link().CopyParameters();
        switch (copy) {
        case 1: kept.p0 = p.parameter0; break;
        case 3: kept.p2 = p.parameter2; break;
        case 4: kept.p3 = p.parameter3; break;
        case 5: kept.p6 = p.parameter6; break;
        case 6: kept.p5 = p.parameter5; break;
        case 7: kept.p7 = p.parameter7; break;
        case 8: kept.p8 = p.parameter8; break;
        case 9: kept.version = p.firmwareVersion; break;
        case 10: {
            // Through a float, as the instrument software always kept it:
            // exact up to 2^24.
            const float f = static_cast<float>(static_cast<std::int32_t>(p.parameter11));
            kept.p11 = static_cast<std::int32_t>(f);
            break;
        }
        case 11: kept.p4 = p.hardwareNumber; break;
        default: break;
        }
        SetProgress(copy);
    }
    m_driver.Disconnect();
    SetProgress(12);
    for (int i = 0; i < 8; ++i)
        clock.Sleep(200ms);
    firmware::SetProgressWindow(this);

    auto backWithTarget = [this] {
        return m_driver.GetState() > 0 &&
               static_cast<double>(m_driver.Link().CopyParameters().firmwareVersion) ==
                   static_cast<double>(kTargetVersion);
    };
    int attempts = 0;
    for (;;) {
        if (attempts > 0) {
            clock.Sleep(1000ms);
            // The download needs the link closed: an earlier attempt may have
            // left it connected to an instrument that came back wrong.
            if (m_driver.GetState() != -1)
                m_driver.Disconnect();
        }
        m_seams.download(b[0], b[1], b[2], b[3]);
        ++attempts;
        const std::string host = platform::FormatIPv4({b[0], b[1], b[2], b[3]});
        for (int tries = 0; tries < 20; ++tries) {
            const bool answered = m_seams.ping(host, 1000);
            if (!answered)
                platform::DrainMessageQueue();
            if (m_driver.Connect(b[0], b[1], b[2], b[3]) == -1)
                break;
            // A controller answers pings before its ADS server is up again;
            // without a pause the tries would be spent in milliseconds and
            // the firmware sent again to a controller still starting.
            if (answered)
                clock.Sleep(1000ms);
        }
        // Back running is not enough: the download may not have taken.
        if (backWithTarget() || attempts >= 15)
            break;
        if (static_cast<double>(m_driver.Link().CopyParameters().firmwareVersion) ==
            static_cast<double>(kTargetVersion))
            break;  // the target version, but not running: downloading again would not help
    }
    const bool installed = backWithTarget();

    // Whenever the instrument is back running, it gets its settings back,
    // after a failed update too.
    const bool backRunning = m_driver.GetState() > 0;
    bool restored = false;
    if (backRunning) {
        m_driver.Unlock(settings::kServiceAccessCode);
        restored = true;
        auto write = [&](std::uint32_t number, float value) {
            for (int tryCount = 0; tryCount < 3; ++tryCount) {
                if (m_driver.SetParameter(number, value) == -1)
                    return;
                clock.Sleep(200ms);
                // A link lost meanwhile (the poll thread gives up after a
                // run of failed reads) would refuse every later write: take
                // it up again, and the unlock that connecting clears.
                if (m_driver.GetState() == -1 && m_driver.Connect(b[0], b[1], b[2], b[3]) == -1)
                    m_driver.Unlock(settings::kServiceAccessCode);
            }
            restored = false;
        };
        write(0, kept.p0);
        write(13, kept.p0);
        SetProgress(72);
        SetProgress(73);
        write(2, kept.p2);
        SetProgress(74);
        write(3, kept.p3);
        SetProgress(75);
        write(6, kept.p6);
        SetProgress(76);
        write(5, kept.p5);
        SetProgress(77);
        write(7, kept.p7);
        SetProgress(78);
        write(8, kept.p8);
        SetProgress(79);
        write(11, static_cast<float>(kept.p11));
        SetProgress(80);
        write(4, static_cast<float>(kept.p4));
        SetProgress(81);
        if (kept.version < 4.0f)
            write(15, 0.0f);
        m_driver.Disconnect();
    }
    if (installed && restored) {
        SetProgress(82);
        return true;
    }
    SetProgress(0);
    // Settings that were not written back are said to be lost: an instrument
    // that restarted runs its factory settings, and one the wizard could not
    // reach again may have restarted all the same.
    const char* text = kTextUpdateFailed;
    if (installed)
        text = kTextSettingsNotRestored;
    else if (!restored)
        text = kTextFailedAndSettingsNotRestored;
    m_messageLabel->SetLabelText(QString::fromUtf8(text));
    return false;
}

}  // namespace solvane::wizard
