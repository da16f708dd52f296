#pragma once
// The wizard as a Win32 dialog: template 102 built in memory from the shared
// description (TemplateWriter), a view of the wizard's own pages
// (dialog/Wizard.h) as the Qt window is; the update runs inside Next's
// handler with the thread's queue pumped during every pause (PumpingClock),
// what a person does held off meanwhile (InputGuard). What it paints itself
// is OwnerDraw's, its fonts and background for its scale Scaling's.

#include "dialog/Wizard.h"
#include "link/DeviceDriver.h"
#include "update/BackupStore.h"
#include "update/UpdateEngine.h"
#include "winwizard/AccessibleNames.h"
#include "winwizard/IconFile.h"
#include "winwizard/InputGuard.h"
#include "winwizard/OwnerDraw.h"
#include "winwizard/PumpingClock.h"
#include "winwizard/Scaling.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solvane::winwizard {

// The application's name, the caption of its message boxes.
inline constexpr char kApplicationName[] = "Solvane Firmware Update";

class WizardWindow final : private dialog::WizardView, public platform::MessageWindow {
public:
    WizardWindow();
    ~WizardWindow();

    // Shows the dialog until it ends; the program's exit status.
    int Run(HINSTANCE instance);

    // Where the address page's search looks: these networks, or (none) the
    // interfaces' own.
    void SetSearchNetworks(std::vector<platform::IPv4Network> networks);

    // platform::MessageWindow: from any thread, onto this thread's queue.
    // (Windows' headers may rename it PostMessageW, the base's alike.)
    void PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void MakeFoundList();
    // WM_NOTIFY of the search's list: a row chosen, and its rows' colours.
    INT_PTR OnFoundListNotify(const NMHDR& header, LPARAM lParam);

    // dialog::WizardView
    void Show(int id, bool visible) override;
    void Enable(int id, bool enabled) override;
    void SetText(int id, const std::string& utf8) override;
    void SetTitleColour(dialog::TitleColour colour) override;
    void SetCentred(int id, bool centred) override;
    void SetFootLarge(bool large) override { scaling_.SetFootLarge(large); }
    void Focus(int id) override;
    bool Checked(int id) const override;
    bool AddressBlank() const override;
    platform::IPv4 Address() const override;
    void SetAddress(const platform::IPv4& address) override;
    void SetFoundRows(const std::vector<std::vector<std::string>>& rows) override;
    void PostSearchNews() override;
    void Say(const std::string& utf8) override;
    bool Ask(const std::string& utf8) override;
    void RedrawNow() override;
    void Pump() override { clock_.Pump(); }
    void BeginWork() override { guard_.Begin(); }
    void EndWork() override;
    void PageChanged() override { guard_.PageChanged(); }
    void SetProgressRange(int end) override;
    void Progress(int position) override;
    void Close(std::optional<int> status) override;

    HWND Item(int id) const { return GetDlgItem(window_, id); }

    // Moved to another scale: our fonts and pictures are made again once
    // the dialog manager has laid the dialog out at it.
    static constexpr UINT kRemakeForDpi = WM_APP + 2;
    // The search has news (posted from its thread).
    static constexpr UINT kSearchNews = WM_APP + 3;
    // Rows put in by the program, not chosen by a person.
    bool fillingRows_ = false;

    // Focus asked for before the dialog was shown, set once it is.
    static constexpr UINT kFocusLater = WM_APP + 1;
    int focusOnceShown_ = 0;

    HWND window_ = nullptr;
    int exitStatus_ = 0;

    PumpingClock clock_;
    link::DeviceDriver driver_;
    update::BackupStore backups_ = update::BackupStore::ForUser();
    dialog::Wizard wizard_;
    InputGuard guard_;

    Scaling scaling_;
    AccessibleNames names_;
    OwnerDraw paint_{scaling_};
    std::unique_ptr<IconFile> icon_;
};

}  // namespace solvane::winwizard
