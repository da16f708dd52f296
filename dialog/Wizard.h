#pragma once
// The wizard itself, however it is drawn: its four pages, how Next, Back and
// Cancel move between them, what each page shows, enables and captions, the
// compatibility decision on the page, and when it works on the window's own
// thread (connecting, updating), a person's input held off. Plain C++:
// the Qt window on Linux and the Win32 window on Windows are views of it, each
// only drawing what it is told and passing on what a person does.
//
// The input rules while it works, which each view's input guard keeps with
// its window system's own input:
// - while the wizard works, input to the window is dropped: a second click
//   does nothing, and neither does a key;
// - input that waited through the work is dropped when it ends: it was
//   meant for the page that was shown when it came;
// - a key held down across a page change (or a box coming up) acts no more
//   until it is let go (HeldKeys);
// - a close asked for during the update (Escape, the close box, Alt+F4) does
//   not cut it short: the view either drops it or hands it to CloseRequested,
//   and the window then ends once the update has ended and its end is shown.

#include "dialog/Look.h"
#include "link/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"
#include "update/BackupStore.h"
#include "update/UpdateEngine.h"
#include "update/UpdateSeams.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace solvane::dialog {

enum class WizardPage : std::uint8_t { Requirements = 1, Address = 2, ReadyToUpdate = 3, Finished = 4 };

// The title's colours (dialog/Look.h).
enum class TitleColour : std::uint8_t { Light, Amber, Green };
std::uint32_t RgbOf(TitleColour colour);

// A version as the pages show it ("4.300"), whatever the locale.
std::string FormatVersion(float version);

// What a window system does for the wizard. Control ids are the template's.
class WizardView {
public:
    virtual ~WizardView() = default;

    virtual void Show(int id, bool visible) = 0;
    virtual void Enable(int id, bool enabled) = 0;
    virtual void SetText(int id, const std::string& utf8) = 0;
    virtual void SetTitleColour(TitleColour colour) = 0;
    virtual void SetCentred(int id, bool centred) = 0;
    // The foot line large and bold (the update's warning) or as first shown.
    virtual void SetFootLarge(bool large) = 0;
    // Where the keyboard goes on a page that has just come.
    virtual void Focus(int id) = 0;

    virtual bool Checked(int id) const = 0;
    virtual bool AddressBlank() const = 0;
    virtual platform::IPv4 Address() const = 0;

    // A box with the application's caption: an OK, or a Yes and a No, No
    // being the default (Return alone writes nothing to an instrument).
    virtual void Say(const std::string& utf8) = 0;
    virtual bool Ask(const std::string& utf8) = 0;

    // The window painted now, not when its queue is next taken.
    virtual void RedrawNow() = 0;
    // What waits on the window's queue taken now (while working, so input
    // is dropped).
    virtual void Pump() = 0;
    // The wizard's work on the window's thread begins or ends (they nest):
    // input is held off meanwhile. And a page came.
    virtual void BeginWork() = 0;
    virtual void EndWork() = 0;
    virtual void PageChanged() = 0;

    virtual void SetProgressRange(int end) = 0;
    // The update's progress, on the window's own thread: the position to set
    // the bar to.
    virtual void Progress(int position) = 0;

    // Ends the window; with a status, the program's exit status.
    virtual void Close(std::optional<int> status) = 0;
};

class Wizard final : private update::UpdateReporter {
public:
    Wizard(WizardView& view, link::DeviceDriver& driver, platform::Clock& clock, update::UpdateSeams seams,
           update::BackupStore& backups);

    WizardPage Page() const { return page_; }
    const update::UpdateResult& LastUpdate() const { return lastUpdate_; }

    // A person's buttons.
    void Next();
    void Back();
    void Cancel();
    // A close asked for while working: the update finishes first, and the
    // window ends once its end is shown.
    void CloseRequested() { closeWanted_ = true; }

    // The update against the address on the page; true when the instrument
    // came back running the target version with every kept setting.
    bool RunUpdate();

    // The page texts and states of the first page, as the template has them.
    void Start();

private:
    // One span of work on the window's thread.
    class WorkSpan {
    public:
        explicit WorkSpan(WizardView& view) : view_(view) { view_.BeginWork(); }
        ~WorkSpan() { view_.EndWork(); }
        WorkSpan(const WorkSpan&) = delete;
        WorkSpan& operator=(const WorkSpan&) = delete;

    private:
        WizardView& view_;
    };

    void NextOnRequirements();
    void NextOnAddress();
    void NextOnReadyToUpdate();
    void BackToRequirements();
    void BackToAddress();
    // The status the program ends with when an interruption was held while
    // the settings went back; none when the update could go on.
    std::optional<int> OfferRestore(const platform::IPv4& address);
    void EndWith(int status);

    void Show(std::initializer_list<int> ids, bool visible);
    void SetPage(WizardPage page);

    void Progress(int position) override { view_.Progress(position); }
    bool AskRestore(const std::string& question) override;

    WizardView& view_;
    link::DeviceDriver& driver_;
    platform::Clock& clock_;
    update::UpdateSeams seams_;
    update::BackupStore& backups_;
    WizardPage page_ = WizardPage::Requirements;
    update::UpdateResult lastUpdate_{};
    std::optional<int> restoreStatus_;
    // While the end page shows an update's end: the status it ends with.
    std::optional<int> updateStatus_;
    bool closeWanted_ = false;
};

}  // namespace solvane::dialog
