#include "wizard/CFWupdateDlg.h"

#include "platform/HostAddress.h"
#include "wizard/QtWindowMessages.h"
#include "resources/Resources.h"
#include "widgets/CButtonST.h"
#include "widgets/CIPAddressCtrl.h"
#include "widgets/CLabel.h"
#include "widgets/StaticStyle.h"
#include "widgets/WCheckBox.h"
#include "wizard/DialogTemplate.h"
#include "dialog/Texts.h"
#include "platform/Interruptions.h"
#include "update/ExitStatus.h"
#include "update/Restore.h"
#include "wizard/CFWupdateApp.h"
#include "wizard/MessageBox.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include <cmath>

namespace solvane::wizard {

using namespace std::chrono_literals;
using namespace dialog;  // the pages' texts
using widgets::CButtonST;
using widgets::CLabel;

namespace {

const QColor kLight(240, 240, 240);
const QColor kAmber(236, 203, 19);
const QColor kGreen(0, 210, 0);

constexpr int kIconId = 133;
constexpr int kBackgroundId = 149;

QPixmap BitmapResource(int id)
{
    const auto bytes = res::Find(res::ResourceType::Bitmap, id);
    QPixmap pixmap;
    pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "BMP");
    return pixmap;
}

// Every image of the icon, so the title bar and the task bar each get the
// size drawn for them rather than the largest one scaled down.
QIcon IconResource(int id)
{
    const auto bytes = res::Find(res::ResourceType::Icon, id);
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "ICO");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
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
      m_waitClock(seams.clock != nullptr ? *seams.clock : platform::SystemClock()),
      m_driver(m_waitClock),
      m_seams(std::move(seams))
{
    m_seams.clock = &m_waitClock;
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
            // As a static picture on the original platform: clicks go through.
            picture->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    if (const auto* m = wizard::WindowMessageEvent::From(e)) {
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

void CFWupdateDlg::SetPage(WizardPage page)
{
    m_page = page;
    // A key held from the last page (Return on Next) must not act on this one.
    m_busy.PageChanged();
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
        // Interrupted while saved settings went back: they are back (or
        // said not to be), and the program ends instead of going on.
        if (platform::InterruptionHeld() && m_restoreStatus) {
            CFWupdateApp::SetExitStatus(*m_restoreStatus);
            done(QDialog::Rejected);
        }
        break;
    case WizardPage::ReadyToUpdate:
        NextOnReadyToUpdate();
        // Interrupted while the instrument was in the middle of its update:
        // the update is finished and its end shown, now the program ends as
        // it was asked to (here, where the window is no longer busy and
        // takes the close), with the update's own status.
        if (platform::InterruptionHeld()) {
            CFWupdateApp::SetExitStatus(update::ExitStatusOf(m_lastUpdate.outcome));
            done(QDialog::Rejected);
        }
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
        // Any open link, also to an instrument in state 0: left open, it
        // would refuse the next Connect.
        if (m_driver.GetState() != -1)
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
    m_nextButton->setText(QString::fromUtf8(kTextConnect));
    SetPage(WizardPage::Address);
}

void CFWupdateDlg::NextOnAddress()
{
    if (m_addressField->IsBlank()) {
        ShowMessageBox(this, QString::fromUtf8(kTextIpEmpty));
        return;
    }
    BusyGuard::Scope busy(m_busy);
    m_nextButton->setEnabled(false);
    wizard::DrainMessageQueue();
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
        m_nextButton->setText(QString::fromUtf8(kTextFinish));
        m_nextButton->setEnabled(true);
        Show({IDC_DISPLAY_PICTURE, IDC_ADDRESS, IDC_HINT}, false);
        SetPage(WizardPage::Finished);
    } else {
        // Settings an earlier update could not write back come first.
        m_restoreStatus = OfferRestore({b0, b1, b2, b3});
        const link::DeviceParameters parameters = m_driver.Link().CopyParameters();
        const float version = parameters.firmwareVersion;
        const std::int16_t hardware = parameters.hardwareNumber;
        m_currentVersionText->SetLabelText(FormatVersion(version));
        Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, true);
        Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, false);
        m_nextButton->setEnabled(true);
        m_nextButton->setText(QString::fromUtf8(kTextFinish));
        m_backButton->setEnabled(true);
        SetPage(WizardPage::Finished);

        const update::Compatibility decision = update::Decide(version, hardware);
        const char* title = decision.title;
        const char* message = decision.message;
        QColor colour = kAmber;
        if (decision.verdict == update::Verdict::UpToDate) {
            colour = kGreen;
        } else if (decision.verdict == update::Verdict::Updatable) {
            colour = kLight;
            SetPage(WizardPage::ReadyToUpdate);
            m_nextButton->setText(QString::fromUtf8(kTextUpdate));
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
    BusyGuard::Scope busy(m_busy);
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
        m_messageLabel->SetLabelText(QString::fromStdString(m_lastUpdate.message));
        m_backButton->setEnabled(false);
        m_titleLabel->SetForeColor(kGreen);
    }
    m_messageLabel->ModifyStyle(0, widgets::SS_CENTER);
    RedrawNow();
    m_nextButton->setText(QString::fromUtf8(kTextFinish));
    m_nextButton->setEnabled(true);
    Show({IDC_PROGRESS_CAPTION, IDC_FOOT, IDC_PROGRESS, IDC_WARNING_PICTURE}, false);
    SetPage(WizardPage::Finished);
    RedrawNow();
    // The page says how it ended first; the file's name does not fit on it,
    // and the engineer needs it whole.
    if (const std::string saved = m_lastUpdate.SettingsSavedIn(); !saved.empty())
        ShowMessageBox(this, QString::fromStdString(saved));
    // Shown and told: an interruption may end the window at once again.
    m_lastUpdate.Reported();
}

void CFWupdateDlg::BackToRequirements()
{
    m_titleLabel->SetLabelText(QString::fromUtf8(kTextWelcome));
    m_messageLabel->SetLabelText(QString::fromUtf8(kTextGuide));
    m_footLabel->SetLabelText(QString::fromUtf8(kTextCheckBoxes));
    // Back to the dialog's own font, as the page first showed it.
    m_footLabel->SetLogFont(font());
    m_footLabel->SetBold(false);
    Show({IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_INTRO, IDC_FOOT}, true);
    Show({IDC_HINT, IDC_DISPLAY_PICTURE, IDC_ADDRESS}, false);
    SetPage(WizardPage::Requirements);
    m_backButton->setEnabled(false);
    m_nextButton->setText(QString::fromUtf8(kTextNext));
    Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
}

void CFWupdateDlg::BackToAddress()
{
    if (m_driver.GetState() != -1)
        m_driver.Disconnect();
    m_titleLabel->SetLabelText(QString::fromUtf8(kTextPreparing));
    m_titleLabel->SetForeColor(kLight);
    m_messageLabel->ModifyStyle(widgets::SS_CENTER, 0);
    m_messageLabel->SetLabelText(QString::fromUtf8(kTextEnterAddress));
    Show({IDC_PROGRESS}, false);
    Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, true);
    Show({IDC_WARNING_PICTURE}, false);
    m_nextButton->setText(QString::fromUtf8(kTextConnect));
    m_nextButton->setEnabled(true);
    m_cancelButton->setEnabled(true);
    Show({IDC_PROGRESS_CAPTION, IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
    SetPage(WizardPage::Address);
}

std::optional<int> CFWupdateDlg::OfferRestore(const platform::IPv4& address)
{
    const update::EarlierSettings earlier = update::GiveBackEarlierSettings(
        m_driver, m_backups, address, [this](const std::string& question) { return AskRestore(question); },
        m_waitClock);
    for (const std::string& refusal : earlier.refusals)
        ShowMessageBox(this, QString::fromStdString(refusal));
    if (earlier.state == update::EarlierSettings::State::Restored ||
        earlier.state == update::EarlierSettings::State::Failed ||
        earlier.state == update::EarlierSettings::State::Busy)
        ShowMessageBox(this, QString::fromStdString(earlier.message));
    switch (earlier.state) {
    case update::EarlierSettings::State::Restored: return update::kExitInterruptedAfterRestore;
    case update::EarlierSettings::State::Failed: return update::kExitNotRestored;
    default: return std::nullopt;
    }
}

bool CFWupdateDlg::AskRestore(const std::string& question)
{
    return AskYesNo(this, QString::fromStdString(question));
}

// ---------------------------------------------------------------- update

bool CFWupdateDlg::RunUpdate()
{
    // Busy also when called on its own (tests, benchmarks); nests with Next's.
    BusyGuard::Scope busy(m_busy);
    platform::IPv4 address;
    m_addressField->GetAddress(address[0], address[1], address[2], address[3]);
    m_progressBar->setRange(0, update::kProgressEnd);
    update::UpdateEngine engine(m_driver, m_seams, *this, &m_backups);
    m_lastUpdate = engine.Run(address);
    if (m_lastUpdate.outcome == update::Outcome::Installed)
        return true;
    m_messageLabel->SetLabelText(QString::fromStdString(m_lastUpdate.message));
    return false;
}

}  // namespace solvane::wizard
