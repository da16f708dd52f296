#pragma once
// The wizard as a Win32 dialog: template 102 built in memory from the shared
// description (dialog/DialogTemplate.h), the same four pages and texts as the
// Qt window, the update run inside Next's handler with the thread's queue
// pumped during every pause.

#include "dialog/Bitmap.h"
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

enum class WizardPage { Requirements = 1, Address = 2, ReadyToUpdate = 3, Finished = 4 };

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

class WizardWindow final : private update::UpdateReporter, public platform::MessageWindow {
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
    void OnNext();
    void OnBack();
    void OnCancel();
    void NextOnRequirements();
    void NextOnAddress();
    void NextOnReadyToUpdate();
    void BackToRequirements();
    void BackToAddress();
    bool RunUpdate();
    std::optional<int> OfferRestore(const platform::IPv4& address);

    void Progress(int position) override;
    bool AskRestore(const std::string& question) override;

    HWND Item(int id) const { return GetDlgItem(window_, id); }
    void Show(std::initializer_list<int> ids, bool visible);
    void Enable(int id, bool enabled);
    void SetText(int id, const char* utf8);
    void SetText(int id, const std::string& utf8) { SetText(id, utf8.c_str()); }
    void SetTitleColour(COLORREF colour);
    void SetCentred(int id, bool centred);
    void SetFootFont(bool large);
    bool Checked(int id) const;
    bool AddressBlank() const;
    platform::IPv4 Address() const;
    void SetPage(WizardPage page);
    void Say(const std::string& utf8);
    // The dialog and every control painted now, not when the queue is next
    // drained (the update may not drain it for a while).
    void RedrawNow();
    void DrawButton(const DRAWITEMSTRUCT& item);
    void DrawPicture(const DRAWITEMSTRUCT& item);
    // The fonts of our own (title, foot, boxes) for this many dots per inch.
    void MakeFonts(UINT dpi);
    HBRUSH BackgroundFor(HDC dc, HWND control);
    void EndWith(int status);

    // Busy: the pump drops input to the dialog, a close waits for the end.
    bool Busy() const { return busyDepth_ > 0; }
    struct BusyScope {
        explicit BusyScope(WizardWindow& w);
        ~BusyScope();
        WizardWindow& window;
    };
    // Whether the pump lets this message through while busy.
    bool Admit(const MSG& message);

    HWND window_ = nullptr;
    WizardPage page_ = WizardPage::Requirements;
    int busyDepth_ = 0;
    bool closeWanted_ = false;
    int exitStatus_ = 0;

    PumpingClock clock_;
    link::DeviceDriver driver_;
    update::BackupStore backups_ = update::BackupStore::ForUser();
    update::UpdateResult lastUpdate_{};
    std::optional<int> restoreStatus_;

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
