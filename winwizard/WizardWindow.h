#pragma once
// The wizard as a Win32 dialog: template 102 built in memory from the shared
// description (dialog/DialogTemplate.h), a view of the wizard's own pages
// (dialog/Wizard.h) as the Qt window is; the update runs inside Next's
// handler with the thread's queue pumped during every pause.

#include "dialog/Bitmap.h"
#include "dialog/HeldKeys.h"
#include "dialog/Wizard.h"
#include "link/DeviceDriver.h"
#include "update/BackupStore.h"
#include "update/UpdateEngine.h"
#include "winwizard/PumpingClock.h"

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace solvane::winwizard {

// The application's name, the caption of its message boxes.
inline constexpr char kApplicationName[] = "Solvane Firmware Update";

// A decoded picture ready for GDI: a DIB of its own and, for images with a
// key colour, a mask where that colour is.
class Picture {
public:
    Picture() = default;
    explicit Picture(int resourceId, bool keyed = false);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Valid() const { return bitmap_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    HBITMAP Bitmap() const { return bitmap_; }
    // Stretched into the rectangle; keyed pixels leave what is below.
    void Draw(HDC dc, const RECT& to) const;

private:
    int width_ = 0, height_ = 0;
    HBITMAP bitmap_ = nullptr;
    HBITMAP mask_ = nullptr;
};

class WizardWindow final : private dialog::WizardView, public platform::MessageWindow {
public:
    WizardWindow();
    ~WizardWindow();

    // Shows the dialog until it ends; the program's exit status.
    int Run(HINSTANCE instance);

    // platform::MessageWindow: from any thread, onto this thread's queue.
    // (Windows' headers may rename it PostMessageW, the base's alike.)
    void PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();

    // dialog::WizardView
    void Show(int id, bool visible) override;
    void Enable(int id, bool enabled) override;
    void SetText(int id, const std::string& utf8) override;
    void SetTitleColour(dialog::TitleColour colour) override;
    void SetCentred(int id, bool centred) override;
    void SetFootLarge(bool large) override;
    void Focus(int id) override;
    bool Checked(int id) const override;
    bool AddressBlank() const override;
    platform::IPv4 Address() const override;
    void Say(const std::string& utf8) override;
    bool Ask(const std::string& utf8) override;
    void RedrawNow() override;
    void Pump() override { clock_.Pump(); }
    void BeginBusy() override { ++busyDepth_; }
    void EndBusy() override;
    void PageChanged() override { keys_.PageChanged(); }
    void SetProgressRange(int end) override;
    void Progress(int position) override;
    void Close(std::optional<int> status) override;

    HWND Item(int id) const { return GetDlgItem(window_, id); }
    void DrawButton(const DRAWITEMSTRUCT& item);
    void DrawPicture(const DRAWITEMSTRUCT& item);
    // The fonts of our own (title, foot, boxes) and the background for this
    // many dots per inch.
    void MakeFonts(UINT dpi);
    void MakeBackground();
    HBRUSH BackgroundFor(HDC dc, HWND control);

    // Busy: the pump drops input to the dialog, a close waits for the end.
    bool Busy() const { return busyDepth_ > 0; }
    // Whether the pump lets this message through while busy.
    bool Admit(const MSG& message);
    // Follows the keys of this thread's windows; true when this key message
    // is a held-over key's, to be dropped (dialog::HeldKeys).
    bool HeldOver(const MSG& message);
    // The dialog's and its boxes' own loops pass their messages here first.
    static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);

    // While busy the window moves itself: Windows' own move (and menu) loop
    // would run the rest of the update inside it, standing still for as long
    // as the button is held. The mouse is captured from the press on the
    // title bar until it is let go.
    void BeginMove(POINT cursor);
    void FollowMouse();
    void EndMove();
    bool moving_ = false;
    POINT grab_{};  // the cursor's place in the window when pressed

    // Moved to another scale: our fonts and pictures are made again once
    // the dialog manager has laid the dialog out at it.
    static constexpr UINT kRemakeForDpi = WM_APP + 2;

    // Focus asked for before the dialog was shown, set once it is.
    static constexpr UINT kFocusLater = WM_APP + 1;
    int focusOnceShown_ = 0;

    HWND window_ = nullptr;
    int busyDepth_ = 0;
    int exitStatus_ = 0;
    dialog::HeldKeys keys_;
    HHOOK filter_ = nullptr;

    PumpingClock clock_;
    link::DeviceDriver driver_;
    update::BackupStore backups_ = update::BackupStore::ForUser();
    dialog::Wizard wizard_;

    HFONT dialogFont_ = nullptr;
    HFONT titleFont_ = nullptr;
    HFONT footFont_ = nullptr;
    HFONT checkFont_ = nullptr;
    bool footLarge_ = false;
    int dpi_ = 96;
    COLORREF titleColour_;
    HICON iconLarge_ = nullptr, iconSmall_ = nullptr;
    std::unique_ptr<Picture> background_;
    HBRUSH backgroundBrush_ = nullptr;
    std::map<int, std::unique_ptr<Picture>> pictures_;
    HWND hovered_ = nullptr;
    static LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
};

}  // namespace solvane::winwizard
