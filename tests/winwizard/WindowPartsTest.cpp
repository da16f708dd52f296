// Parts of the Windows window inside Wine, on an X display of their own, for
// what only Windows shows, through seams: the window's own move while it
// works (the logical left button with the buttons swapped, the grab point
// across a change of scale, the title bar kept on the desktop, a finger or
// pen on the title bar), pointer, touch and gesture messages as input, and
// the names the controls without a text of their own carry.

#include "dialog/DialogTemplate.h"
#include "winwizard/AccessibleNames.h"
#include "winwizard/InputGuard.h"
#include "winwizard/TemplateWriter.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <map>
#include <string>
#include <vector>

using namespace solvane;
using namespace solvane::winwizard;

namespace {

// What the guard is told of the buttons and the mouse.
struct Buttons {
    bool swapped = false;
    bool physicalLeft = false, physicalRight = false;
    POINT at{};
    UINT32 pointerDown = 0;  // the pointer in contact; 0: none
};
Buttons g_buttons;

const InputGuard::System kSeam{
    [](int key) -> SHORT {
        const bool down = key == VK_LBUTTON ? g_buttons.physicalLeft : key == VK_RBUTTON && g_buttons.physicalRight;
        return static_cast<SHORT>(down ? 0x8000 : 0);
    },
    [](int index) -> int { return index == SM_SWAPBUTTON ? (g_buttons.swapped ? 1 : 0) : ::GetSystemMetrics(index); },
    []() -> DWORD {
        return static_cast<DWORD>(MAKELONG(static_cast<WORD>(g_buttons.at.x), static_cast<WORD>(g_buttons.at.y)));
    },
    [](UINT32 pointer) { return pointer != 0 && pointer == g_buttons.pointerDown; },
};

class WindowMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"SolvaneWindowMoveTest";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"moved", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                  100, 100, 400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
        // Never shown: Wine waits for a window manager that unmaps a shown
        // one, and the guard's move needs no mapped window.
        ASSERT_NE(window_, nullptr) << "no window: no display?";
        g_buttons = {};
        InputGuard::UseSystem(&kSeam);
        guard_.Attach(window_);
        guard_.Begin();
    }
    void TearDown() override
    {
        InputGuard::UseSystem(nullptr);
        if (window_ != nullptr)
            DestroyWindow(window_);
    }

    RECT Frame() const
    {
        RECT r{};
        GetWindowRect(window_, &r);
        return r;
    }
    MSG Message(UINT message, WPARAM wParam, LPARAM lParam = 0, POINT pt = {}) const
    {
        MSG m{};
        m.hwnd = window_;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.pt = pt;
        return m;
    }
    // A press on the title bar, a quarter across and 10 pixels down.
    POINT TakeByTheTitleBar()
    {
        const RECT f = Frame();
        const POINT grab{f.left + (f.right - f.left) / 4, f.top + 10};
        EXPECT_FALSE(guard_.Admit(Message(WM_NCLBUTTONDOWN, HTCAPTION, 0, grab))) << "the press went on";
        return grab;
    }
    // The mouse moved with its (logical) left button held: whether the
    // window followed it.
    bool MouseMovedTo(POINT at)
    {
        g_buttons.at = at;
        return guard_.Take(WM_MOUSEMOVE, MK_LBUTTON);
    }

    int closes_ = 0;
    InputGuard guard_{[this] { ++closes_; }};
    HWND window_ = nullptr;
};

// The work ends while the button that took the window is still held: the
// move goes on, by the logical left button (the physical right one with the
// buttons swapped, as a left-handed mouse has them), and ends once it is up.
TEST_F(WindowMoveTest, TheMoveFollowsTheLogicalLeftButton)
{
    const struct {
        const char* what;
        bool swapped, physicalLeft, physicalRight, goesOn;
    } cases[] = {
        {"left button held", false, true, false, true},
        {"left button let go", false, false, true, false},
        {"swapped, the logical left (physical right) held", true, false, true, true},
        {"swapped, only the physical left held", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const POINT grab = TakeByTheTitleBar();
        ASSERT_TRUE(MouseMovedTo(grab)) << "positive control: the move began";
        g_buttons.swapped = c.swapped;
        g_buttons.physicalLeft = c.physicalLeft;
        g_buttons.physicalRight = c.physicalRight;
        guard_.End();
        EXPECT_EQ(MouseMovedTo(POINT{grab.x + 5, grab.y + 5}), c.goesOn);
        guard_.Take(WM_LBUTTONUP, 0);
        g_buttons = {};
        guard_.Begin();
    }
}

// Moved onto a monitor of another scale, Windows gives the window another
// size (WM_DPICHANGED): the point it was taken at stays the same point of
// the window, in its own proportions, not in the old scale's pixels.
TEST_F(WindowMoveTest, TheGrabPointKeepsItsPlaceInTheWindowAcrossAChangeOfScale)
{
    const RECT before = Frame();
    const POINT grab = TakeByTheTitleBar();
    const double across = static_cast<double>(grab.x - before.left) / (before.right - before.left);
    const double down = static_cast<double>(grab.y - before.top) / (before.bottom - before.top);
    // 150 %: what the dialog manager does with WM_DPICHANGED's rectangle.
    const int width = (before.right - before.left) * 3 / 2, height = (before.bottom - before.top) * 3 / 2;
    ASSERT_TRUE(SetWindowPos(window_, nullptr, before.left, before.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE));
    const POINT to{grab.x + 60, grab.y + 40};
    ASSERT_TRUE(MouseMovedTo(to));
    const RECT after = Frame();
    EXPECT_NEAR(after.left, to.x - across * width, 1.0);
    EXPECT_NEAR(after.top, to.y - down * height, 1.0);
}

// However far the mouse goes, the point the window was taken at stays on a
// monitor's work area: the title bar can always be taken again.
TEST_F(WindowMoveTest, TheTitleBarStaysOnTheDesktop)
{
    const POINT grab = TakeByTheTitleBar();
    const RECT before = Frame();
    const POINT offset{grab.x - before.left, grab.y - before.top};
    for (const POINT away : {POINT{-30000, -30000}, POINT{30000, 30000}, POINT{-30000, 20}}) {
        ASSERT_TRUE(MouseMovedTo(away));
        const RECT f = Frame();
        const POINT taken{f.left + offset.x, f.top + offset.y};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(taken, MONITOR_DEFAULTTONULL), &monitor))
            << "the title bar went off every monitor: " << taken.x << "," << taken.y;
        EXPECT_TRUE(PtInRect(&monitor.rcWork, taken)) << taken.x << "," << taken.y;
    }
}

// A finger or pen on the title bar moves the window as the mouse does,
// followed from the pointer's own messages, until it is lifted; one on the
// close box asks to close. Nothing of it reaches the default handling.
TEST_F(WindowMoveTest, AFingerOnTheTitleBarMovesTheWindowAndOnTheCloseBoxAsksToClose)
{
    const RECT before = Frame();
    const POINT grab{before.left + 80, before.top + 10};
    constexpr WORD kFinger = 7;
    constexpr WORD kInContact = POINTER_MESSAGE_FLAG_INRANGE | POINTER_MESSAGE_FLAG_INCONTACT;
    EXPECT_FALSE(guard_.Admit(Message(WM_NCPOINTERDOWN, MAKEWPARAM(kFinger, HTCAPTION), MAKELPARAM(grab.x, grab.y))));
    EXPECT_FALSE(guard_.Admit(
        Message(WM_POINTERUPDATE, MAKEWPARAM(kFinger, kInContact), MAKELPARAM(grab.x + 40, grab.y + 25))));
    RECT f = Frame();
    EXPECT_EQ(f.left, before.left + 40);
    EXPECT_EQ(f.top, before.top + 25);
    // Another finger moves nothing.
    EXPECT_FALSE(
        guard_.Admit(Message(WM_POINTERUPDATE, MAKEWPARAM(kFinger + 1, kInContact), MAKELPARAM(grab.x, grab.y))));
    EXPECT_EQ(Frame().left, before.left + 40);
    // The work ends with the finger still down: the window follows it on,
    // until it is lifted.
    g_buttons.pointerDown = kFinger;
    guard_.End();
    EXPECT_FALSE(guard_.Admit(
        Message(WM_POINTERUPDATE, MAKEWPARAM(kFinger, kInContact), MAKELPARAM(grab.x + 50, grab.y + 25))));
    EXPECT_EQ(Frame().left, before.left + 50);
    guard_.Begin();
    EXPECT_FALSE(guard_.Admit(Message(WM_POINTERUP, MAKEWPARAM(kFinger, 0), MAKELPARAM(grab.x + 50, grab.y + 25))));
    EXPECT_FALSE(guard_.Admit(
        Message(WM_POINTERUPDATE, MAKEWPARAM(kFinger, kInContact), MAKELPARAM(grab.x + 90, grab.y + 90))));
    f = Frame();
    EXPECT_EQ(f.left, before.left + 50) << "moved after the finger was lifted";

    EXPECT_EQ(closes_, 0);
    EXPECT_FALSE(guard_.Admit(Message(WM_NCPOINTERDOWN, MAKEWPARAM(kFinger, HTCLOSE), MAKELPARAM(f.right - 5, f.top + 5))));
    EXPECT_EQ(closes_, 1);
}

// Pointer, touch and gesture messages are input: refused while working,
// let through otherwise.
TEST_F(WindowMoveTest, PointerTouchAndGestureMessagesAreRefusedWhileWorking)
{
    const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {"a finger on the client area", WM_POINTERDOWN, MAKEWPARAM(3, POINTER_MESSAGE_FLAG_INCONTACT)},
        {"a finger held on the minimise box", WM_NCPOINTERDOWN, MAKEWPARAM(3, HTMINBUTTON)},
        {"a pen lifted", WM_NCPOINTERUP, MAKEWPARAM(3, HTCAPTION)},
        {"a pointer's wheel", WM_POINTERWHEEL, MAKEWPARAM(3, 120)},
        {"a touch", WM_TOUCH, 1},
        {"a gesture", WM_GESTURE, 1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(guard_.Admit(Message(c.message, c.wParam))) << c.what << " went through while working";
    guard_.End();
    for (const auto& c : cases)
        EXPECT_TRUE(guard_.Admit(Message(c.message, c.wParam))) << c.what << " refused while idle";
    guard_.Begin();
}

// The wizard's dialog as the program makes it, for its controls' names.
class AccessibleNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        INITCOMMONCONTROLSEX controls{sizeof(controls),
                                      ICC_INTERNET_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        dialog_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), writer_.Get(), nullptr,
                                             [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        ASSERT_NE(dialog_, nullptr) << "no dialog: no display?";
    }
    void TearDown() override
    {
        AccessibleNames::UseAnnotation(nullptr);
        if (dialog_ != nullptr)
            DestroyWindow(dialog_);
        CoUninitialize();
    }
    // The name a screen reader asks the control's accessible object for.
    static std::wstring AskedName(HWND control)
    {
        IAccessible* accessible = nullptr;
        if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                              reinterpret_cast<void**>(&accessible))) ||
            accessible == nullptr)
            return L"(no accessible object)";
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        std::wstring asked;
        if (accessible->get_accName(self, &name) == S_OK && name != nullptr)
            asked = name;
        SysFreeString(name);
        accessible->Release();
        return asked;
    }

    const TemplateWriter writer_;
    HWND dialog_ = nullptr;
};

std::map<HWND, std::wstring> g_namedControls;

// Through the seam: every control without a text of its own is given its
// name, the address field's four fields each theirs, left to right.
TEST_F(AccessibleNamesTest, EveryControlWithoutATextOfItsOwnIsNamed)
{
    g_namedControls.clear();
    AccessibleNames::UseAnnotation([](HWND control, const std::wstring& name) {
        g_namedControls[control] = name;
        return true;
    });
    AccessibleNames names;
    EXPECT_EQ(names.Give(dialog_), 8);
    const auto item = [&](int id) { return GetDlgItem(dialog_, id); };
    EXPECT_EQ(g_namedControls[item(dialog::IDC_PROGRESS)], L"Overall progress");
    EXPECT_EQ(g_namedControls[item(dialog::IDC_ADDRESS)], L"IP address");
    EXPECT_EQ(g_namedControls[item(dialog::IDC_WARNING_PICTURE)], L"Warning");
    EXPECT_EQ(g_namedControls[item(dialog::IDC_DISPLAY_PICTURE)],
              L"The display of the Solvane device, where it shows its IP address");
    std::map<LONG, std::wstring> fields;  // by their left edge
    for (const auto& [control, name] : g_namedControls)
        if (GetParent(control) == item(dialog::IDC_ADDRESS)) {
            RECT r;
            GetWindowRect(control, &r);
            fields[r.left] = name;
        }
    std::vector<std::wstring> inOrder;
    for (const auto& [left, name] : fields)
        inOrder.push_back(name);
    EXPECT_EQ(inOrder, (std::vector<std::wstring>{L"Octet 1 of 4", L"Octet 2 of 4", L"Octet 3 of 4", L"Octet 4 of 4"}));
    // Controls with a text of their own keep it as their name.
    EXPECT_EQ(g_namedControls.count(item(dialog::IDC_NEXT)), 0u);
}

// What Wine answers in-process, through Windows' own service (which Wine
// takes but does not keep) and the window text: the progress bar and the
// pictures say their names, not the text before them.
TEST_F(AccessibleNamesTest, AScreenReaderAskingInProcessHearsTheNames)
{
    const HWND bar = GetDlgItem(dialog_, dialog::IDC_PROGRESS);
    EXPECT_NE(AskedName(bar), L"Overall progress") << "positive control: named before it was given its name";
    AccessibleNames names;
    names.Give(dialog_);
    EXPECT_EQ(AskedName(bar), L"Overall progress");
    EXPECT_EQ(AskedName(GetDlgItem(dialog_, dialog::IDC_WARNING_PICTURE)), L"Warning");
    EXPECT_EQ(AskedName(GetDlgItem(dialog_, dialog::IDC_NEXT)), L"Next") << "a control's own text is its name";
    names.Clear();
}

}  // namespace
