#include "winwizard/WizardWindow.h"

#include "dialog/DialogTemplate.h"
#include "dialog/Look.h"
#include "platform/windows/Text.h"
#include "update/ExitStatus.h"
#include "winwizard/TemplateWriter.h"

#include <commctrl.h>
#include <objbase.h>

#include <utility>

namespace solvane::winwizard {

using namespace dialog;
using platform::windows::Wide;

WizardWindow::WizardWindow()
    : clock_(platform::SystemClock()),
      driver_(clock_),
      wizard_(*this, driver_, clock_, update::UpdateSeams{}, backups_),
      guard_([this] { wizard_.CloseRequested(); })
{
}

WizardWindow::~WizardWindow()
{
    driver_.SetNotifyWindow(nullptr);
}

void WizardWindow::PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam)
{
    ::PostMessageW(window_, static_cast<UINT>(message), static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

int WizardWindow::Run(HINSTANCE instance)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES |
                                                        ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    clock_.SetPump(
        GetCurrentThreadId(), [this](const MSG& m) { return guard_.Admit(m); }, [this] { return guard_.Working(); });
    guard_.InstallFilter();
    // For the accessibility property service (AccessibleNames).
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const TemplateWriter writer;
    const INT_PTR result =
        DialogBoxIndirectParamW(instance, writer.Get(), nullptr, &WizardWindow::DialogProc, reinterpret_cast<LPARAM>(this));
    if (SUCCEEDED(com))
        CoUninitialize();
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

    guard_.Attach(window_);
    icon_ = std::make_unique<IconFile>(kIconResource);
    icon_->SetOn(window_);
    scaling_.Attach(window_);
    paint_.Attach(window_);

    // The introduction, the version and its caption lie partly under the
    // message's box (it has room for two lines, and they come below the
    // second): the message goes under them, so that they are drawn whole.
    SetWindowPos(Item(IDC_MESSAGE), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    scaling_.Make(GetDpiForWindow(window_));
    MakeFoundList();
    names_.Give(window_);

    wizard_.Start();
}

INT_PTR WizardWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (guard_.Take(message, wParam))
        return TRUE;
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        // The input guard lets nothing through, but a click queued by a
        // program (BM_CLICK) is refused here as well.
        if (guard_.Working()) {
            if (id == IDCANCEL)
                wizard_.CloseRequested();
            return TRUE;
        }
        switch (id) {
        case IDC_NEXT: wizard_.Next(); return TRUE;
        case IDOK: wizard_.Next(); return TRUE;  // Return
        case IDC_BACK: wizard_.Back(); return TRUE;
        case IDC_SEARCH: wizard_.Search(); return TRUE;
        case IDC_CANCEL:
        case IDCANCEL: wizard_.Cancel(); return TRUE;
        default: return FALSE;
        }
    }
    case WM_CLOSE:
        // While working: finished first, then ended.
        if (guard_.Working())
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
    case kSearchNews:
        wizard_.TakeSearchNews();
        return TRUE;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.idFrom == static_cast<UINT_PTR>(IDC_FOUND))
            return OnFoundListNotify(header, lParam);
        return FALSE;
    }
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
        scaling_.Make(static_cast<UINT>(wParam));
        RedrawNow();
        return TRUE;
    case WM_DESTROY:
        names_.Clear();
        return FALSE;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(scaling_.DialogBrush());
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return reinterpret_cast<INT_PTR>(paint_.ColourControl(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_DRAWITEM:
        paint_.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// ---------------------------------------------------------------- the view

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
    paint_.SetTitleRgb(dialog::RgbOf(colour));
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

void WizardWindow::SetAddress(const platform::IPv4& address)
{
    SendMessageW(Item(IDC_ADDRESS), IPM_SETADDRESS, 0, MAKEIPADDRESS(address[0], address[1], address[2], address[3]));
}

void WizardWindow::SetSearchNetworks(std::vector<platform::IPv4Network> networks)
{
    wizard_.SetSearchNetworks(std::move(networks));
}

void WizardWindow::PostSearchNews()
{
    ::PostMessageW(window_, kSearchNews, 0, 0);
}

void WizardWindow::MakeFoundList()
{
    const HWND list = Item(IDC_FOUND);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const COLORREF background = OwnerDraw::ColourOf(kListBackgroundRgb);
    SendMessageW(list, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(OwnerDraw::ColourOf(kListTextRgb)));
    RECT client{};
    GetClientRect(list, &client);
    const std::vector<FoundColumn> columns = FoundColumns();
    int left = client.right;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::wstring heading = Wide(columns[i].heading);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = heading.data();
        // The last takes what is left.
        column.cx = i + 1 < columns.size() ? static_cast<int>(client.right * columns[i].share) : left;
        left -= column.cx;
        column.iSubItem = static_cast<int>(i);
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void WizardWindow::SetFoundRows(const std::vector<std::vector<std::string>>& rows)
{
    const HWND list = Item(IDC_FOUND);
    // The chosen row stays chosen when it is among the new ones.
    std::wstring chosen;
    if (const int was = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        was >= 0) {
        wchar_t text[64] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(was), reinterpret_cast<LPARAM>(&item));
        chosen = text;
    }
    fillingRows_ = true;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            std::wstring text = Wide(rows[r][c]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(r);
            item.iSubItem = static_cast<int>(c);
            item.pszText = text.data();
            SendMessageW(list, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, c == 0 ? 0 : r,
                         reinterpret_cast<LPARAM>(&item));
            if (c == 0 && !chosen.empty() && text == chosen) {
                LVITEMW state{};
                state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                state.state = LVIS_SELECTED | LVIS_FOCUSED;
                SendMessageW(list, LVM_SETITEMSTATE, r, reinterpret_cast<LPARAM>(&state));
            }
        }
    }
    fillingRows_ = false;
}

INT_PTR WizardWindow::OnFoundListNotify(const NMHDR& header, LPARAM lParam)
{
    if (header.code == LVN_ITEMCHANGED) {
        const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
        if (!fillingRows_ && change.iItem >= 0 && (change.uChanged & LVIF_STATE) != 0 &&
            (change.uNewState & LVIS_SELECTED) != 0 && (change.uOldState & LVIS_SELECTED) == 0)
            wizard_.ChooseFound(change.iItem);
        return TRUE;
    }
    if (header.code == NM_CUSTOMDRAW) {
        // The chosen row amber, as the Linux window draws it, not in the
        // system's selection colour.
        auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        LRESULT result = CDRF_DODEFAULT;
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
            result = CDRF_NOTIFYITEMDRAW;
        } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const auto row = static_cast<int>(draw.nmcd.dwItemSpec);
            if (SendMessageW(header.hwndFrom, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0) {
                draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
                draw.clrText = OwnerDraw::ColourOf(kListChosenTextRgb);
                draw.clrTextBk = OwnerDraw::ColourOf(kListChosenRgb);
                result = CDRF_NEWFONT;  // the colours set here are taken
            }
        }
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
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

void WizardWindow::EndWork()
{
    if (!guard_.End())
        return;
    // The button that was clicked was disabled while working, and Windows
    // gave the focus to no control: without one, Escape and Return would do
    // nothing. Next takes it, as when the dialog opened.
    const HWND focus = GetFocus();
    if (GetActiveWindow() == window_ && (focus == nullptr || focus == window_ || !IsChild(window_, focus)) &&
        IsWindowEnabled(Item(IDC_NEXT)))
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_NEXT)), TRUE);
}

}  // namespace solvane::winwizard
