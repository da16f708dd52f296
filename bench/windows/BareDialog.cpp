// The floor of the Windows window's start figure: a modal dialog from an
// in-memory template with a static text and a button, the wizard's size and
// font, started and timed the same way (bench/winwindow).

#include <windows.h>

#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kTitle[] = L"Bare Win32 Dialog";

// A dialog template in memory: words, with the items on DWORD boundaries.
class Template {
public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(std::wstring_view text)
    {
        for (wchar_t c : text)
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void Align()
    {
        if (words_.size() % 2 != 0)
            Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, std::wstring_view text)
    {
        Align();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {x, y, cx, cy})
            Word(static_cast<WORD>(v));
        Word(id);
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    std::vector<WORD> words_;
};

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    Template t;
    t.Dword(DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    t.Dword(0);
    t.Word(2);  // items
    for (short v : {0, 0, 406, 329})
        t.Word(static_cast<WORD>(v));
    t.Word(0);  // no menu
    t.Word(0);  // the dialog class
    t.Text(kTitle);
    t.Word(8);
    t.Text(L"MS Shell Dlg");
    t.Item(SS_LEFT, 20, 20, 200, 10, 100, 0x0082, L"Nothing but this text and a button.");
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 349, 305, 50, 16, IDOK, 0x0080, L"OK");
    return static_cast<int>(DialogBoxIndirectParamW(instance, t.Get(), nullptr, DialogProc, 0));
}
