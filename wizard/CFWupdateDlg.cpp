#include "wizard/CFWupdateDlg.h"

#include "platform/HostAddress.h"
#include "wizard/QtWindowMessages.h"
#include "resources/Resources.h"
#include "widgets/CButtonST.h"
#include "widgets/CFoundList.h"
#include "widgets/CIPAddressCtrl.h"
#include "widgets/CLabel.h"
#include "widgets/StaticStyle.h"
#include "widgets/WCheckBox.h"
#include "wizard/QtTemplate.h"
#include "wizard/CFWupdateApp.h"
#include "wizard/MessageBox.h"

#include <QAbstractButton>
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
using widgets::CButtonST;
using widgets::CLabel;

namespace {

QColor ColourOf(std::uint32_t rgb)
{
    return QColor(QRgb{rgb});
}

// Gives a null pixmap when the bytes do not decode as a BMP image; nothing is reported, and the
// picture stays blank.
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
    // QByteArray copies the resource, but the buffer only points at data and the reader only at
    // the buffer, so both have to outlive the reader.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "ICO");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // An image that cannot be reached ends the walk, while one that merely fails to decode is
        // left out; either way the icon keeps the images already added.
        if (!reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

CFWupdateDlg::CFWupdateDlg(UpdateSeams seams, QWidget* parent)
    : CBitmapDialog(parent),
      m_icon(IconResource(dialog::kIconResource)),
      m_waitClock(seams.clock != nullptr ? *seams.clock : platform::SystemClock()),
      m_driver(m_waitClock),
      m_wizard(*this, m_driver, m_waitClock, std::move(seams), m_backups)
{
    // A caption and a frame, but no system menu: no close, minimise or
    // maximise box. Escape still cancels (QDialog's reject).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QString::fromUtf8(kDialogTitle));
    CreateControls();
    OnInitDialog();
}

CFWupdateDlg::~CFWupdateDlg() = default;

// Null for an id the template lacks, where the view methods below throw.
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
            const dialog::TextPlacement place = dialog::PlacementOf(t.align);
            std::uint32_t style = widgets::SS_LEFT;
            if (place.across == dialog::Across::Centre)
                style = widgets::SS_CENTER;
            else if (place.across == dialog::Across::Right)
                style = widgets::SS_RIGHT;
            if (place.centredDown)
                style |= widgets::SS_CENTERIMAGE;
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
            picture->setAccessibleName(QString::fromStdString(dialog::AccessibleName(t.id)));
            w = picture;
            break;
        }
        case ControlClass::ProgressBar: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            // Named by the caption beside it, as a screen reader says it.
            bar->setAccessibleName(QString::fromStdString(dialog::AccessibleName(t.id)));
            w = bar;
            break;
        }
        case ControlClass::IpAddress:
            w = new widgets::CIPAddressCtrl(this);
            break;
        case ControlClass::List: {
            auto* list = new widgets::CFoundList(this);
            QStringList headings;
            std::vector<double> shares;
            for (const dialog::FoundColumn& c : dialog::FoundColumns()) {
                headings << QString::fromUtf8(c.heading);
                shares.push_back(c.share);
            }
            list->SetColumns(headings, shares);
            list->SetColours(ColourOf(dialog::kListBackgroundRgb), ColourOf(dialog::kListTextRgb),
                             ColourOf(dialog::kListChosenRgb), ColourOf(dialog::kListChosenTextRgb));
            list->setAccessibleName(text);
            w = list;
            break;
        }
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

    m_titleLabel = static_cast<CLabel*>(m_controls.at(IDC_TITLE));
    m_footLabel = static_cast<CLabel*>(m_controls.at(IDC_FOOT));
    m_addressField = static_cast<widgets::CIPAddressCtrl*>(m_controls.at(IDC_ADDRESS));
    m_progressBar = static_cast<QProgressBar*>(m_controls.at(IDC_PROGRESS));
    m_foundList = static_cast<widgets::CFoundList*>(m_controls.at(IDC_FOUND));
    connect(m_foundList, &widgets::CFoundList::RowChosen, this, [this](int row) { m_wizard.ChooseFound(row); });

    auto button = [this](int id) { return static_cast<CButtonST*>(m_controls.at(id)); };
    connect(button(IDC_CANCEL), &QPushButton::clicked, this, [this] { m_wizard.Cancel(); });
    connect(button(IDC_NEXT), &QPushButton::clicked, this, [this] { m_wizard.Next(); });
    connect(button(IDC_BACK), &QPushButton::clicked, this, [this] { m_wizard.Back(); });
    connect(button(IDC_SEARCH), &QPushButton::clicked, this, [this] { m_wizard.Search(); });
}

void CFWupdateDlg::OnInitDialog()
{
    setWindowIcon(m_icon);

    auto label = [this](int id) { return static_cast<CLabel*>(m_controls.at(id)); };
    const QColor text = ColourOf(dialog::kTextRgb);
    m_titleLabel->SetPointSize(dialog::kTitlePoints)
        .SetBold(true)
        .SetTransparentBackground(true)
        .SetForeColor(ColourOf(dialog::RgbOf(dialog::TitleColour::Light)));
    for (int id : {IDC_MESSAGE, IDC_INTRO, IDC_FOOT, IDC_HINT, IDC_TARGET_VERSION, IDC_TARGET_VERSION_CAPTION,
                   IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION, IDC_PROGRESS_CAPTION, IDC_SEARCH_STATUS,
                   IDC_CONNECT_REASON})
        label(id)->SetTransparentBackground(true).SetForeColor(text);
    for (int id : {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN})
        static_cast<widgets::WCheckBox*>(m_controls.at(id))->m_textColor = text;

    for (const dialog::ButtonImages& look : dialog::ImageButtons()) {
        auto* b = static_cast<CButtonST*>(m_controls.at(look.id));
        b->SetImages(look.active, look.normal);
        b->SetTransparentMode();
        b->SetBorderVisible(false);
        b->SetStateColor(CButtonST::TextNormal, text);
        b->SetStateColor(CButtonST::TextActive, ColourOf(dialog::kActiveButtonTextRgb));
        b->SetStateColor(CButtonST::TextFocus, text);
        if (look.imageRight)
            b->SetImageAlignment(CButtonST::ImageRight);
        // Last: SetImages frees every image the button holds.
        b->SetDisabledImage(look.disabled);
    }
    SetBackgroundBitmap(dialog::kBackgroundResource, Tile);
    m_wizard.Start();
}

bool CFWupdateDlg::event(QEvent* e)
{
    if (const auto* m = wizard::WindowMessageEvent::From(e)) {
        // Set as the download's progress window, it shows the steps where
        // the update's bar has them.
        if (m->message() == platform::WM_UPDATE_PROGRESS) {
            Progress(update::DownloadStepPosition(static_cast<int>(m->wParam())));
            return true;
        }
    }
    return CBitmapDialog::event(e);
}

// ---------------------------------------------------------------- the view

void CFWupdateDlg::Show(int id, bool visible)
{
    m_controls.at(id)->setVisible(visible);
}

void CFWupdateDlg::Enable(int id, bool enabled)
{
    m_controls.at(id)->setEnabled(enabled);
}

// The control's class picks the call that sets its text; a control that is neither a CLabel nor a
// button is left as it is.
void CFWupdateDlg::SetText(int id, const std::string& utf8)
{
    const QString text = QString::fromStdString(utf8);
    QWidget* control = m_controls.at(id);
    if (auto* label = qobject_cast<CLabel*>(control))
        label->SetLabelText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
}

void CFWupdateDlg::SetTitleColour(dialog::TitleColour colour)
{
    m_titleLabel->SetForeColor(ColourOf(dialog::RgbOf(colour)));
}

// Only the centring bit is added or removed, so the label's other style bits stay as
// CreateControls set them.
void CFWupdateDlg::SetCentred(int id, bool centred)
{
    auto* label = static_cast<CLabel*>(m_controls.at(id));
    if (centred)
        label->ModifyStyle(0, widgets::SS_CENTER);
    else
        label->ModifyStyle(widgets::SS_CENTER, 0);
}

void CFWupdateDlg::SetFootLarge(bool large)
{
    if (large) {
        m_footLabel->SetPointSize(dialog::kLargeFootPoints);
        m_footLabel->SetBold(true);
    } else {
        // Back to the dialog's own font, as the page first showed it.
        m_footLabel->SetLogFont(font());
        m_footLabel->SetBold(false);
    }
}

void CFWupdateDlg::Focus(int id)
{
    m_controls.at(id)->setFocus();
}

bool CFWupdateDlg::Checked(int id) const
{
    return static_cast<widgets::WCheckBox*>(m_controls.at(id))->isChecked();
}

bool CFWupdateDlg::AddressBlank() const
{
    return m_addressField->IsBlank();
}

platform::IPv4 CFWupdateDlg::Address() const
{
    platform::IPv4 address{};
    m_addressField->GetAddress(address[0], address[1], address[2], address[3]);
    return address;
}

void CFWupdateDlg::SetAddress(const platform::IPv4& address)
{
    m_addressField->SetAddress(address[0], address[1], address[2], address[3]);
}

void CFWupdateDlg::SetFoundRows(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<QStringList> texts;
    for (const std::vector<std::string>& row : rows) {
        QStringList cells;
        for (const std::string& cell : row)
            cells << QString::fromStdString(cell);
        texts.push_back(cells);
    }
    m_foundList->SetRows(texts);
}

void CFWupdateDlg::PostSearchNews()
{
    // From the search's thread: queued to this window's.
    QMetaObject::invokeMethod(this, [this] { m_wizard.TakeSearchNews(); }, Qt::QueuedConnection);
}

void CFWupdateDlg::SetSearchNetworks(std::vector<platform::IPv4Network> networks)
{
    m_wizard.SetSearchNetworks(std::move(networks));
}

void CFWupdateDlg::SetSearchSeams(update::SearchSeams seams)
{
    m_wizard.SetSearchSeams(std::move(seams));
}

void CFWupdateDlg::Say(const std::string& utf8)
{
    ShowMessageBox(this, QString::fromStdString(utf8));
}

bool CFWupdateDlg::Ask(const std::string& utf8)
{
    return AskYesNo(this, QString::fromStdString(utf8));
}

// repaint() paints before it returns, which matters inside a long click handler, where the event
// loop does not get back to painting by itself.
void CFWupdateDlg::RedrawNow()
{
    update();
    repaint();
}

void CFWupdateDlg::Pump()
{
    wizard::DrainMessageQueue();
}

// Has to come before the positions that need it: QProgressBar ignores a value outside its range.
void CFWupdateDlg::SetProgressRange(int end)
{
    m_progressBar->setRange(0, end);
}

void CFWupdateDlg::Progress(int position)
{
    m_progressBar->setValue(position);
}

// Ends the modal dialog with Rejected whatever happened; the outcome travels through the
// application's exit status instead. Without a status, the one already set stays.
void CFWupdateDlg::Close(std::optional<int> status)
{
    if (status)
        CFWupdateApp::SetExitStatus(*status);
    done(QDialog::Rejected);
}

}  // namespace solvane::wizard
