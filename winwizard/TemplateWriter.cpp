#include "winwizard/TemplateWriter.h"

#include "dialog/DialogTemplate.h"
#include "dialog/Look.h"
#include "platform/windows/Text.h"

#include <commctrl.h>

namespace solvane::winwizard {

using namespace dialog;
using platform::windows::Wide;

namespace {

DWORD StaticStyleOf(Align align)
{
    const TextPlacement place = PlacementOf(align);
    DWORD style = SS_LEFT;
    switch (place.across) {
    case Across::Left: style = SS_LEFT; break;
    case Across::Centre: style = SS_CENTER; break;
    case Across::Right: style = SS_RIGHT; break;
    }
    if (place.centredDown)
        style |= SS_CENTERIMAGE;
    return style;
}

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
        style |= StaticStyleOf(t.align);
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
    case ControlClass::List:
        // The common controls' list in its report view: a standard control,
        // which screen readers read row by row with its column headings.
        cls = WC_LISTVIEWW;
        style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP;
        break;
    }
    if (t.visible)
        style |= WS_VISIBLE;
    if (!t.enabled)
        style |= WS_DISABLED;
    return style;
}

}  // namespace

void TemplateWriter::Text(const std::wstring& s)
{
    for (wchar_t c : s)
        Word(static_cast<WORD>(c));
    Word(0);
}

TemplateWriter::TemplateWriter()
{
    const auto controls = DialogControls();
    Word(1);       // dlgVer
    Word(0xFFFF);  // signature
    Dword(0);      // helpID
    Dword(0);      // exStyle
    Dword(DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    Word(static_cast<WORD>(controls.size()));
    Word(0);
    Word(0);
    Word(kDialogWidthDlu);
    Word(kDialogHeightDlu);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(Wide(kDialogTitle));
    Word(kDialogFontPoints);
    Word(FW_NORMAL);  // weight
    Word(0);          // italic, charset (DEFAULT_CHARSET 1 in the high byte)
    Text(Wide(kDialogFontFace));
    for (const ControlTemplate& t : controls) {
        AlignDword();
        const wchar_t* cls = L"Static";
        const DWORD style = StyleOf(t, cls);
        Dword(0);  // helpID
        Dword(0);  // exStyle
        Dword(style);
        Word(static_cast<WORD>(t.x));
        Word(static_cast<WORD>(t.y));
        Word(static_cast<WORD>(t.width));
        Word(static_cast<WORD>(t.height));
        Dword(static_cast<DWORD>(t.id));
        Text(cls);
        Text(Wide(t.text));
        Word(0);  // no creation data
    }
}

}  // namespace solvane::winwizard
