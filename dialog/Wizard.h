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
#include "update/InstrumentSearch.h"
#include "update/UpdateEngine.h"
#include "update/UpdateSeams.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solvane::dialog {

enum class WizardPage : std::uint8_t { Requirements = 1, Address = 2, ReadyToUpdate = 3, Finished = 4 };

// The title's colours (dialog/Look.h).
enum class TitleColour : std::uint8_t { Light, Amber, Green };
std::uint32_t RgbOf(TitleColour colour);

// A version as the pages show it ("4.300"), whatever the locale.
std::string FormatVersion(float version);

// The columns of the search's list (IDC_FOUND): each heading and its share
// of the list's width; and what a row says in them.
struct FoundColumn {
    const char* heading;
    double share;
};
std::vector<FoundColumn> FoundColumns();
std::vector<std::string> FoundRow(const update::FoundInstrument& found);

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
    // Fills the address field (a row of the search's list was chosen).
    virtual void SetAddress(const platform::IPv4& address) = 0;

    // The search's list: every row, each its columns' texts.
    virtual void SetFoundRows(const std::vector<std::vector<std::string>>& rows) = 0;
    // From the search's own thread: the window's thread is to call
    // Wizard::TakeSearchNews soon (through its queue).
    virtual void PostSearchNews() = 0;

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

    // The search on the address page, off the window's thread: the Search
    // button starts one (or stops the one under way); its news is taken on
    // the window's thread; a row chosen fills the address field. Nothing is
    // connected until Connect. Cancel, Back and Connect end it.
    void Search();
    void TakeSearchNews();
    void ChooseFound(int row);
    // Where it searches: these networks, or (none) the interfaces' own.
    void SetSearchNetworks(std::vector<platform::IPv4Network> networks) { searchNetworks_ = std::move(networks); }
    // Tests give their own interfaces and probes.
    void SetSearchSeams(update::SearchSeams seams) { searchSeams_ = std::move(seams); }
    bool Searching() const { return searching_; }
    // No search's thread has anything left to do (one stopped ends once its
    // probes in flight have).
    bool SearchWorkEnded() const;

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
    // The search's controls on the address page (shown or not), and its end.
    void ShowSearch(bool visible);
    void StopSearch();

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

    std::vector<platform::IPv4Network> searchNetworks_;
    update::SearchSeams searchSeams_;
    // The search under way or last made; those stopped before it, until
    // their threads have ended.
    std::unique_ptr<update::BackgroundSearch> search_;
    std::vector<std::unique_ptr<update::BackgroundSearch>> stopped_;
    std::vector<update::FoundInstrument> found_;
    std::size_t rowsShown_ = 0;
    bool searching_ = false;
};

}  // namespace solvane::dialog
