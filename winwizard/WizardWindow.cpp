#include "winwizard/WizardWindow.h"

#include "dialog/DialogTemplate.h"
#include "platform/windows/Text.h"
#include "resources/Resources.h"
#include "update/ExitStatus.h"

#include <commctrl.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace solvane::winwizard {

using namespace dialog;
using platform::windows::Wide;

namespace {

COLORREF ColourOf(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

const COLORREF kLight = ColourOf(kLightRgb);
const COLORREF kAmber = ColourOf(kAmberRgb);

// The window whose message filter this thread runs.
thread_local WizardWindow* t_filterOwner = nullptr;

// What the task bar sends for the window menu at the mouse (Windows' own,
// not in its headers).
constexpr UINT kPopUpWindowMenu = 0x0313;

constexpr int kIconId = 133;
constexpr int kBackgroundId = 149;

// The image buttons' pictures: normal, hovered or pressed, disabled.
struct ButtonImages {
    int id, normal, active, disabled;
    bool imageRight;
};
constexpr ButtonImages kButtonImages[] = {
    {IDC_CANCEL, 139, 144, 142, false},
    {IDC_NEXT, 137, 145, 140, true},
    {IDC_BACK, 138, 143, 141, false},
};

// Dialog template 102 in memory (DLGTEMPLATEEX), from the shared description.
class TemplateWriter {
public:
    void Word(WORD w) { bytes_.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const std::wstring& s)
    {
        for (wchar_t c : s)
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignDword()
    {
        if (bytes_.size() % 2 != 0)
            Word(0);
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    std::vector<WORD> bytes_;  // WORDs, so the start is DWORD-aligned
};

DWORD StyleOf(const ControlTemplate& t, const wchar_t*& cls)
{
    // Controls overlap in the template (the first box lies half under the
    // introduction): each paints only where no control above it lies, the
    // one earlier in the template being the one on top.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    switch (t.kind) {
    case ControlClass::PushButton:
    case ControlClass::DefaultPushButton:
        cls = L"Button";
        // Painted by the dialog (the image buttons); the default one stays
        // the one Return presses.
        style |= BS_OWNERDRAW | WS_TABSTOP;
        break;
    case ControlClass::CheckBox:
        cls = L"Button";
        style |= BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP;
        break;
    case ControlClass::Static:
        cls = L"Static";
        switch (t.align) {
        case Align::Left: style |= SS_LEFT; break;
        case Align::Centre: style |= SS_CENTER; break;
        case Align::CentreBoth: style |= SS_CENTER | SS_CENTERIMAGE; break;
        case Align::Right: style |= SS_RIGHT; break;
        }
        break;
    case ControlClass::Picture:
        cls = L"Static";
        style |= SS_OWNERDRAW;
        break;
    case ControlClass::ProgressBar:
        cls = PROGRESS_CLASSW;
        break;
    case ControlClass::IpAddress:
        cls = WC_IPADDRESSW;
        style |= WS_TABSTOP;
        break;
    }
    if (t.visible)
        style |= WS_VISIBLE;
    if (!t.enabled)
        style |= WS_DISABLED;
    return style;
}

void BuildTemplate(TemplateWriter& w)
{
    const auto controls = DialogControls();
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature
    w.Dword(0);      // helpID
    w.Dword(0);      // exStyle
    w.Dword(DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    w.Word(static_cast<WORD>(controls.size()));
    w.Word(0);
    w.Word(0);
    w.Word(kDialogWidthDlu);
    w.Word(kDialogHeightDlu);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(Wide(kDialogTitle));
    w.Word(8);            // point size
    w.Word(FW_NORMAL);    // weight
    w.Word(0);            // italic, charset (DEFAULT_CHARSET 1 in the high byte)
    w.Text(L"MS Shell Dlg");
    for (const ControlTemplate& t : controls) {
        w.AlignDword();
        const wchar_t* cls = L"Static";
        const DWORD style = StyleOf(t, cls);
        w.Dword(0);  // helpID
        w.Dword(0);  // exStyle
        w.Dword(style);
        w.Word(static_cast<WORD>(t.x));
        w.Word(static_cast<WORD>(t.y));
        w.Word(static_cast<WORD>(t.width));
        w.Word(static_cast<WORD>(t.height));
        w.Dword(static_cast<DWORD>(t.id));
        w.Text(cls);
        w.Text(Wide(t.text));
        w.Word(0);  // no creation data
    }
}

bool IsKey(UINT message)
{
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP;
}

bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

}  // namespace

// ---------------------------------------------------------------- pictures

Picture::Picture(int resourceId, bool keyed)
{
    const auto pixels = DecodeBmp(res::Find(res::ResourceType::Bitmap, resourceId));
    if (!pixels)
        return;
    width_ = pixels->width;
    height_ = pixels->height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first, as decoded
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr)
        return;
    auto* out = static_cast<std::uint32_t*>(bits);
    bool anyKey = false;
    for (std::size_t i = 0; i < pixels->argb.size(); ++i) {
        const bool key = keyed && pixels->argb[i] == kImageKeyColour;
        anyKey |= key;
        // Keyed pixels black, so that OR-ing the image over the masked
        // background leaves the background.
        out[i] = key ? 0 : pixels->argb[i];
    }
    GdiFlush();
    if (!anyKey)
        return;
    // Monochrome mask, one bit a pixel, rows padded to 16 bits: white where
    // the background stays.
    const int stride = ((width_ + 15) / 16) * 2;
    std::vector<BYTE> mask(static_cast<std::size_t>(stride) * height_, 0);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (pixels->At(x, y) == kImageKeyColour)
                mask[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    mask_ = CreateBitmap(width_, height_, 1, 1, mask.data());
}

Picture::~Picture()
{
    if (bitmap_ != nullptr)
        DeleteObject(bitmap_);
    if (mask_ != nullptr)
        DeleteObject(mask_);
}

void Picture::Draw(HDC dc, const RECT& to) const
{
    if (bitmap_ == nullptr)
        return;
    HDC source = CreateCompatibleDC(dc);
    const int w = to.right - to.left, h = to.bottom - to.top;
    // Stretched, a picture without a key is smoothed; a keyed one (and its
    // mask) takes whole pixels, so the key colour stays exact.
    const bool smooth = mask_ == nullptr && (w != width_ || h != height_);
    POINT origin;
    const int oldMode = SetStretchBltMode(dc, smooth ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(dc, 0, 0, &origin);
    if (mask_ != nullptr) {
        // A monochrome source takes the destination's text colour for its 0
        // bits and its background colour for its 1 bits: black and white
        // here, whatever the control's colours were set to.
        const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
        const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(source, mask_);
        StretchBlt(dc, to.left, to.top, w, h, source, 0, 0, width_, height_, SRCAND);
        SetTextColor(dc, oldText);
        SetBkColor(dc, oldBack);
        SelectObject(source, bitmap_);
        StretchBlt(dc, to.left, to.top, w, h, source, 0, 0, width_, height_, SRCPAINT);
        SelectObject(source, old);
    } else {
        HGDIOBJ old = SelectObject(source, bitmap_);
        StretchBlt(dc, to.left, to.top, w, h, source, 0, 0, width_, height_, SRCCOPY);
        SelectObject(source, old);
    }
    DeleteDC(source);
    SetStretchBltMode(dc, oldMode);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
}

// ---------------------------------------------------------------- the window

WizardWindow::WizardWindow()
    : clock_(platform::SystemClock()),
      driver_(clock_),
      wizard_(*this, driver_, clock_, update::UpdateSeams{}, backups_),
      titleColour_(kLight)
{
}

WizardWindow::~WizardWindow()
{
    if (filter_ != nullptr)
        UnhookWindowsHookEx(filter_);
    if (t_filterOwner == this)
        t_filterOwner = nullptr;
    driver_.SetNotifyWindow(nullptr);
    for (HFONT f : {titleFont_, footFont_, checkFont_})
        if (f != nullptr)
            DeleteObject(f);
    if (backgroundBrush_ != nullptr)
        DeleteObject(backgroundBrush_);
    for (HICON i : {iconLarge_, iconSmall_})
        if (i != nullptr)
            DestroyIcon(i);
}

void WizardWindow::PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam)
{
    ::PostMessageW(window_, static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

int WizardWindow::Run(HINSTANCE instance)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    clock_.SetPump(
        GetCurrentThreadId(), [this](const MSG& m) { return Admit(m); }, [this] { return Busy(); });
    // Keys reach the dialog's and its boxes' own loops through the filter.
    t_filterOwner = this;
    filter_ = SetWindowsHookExW(WH_MSGFILTER, &WizardWindow::MessageFilter, nullptr, GetCurrentThreadId());
    TemplateWriter writer;
    BuildTemplate(writer);
    const INT_PTR result =
        DialogBoxIndirectParamW(instance, writer.Get(), nullptr, &WizardWindow::DialogProc, reinterpret_cast<LPARAM>(this));
    if (result == -1)
        return update::kExitFailed;
    return exitStatus_;
}

INT_PTR CALLBACK WizardWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<WizardWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->window_ = window;
        self->OnInitDialog();
        // The focus is set (on Next), not left to the dialog's first control.
        return FALSE;
    }
    auto* self = reinterpret_cast<WizardWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

void WizardWindow::OnInitDialog()
{
    driver_.SetNotifyWindow(this);

    // The icon in both sizes the title bar and the task bar want.
    const auto icon = res::Find(res::ResourceType::Icon, kIconId);
    if (!icon.empty()) {
        auto* bytes = const_cast<PBYTE>(icon.data());
        for (auto [size, target] : {std::pair{32, &iconLarge_}, std::pair{16, &iconSmall_}}) {
            const int offset = LookupIconIdFromDirectoryEx(bytes, TRUE, size, size, LR_DEFAULTCOLOR);
            if (offset > 0 && static_cast<std::size_t>(offset) < icon.size())
                *target = CreateIconFromResourceEx(bytes + offset, static_cast<DWORD>(icon.size() - offset), TRUE,
                                                   0x00030000, size, size, LR_DEFAULTCOLOR);
        }
    }
    // An .ico file's directory gives offsets, not resource ids: find the
    // images by hand when the lookup above did not.
    if (iconLarge_ == nullptr && icon.size() > 6) {
        const WORD count = static_cast<WORD>(icon[4] | (icon[5] << 8));
        for (WORD i = 0; i < count && 6 + (i + 1) * 16u <= icon.size(); ++i) {
            const std::uint8_t* entry = icon.data() + 6 + i * 16;
            const int size = entry[0] == 0 ? 256 : entry[0];
            const DWORD length = entry[8] | (entry[9] << 8) | (entry[10] << 16) | (static_cast<DWORD>(entry[11]) << 24);
            const DWORD offset = entry[12] | (entry[13] << 8) | (entry[14] << 16) | (static_cast<DWORD>(entry[15]) << 24);
            if (offset + length > icon.size())
                continue;
            HICON* target = size == 32 ? &iconLarge_ : size == 16 ? &iconSmall_ : nullptr;
            if (target != nullptr && *target == nullptr)
                *target = CreateIconFromResourceEx(const_cast<PBYTE>(icon.data() + offset), length, TRUE, 0x00030000,
                                                   size, size, LR_DEFAULTCOLOR);
        }
    }
    if (iconLarge_ != nullptr)
        SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconLarge_));
    if (iconSmall_ != nullptr)
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconSmall_));

    // The background picture, stretched to the dialog's scale; the text
    // controls show it through.
    background_ = std::make_unique<Picture>(kBackgroundId);
    for (int id : {135, 136})
        pictures_[id] = std::make_unique<Picture>(id);
    for (const ButtonImages& b : kButtonImages)
        for (int id : {b.normal, b.active, b.disabled})
            pictures_[id] = std::make_unique<Picture>(id, true);
    for (const ButtonImages& b : kButtonImages)
        SetWindowSubclass(Item(b.id), &WizardWindow::ButtonProc, 1, reinterpret_cast<DWORD_PTR>(this));

    // The introduction, the version and its caption lie partly under the
    // message's box (it has room for two lines, and they come below the
    // second): the message goes under them, so that they are drawn whole.
    SetWindowPos(Item(IDC_MESSAGE), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MakeFonts(GetDpiForWindow(window_));

    wizard_.Start();
}

INT_PTR WizardWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        // The busy guard lets nothing through, but a click queued by a
        // program (BM_CLICK) is refused here as well.
        if (Busy()) {
            if (id == IDCANCEL)
                wizard_.CloseRequested();
            return TRUE;
        }
        switch (id) {
        case IDC_NEXT: wizard_.Next(); return TRUE;
        case IDOK: wizard_.Next(); return TRUE;  // Return
        case IDC_BACK: wizard_.Back(); return TRUE;
        case IDC_CANCEL:
        case IDCANCEL: wizard_.Cancel(); return TRUE;
        default: return FALSE;
        }
    }
    case WM_CLOSE:
        // Busy: finished first, then ended.
        if (Busy())
            wizard_.CloseRequested();
        else
            wizard_.Cancel();
        return TRUE;
    case platform::WM_UPDATE_PROGRESS:
        // Set as the download's progress window, it shows the steps where
        // the update's bar has them.
        Progress(update::DownloadStepPosition(static_cast<int>(wParam)));
        return TRUE;
    case WM_SHOWWINDOW:
        if (wParam != FALSE && focusOnceShown_ != 0)
            ::PostMessageW(window_, kFocusLater, 0, 0);
        return FALSE;
    case kFocusLater:
        if (const int id = std::exchange(focusOnceShown_, 0); id != 0 && IsWindowVisible(window_))
            Focus(id);
        return TRUE;
    case platform::WM_DEVICE_NOTIFY:
        // The link's notices: the page says what they mean once the call
        // that caused them returns.
        return TRUE;
    case WM_DPICHANGED:
        // Moved to a monitor of another scale: the dialog manager scales the
        // template and its font (per-monitor v2) in its default handling,
        // after this. Ours are measured on the dialog's new font and units,
        // so they are made once it is done.
        ::PostMessageW(window_, kRemakeForDpi, HIWORD(wParam), 0);
        return FALSE;
    case kRemakeForDpi:
        MakeFonts(static_cast<UINT>(wParam));
        RedrawNow();
        return TRUE;
    case WM_MOUSEMOVE:
        if (!moving_)
            return FALSE;
        // A release the busy time swallowed ends the move at the next move.
        if ((wParam & MK_LBUTTON) == 0)
            EndMove();
        else
            FollowMouse();
        return TRUE;
    case WM_LBUTTONUP:
    case WM_LBUTTONDOWN:  // its release was lost
        if (!moving_)
            return FALSE;
        EndMove();
        return TRUE;
    case WM_CAPTURECHANGED:
        moving_ = false;
        return FALSE;
    case WM_SYSCOMMAND:
        // Busy, nothing may start one of Windows' own loops on this thread,
        // whoever asks (the task bar's window menu sends these): moving or
        // sizing by the frame, the window menu by mouse or key.
        if (Busy()) {
            switch (wParam & 0xFFF0) {
            case SC_MOVE:
            case SC_SIZE:
            case SC_KEYMENU:
            case SC_MOUSEMENU:
                return TRUE;
            default:
                return FALSE;
            }
        }
        return FALSE;
    case WM_CONTEXTMENU:
    case kPopUpWindowMenu:
        // The window menu at the mouse: its own loop as well.
        return Busy() ? TRUE : FALSE;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(backgroundBrush_ != nullptr ? backgroundBrush_ : GetSysColorBrush(COLOR_3DFACE));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        SetTextColor(dc, GetDlgCtrlID(control) == IDC_TITLE ? titleColour_ : kLight);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(BackgroundFor(dc, control));
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlType == ODT_BUTTON)
            DrawButton(item);
        else
            DrawPicture(item);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

HBRUSH WizardWindow::BackgroundFor(HDC dc, HWND control)
{
    if (backgroundBrush_ == nullptr)
        return GetSysColorBrush(COLOR_3DFACE);
    // The pattern lines up with the dialog's own, so the control's face is
    // the part of the picture it covers.
    POINT origin{0, 0};
    MapWindowPoints(control, window_, &origin, 1);
    SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
    return backgroundBrush_;
}

void WizardWindow::MakeBackground()
{
    if (backgroundBrush_ != nullptr)
        DeleteObject(backgroundBrush_);
    backgroundBrush_ = nullptr;
    if (!background_->Valid())
        return;
    // The picture was drawn for the dialog at 96 dots per inch: at a larger
    // scale it is stretched with the dialog, smoothly, not tiled at its own
    // size. Across by the scale; down as the dialog's units grew, which
    // follow the font's cell in whole pixels, so that the picture stays
    // where the controls are.
    const int w = MulDiv(background_->Width(), dpi_, 96);
    int h = MulDiv(background_->Height(), dpi_, 96);
    if (dpi_ != 96) {
        RECT units{0, 0, 4, 8};
        MapDialogRect(window_, &units);
        LOGFONTW face{};
        GetObjectW(dialogFont_, sizeof(face), &face);
        face.lfHeight = MulDiv(face.lfHeight, 96, dpi_);
        HFONT at96 = CreateFontIndirectW(&face);
        HDC measure = GetDC(window_);
        HGDIOBJ was = SelectObject(measure, at96);
        TEXTMETRICW metrics{};
        const bool measured = GetTextMetricsW(measure, &metrics) != FALSE && metrics.tmHeight > 0;
        SelectObject(measure, was);
        ReleaseDC(window_, measure);
        DeleteObject(at96);
        if (measured)
            h = MulDiv(background_->Height(), units.bottom, metrics.tmHeight);
    }
    if (w == background_->Width() && h == background_->Height()) {
        backgroundBrush_ = CreatePatternBrush(background_->Bitmap());
        return;
    }
    HDC screen = GetDC(window_);
    HBITMAP scaled = CreateCompatibleBitmap(screen, w, h);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, scaled);
    background_->Draw(dc, RECT{0, 0, w, h});
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(window_, screen);
    backgroundBrush_ = CreatePatternBrush(scaled);
    DeleteObject(scaled);  // the brush keeps its own copy
}

void WizardWindow::MakeFonts(UINT dpi)
{
    dpi_ = dpi != 0 ? static_cast<int>(dpi) : 96;
    // The dialog's own font the dialog manager scales itself.
    dialogFont_ = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    LOGFONTW font{};
    GetObjectW(dialogFont_, sizeof(font), &font);
    for (HFONT f : {titleFont_, footFont_, checkFont_})
        if (f != nullptr)
            DeleteObject(f);
    font.lfWeight = FW_BOLD;
    font.lfHeight = -MulDiv(11, dpi_, 72);
    titleFont_ = CreateFontIndirectW(&font);
    font.lfHeight = -MulDiv(12, dpi_, 72);
    footFont_ = CreateFontIndirectW(&font);
    // The boxes' texts run to three lines in boxes laid out for two and a
    // half at the dialog's font: a 7.5-point face sets them whole.
    font.lfWeight = FW_NORMAL;
    font.lfHeight = -MulDiv(75, dpi_, 720);
    checkFont_ = CreateFontIndirectW(&font);
    SendMessageW(Item(IDC_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
    // The version's caption too: at the dialog's font it runs past its
    // box, which the message above overlaps.
    for (int id : {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_CURRENT_VERSION_CAPTION})
        SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(checkFont_), TRUE);
    SendMessageW(Item(IDC_FOOT), WM_SETFONT, reinterpret_cast<WPARAM>(footLarge_ ? footFont_ : dialogFont_), TRUE);
    MakeBackground();
}

void WizardWindow::DrawPicture(const DRAWITEMSTRUCT& item)
{
    const int id = item.CtlID == IDC_DISPLAY_PICTURE ? 135 : 136;
    const Picture& p = *pictures_.at(id);
    // At its own size in the control's top-left corner, scaled as the
    // dialog is scaled.
    RECT to{0, 0, MulDiv(p.Width(), dpi_, 96), MulDiv(p.Height(), dpi_, 96)};
    FillRect(item.hDC, &item.rcItem, BackgroundFor(item.hDC, item.hwndItem));
    p.Draw(item.hDC, to);
}

void WizardWindow::DrawButton(const DRAWITEMSTRUCT& item)
{
    const ButtonImages* look = nullptr;
    for (const ButtonImages& b : kButtonImages)
        if (static_cast<int>(item.CtlID) == b.id)
            look = &b;
    if (look == nullptr)
        return;
    const HDC dc = item.hDC;
    const RECT area = item.rcItem;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    const bool active = !disabled && (pressed || hovered_ == item.hwndItem);
    FillRect(dc, &area, BackgroundFor(dc, item.hwndItem));

    const Picture& image = *pictures_.at(disabled ? look->disabled : active ? look->active : look->normal);
    // The image at its own size (scaled as the dialog is), centred down the
    // button and clipped by it, beside the caption; pressed, it moves by a
    // pixel as a pushed face would.
    const int w = MulDiv(image.Width(), dpi_, 96), h = MulDiv(image.Height(), dpi_, 96);
    const int top = area.top + (area.bottom - area.top - h) / 2;
    const int shift = pressed ? 1 : 0;
    RECT imageRect = look->imageRight ? RECT{area.right - w, top, area.right, top + h}
                                      : RECT{area.left, top, area.left + w, top + h};
    OffsetRect(&imageRect, shift, shift);
    image.Draw(dc, imageRect);

    RECT caption = area;
    if (look->imageRight)
        caption.right -= w;
    else
        caption.left += w;
    OffsetRect(&caption, shift, shift);
    wchar_t text[64] = {};
    GetWindowTextW(item.hwndItem, text, 64);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, disabled ? RGB(128, 128, 128) : active ? kAmber : kLight);
    HGDIOBJ oldFont = SelectObject(dc, dialogFont_);
    DrawTextW(dc, text, -1, &caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (focused && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = caption;
        InflateRect(&focus, -1, -3);
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK WizardWindow::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data)
{
    auto* self = reinterpret_cast<WizardWindow*>(data);
    switch (message) {
    case WM_MOUSEMOVE:
        if (self->hovered_ != button && IsWindowEnabled(button) && !(wParam & MK_LBUTTON)) {
            const HWND was = self->hovered_;
            self->hovered_ = button;
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
            InvalidateRect(button, nullptr, FALSE);
            if (was != nullptr)
                InvalidateRect(was, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
    case WM_KILLFOCUS:
        if (self->hovered_ == button) {
            self->hovered_ = nullptr;
            InvalidateRect(button, nullptr, FALSE);
        }
        break;
    case WM_ENABLE:
        if (wParam == FALSE && self->hovered_ == button)
            self->hovered_ = nullptr;
        break;
    default:
        break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

// ---------------------------------------------------------------- helpers

void WizardWindow::Show(int id, bool visible)
{
    const HWND control = Item(id);
    if ((IsWindowVisible(control) != FALSE) == visible)
        return;
    ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
    // A hidden control leaves its part of the picture to be painted again.
    if (!visible) {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        InvalidateRect(window_, &r, TRUE);
    }
}

void WizardWindow::Enable(int id, bool enabled)
{
    EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void WizardWindow::SetText(int id, const std::string& utf8)
{
    const HWND control = Item(id);
    SetWindowTextW(control, Wide(utf8).c_str());
    // Transparent text: the old text goes with the picture painted again.
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(window_, &r, TRUE);
    InvalidateRect(control, nullptr, TRUE);
}

void WizardWindow::SetTitleColour(dialog::TitleColour colour)
{
    titleColour_ = ColourOf(dialog::RgbOf(colour));
    InvalidateRect(Item(IDC_TITLE), nullptr, TRUE);
}

void WizardWindow::SetCentred(int id, bool centred)
{
    const HWND control = Item(id);
    LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK);
    style |= centred ? SS_CENTER : SS_LEFT;
    SetWindowLongPtrW(control, GWL_STYLE, style);
    InvalidateRect(control, nullptr, TRUE);
}

void WizardWindow::SetFootLarge(bool large)
{
    footLarge_ = large;
    SendMessageW(Item(IDC_FOOT), WM_SETFONT, reinterpret_cast<WPARAM>(large ? footFont_ : dialogFont_), TRUE);
}

void WizardWindow::Focus(int id)
{
    // Before the dialog is shown (the dialog manager shows it when its queue
    // first runs empty), setting the focus would make Windows activate it
    // first, in the middle of its start: it is set once shown.
    if (!IsWindowVisible(window_)) {
        focusOnceShown_ = id;
        return;
    }
    if (id == IDC_ADDRESS)
        SendMessageW(Item(id), IPM_SETFOCUS, 0, 0);  // its first field
    else
        SetFocus(Item(id));
}

bool WizardWindow::Checked(int id) const
{
    return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool WizardWindow::AddressBlank() const
{
    return SendMessageW(Item(IDC_ADDRESS), IPM_ISBLANK, 0, 0) != 0;
}

platform::IPv4 WizardWindow::Address() const
{
    DWORD value = 0;
    SendMessageW(Item(IDC_ADDRESS), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    return platform::IPv4{{static_cast<std::uint8_t>(FIRST_IPADDRESS(value)), static_cast<std::uint8_t>(SECOND_IPADDRESS(value)),
                           static_cast<std::uint8_t>(THIRD_IPADDRESS(value)), static_cast<std::uint8_t>(FOURTH_IPADDRESS(value))}};
}

void WizardWindow::Say(const std::string& utf8)
{
    // A box coming up counts as a page change for a held key.
    PageChanged();
    MessageBoxW(window_, Wide(utf8).c_str(), Wide(kApplicationName).c_str(), MB_OK | MB_ICONINFORMATION);
}

bool WizardWindow::Ask(const std::string& utf8)
{
    PageChanged();
    return MessageBoxW(window_, Wide(utf8).c_str(), Wide(kApplicationName).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void WizardWindow::RedrawNow()
{
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void WizardWindow::SetProgressRange(int end)
{
    SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, end);
}

void WizardWindow::Progress(int position)
{
    SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void WizardWindow::Close(std::optional<int> status)
{
    if (status)
        exitStatus_ = *status;
    EndDialog(window_, IDCANCEL);
}

void WizardWindow::EndBusy()
{
    if (--busyDepth_ > 0)
        return;
    // Input that waited through the busy time was meant for the page that
    // was shown when it came, not for this one. Keys are followed on their
    // way out, so one let go meanwhile is not taken for still held.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        HeldOver(message);
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    // A move whose release went with them ends here.
    if (moving_ && (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0)
        EndMove();
    PageChanged();
    // The button that was clicked was disabled while busy, and Windows gave
    // the focus to no control: without one, Escape and Return would do
    // nothing. Next takes it, as when the dialog opened.
    const HWND focus = GetFocus();
    if (GetActiveWindow() == window_ && (focus == nullptr || focus == window_ || !IsChild(window_, focus)) &&
        IsWindowEnabled(Item(IDC_NEXT)))
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_NEXT)), TRUE);
}

bool WizardWindow::HeldOver(const MSG& message)
{
    if (!IsKey(message.message))
        return false;
    const int key = static_cast<int>(message.wParam);
    if (message.message == WM_KEYUP || message.message == WM_SYSKEYUP)
        return keys_.Release(key, false);
    // Bit 30: the key was down before this message, a held key's repeat.
    return keys_.Press(key, (message.lParam & (1L << 30)) != 0);
}

LRESULT CALLBACK WizardWindow::MessageFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0 && lParam != 0) {
        const auto& message = *reinterpret_cast<const MSG*>(lParam);
        // The hook is this thread's, set by the one window of it; another
        // top-level window of the thread (a box of Windows' own) may keep
        // anything in its DWLP_USER, so that is never read.
        WizardWindow* self = t_filterOwner;
        const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOTOWNER) : nullptr;
        if (self != nullptr && root != nullptr && self->window_ == root && self->HeldOver(message))
            return TRUE;  // taken: the loop does nothing more with it
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool WizardWindow::Admit(const MSG& message)
{
    // Keys are followed busy or not, in the window and in its boxes.
    if (HeldOver(message))
        return false;
    if (!Busy())
        return true;
    const bool ours = message.hwnd == window_ || (message.hwnd != nullptr && IsChild(window_, message.hwnd));
    if (!ours || !IsInput(message.message))
        return true;
    // Escape and Alt+F4 ask to close: the update finishes first. With the
    // focused button disabled no control has the focus, and Windows gives
    // every key to the active window as a system key (Alt: bit 29).
    const bool keyDown = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (keyDown && (message.wParam == VK_ESCAPE || (message.wParam == VK_F4 && (message.lParam & (1 << 29)) != 0)))
        wizard_.CloseRequested();
    // The close box and moving the window by its title bar still work, but
    // not through the frame's default handling, which would hold the update
    // in a loop of its own until the button is let go: a press on the title
    // bar starts our own move, one on the close box asks to close as the
    // close box does. The window's icon and its menu are refused.
    if (message.message == WM_NCLBUTTONDOWN) {
        if (message.wParam == HTCAPTION)
            BeginMove(message.pt);
        else if (message.wParam == HTCLOSE)
            wizard_.CloseRequested();
        return false;
    }
    // The mouse is ours while the window follows it.
    return moving_ && message.hwnd == window_ && message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST;
}

void WizardWindow::BeginMove(POINT cursor)
{
    RECT frame;
    if (!GetWindowRect(window_, &frame))
        return;
    grab_ = POINT{cursor.x - frame.left, cursor.y - frame.top};
    SetCapture(window_);
    moving_ = GetCapture() == window_;
}

void WizardWindow::FollowMouse()
{
    // Where the mouse was when this move was made, not where the window is
    // now (it may have moved since the message was queued).
    const DWORD at = GetMessagePos();
    const int x = static_cast<short>(LOWORD(at)), y = static_cast<short>(HIWORD(at));
    SetWindowPos(window_, nullptr, x - grab_.x, y - grab_.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WizardWindow::EndMove()
{
    moving_ = false;
    if (GetCapture() == window_)
        ReleaseCapture();
}

}  // namespace solvane::winwizard
