#include "dialog/Wizard.h"

#include "dialog/DialogTemplate.h"
#include "dialog/Texts.h"
#include "platform/Interruptions.h"
#include "update/Compatibility.h"
#include "update/ConnectReason.h"
#include "update/ExitStatus.h"
#include "update/Restore.h"

#include <charconv>

namespace solvane::dialog {

std::uint32_t RgbOf(TitleColour colour)
{
    switch (colour) {
    case TitleColour::Amber: return kAmberRgb;
    case TitleColour::Green: return kGreenRgb;
    case TitleColour::Light: break;
    }
    return kLightRgb;
}

// Gives three decimals with a point whatever the locale: 2.5 becomes "2.500". to_chars writes no
// terminating zero, so the end comes from r.ptr.
std::string FormatVersion(float version)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<double>(version), std::chars_format::fixed, 3);
    return std::string(text, r.ptr);
}

std::vector<FoundColumn> FoundColumns()
{
    return {{"Address", 0.25}, {"Device", 0.32}, {"State", 0.23}, {"Last update", 0.2}};
}

std::vector<std::string> FoundRow(const update::FoundInstrument& found)
{
    return {platform::FormatIPv4(found.controller.address), update::DeviceText(found.controller),
            update::ConditionText(found.controller), update::LastUpdateText(found)};
}

// view, driver, clock and backups are kept as references and must outlive the wizard. The clock
// replaces the one in seams, so that the update and the wizard run on the same one.
Wizard::Wizard(WizardView& view, link::DeviceDriver& driver, platform::Clock& clock, update::UpdateSeams seams,
               update::BackupStore& backups)
    : view_(view), driver_(driver), clock_(clock), seams_(std::move(seams)), backups_(backups)
{
    seams_.clock = &clock_;
}

void Wizard::Start()
{
    view_.SetText(IDC_TARGET_VERSION, FormatVersion(update::kTargetVersion));
    view_.SetProgressRange(update::kProgressEnd);
    view_.Focus(IDC_NEXT);
}

void Wizard::Show(std::initializer_list<int> ids, bool visible)
{
    for (int id : ids)
        view_.Show(id, visible);
}

// Page changes go through here, so that page_ and the view's handling of held keys stay in step.
void Wizard::SetPage(WizardPage page)
{
    page_ = page;
    // A key held from the last page (Return on Next) must not act on this one.
    view_.PageChanged();
}

void Wizard::EndWith(int status)
{
    if (driver_.GetState() != link::kNotConnected)
        driver_.Disconnect();
    view_.Close(status);
}

// ---------------------------------------------------------------- buttons

void Wizard::Cancel()
{
    StopSearch();
    // Any open link, also to an instrument in state 0: its poll thread
    // would go on posting to a window that is gone.
    if (driver_.GetState() != link::kNotConnected)
        driver_.Disconnect();
    // The end page of an update: the program ends with that update's
    // status, as the command line does for the same outcome.
    view_.Close(updateStatus_);
}

void Wizard::Next()
{
    switch (page_) {
    case WizardPage::Requirements:
        NextOnRequirements();
        break;
    case WizardPage::Address:
        NextOnAddress();
        // A close asked while connecting is dropped, as every other input
        // then: nothing on the instrument is under way that it must wait for.
        closeWanted_ = false;
        // Interrupted while saved settings went back: they are back (or
        // said not to be), and the program ends instead of going on.
        if (platform::InterruptionHeld() && restoreStatus_)
            EndWith(*restoreStatus_);
        break;
    case WizardPage::ReadyToUpdate:
        NextOnReadyToUpdate();
        // Asked to close, or interrupted, while the instrument was in the
        // middle of its update: it is finished and its end shown; now the
        // program ends as it was asked to, with the update's own status.
        if (closeWanted_ || platform::InterruptionHeld())
            EndWith(update::ExitStatusOfOutcome(lastUpdate_.outcome));
        closeWanted_ = false;
        break;
    case WizardPage::Finished:
        Cancel();
        break;
    }
}

void Wizard::Back()
{
    switch (page_) {
    case WizardPage::Requirements:
        break;
    case WizardPage::ReadyToUpdate:
        // Any open link, also to an instrument in state 0: left open, it
        // would refuse the next Connect.
        if (driver_.GetState() != link::kNotConnected)
            driver_.Disconnect();
        BackToRequirements();
        break;
    case WizardPage::Address:
        BackToRequirements();
        break;
    case WizardPage::Finished:
        BackToAddress();
        break;
    }
}

// ---------------------------------------------------------------- pages

void Wizard::NextOnRequirements()
{
    for (int id : {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN}) {
        if (!view_.Checked(id)) {
            view_.Say(kTextPleaseConfirm);
            return;
        }
    }
    view_.SetText(IDC_TITLE, kTextPreparing);
    view_.SetText(IDC_MESSAGE, kTextEnterAddress);
    Show({IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_INTRO, IDC_FOOT}, false);
    Show({IDC_HINT, IDC_DISPLAY_PICTURE, IDC_ADDRESS}, true);
    ShowSearch(true);
    view_.Enable(IDC_BACK, true);
    view_.SetText(IDC_NEXT, kTextConnect);
    SetPage(WizardPage::Address);
    view_.Focus(IDC_ADDRESS);
}

void Wizard::NextOnAddress()
{
    if (view_.AddressBlank()) {
        view_.Say(kTextIpEmpty);
        return;
    }
    // The person chose: what the search has not asked yet is not asked.
    StopSearch();
    WorkSpan work(view_);
    view_.Enable(IDC_NEXT, false);
    view_.Pump();
    const platform::IPv4 address = view_.Address();
    ShowSearch(false);
    std::int16_t connected = driver_.Connect(address);
    // What an unfinished update of ours left stopped is started again, and
    // the offer of its settings follows; any other stopped controller is
    // left as it is.
    if (connected != -1 && driver_.LastConnect().failure == link::ConnectFailure::Stopped &&
        update::StartWhatAnUpdateLeftStopped(backups_, address, clock_))
        connected = driver_.Connect(address);
    if (connected != -1) {
        view_.SetText(IDC_TITLE, kTextFailedTitle);
        view_.SetTitleColour(TitleColour::Amber);
        view_.SetText(IDC_MESSAGE, kTextNoConnection);
        view_.Show(IDC_MESSAGE, true);
        // Why, beneath it: a wrong address, a cable, a firewall, another
        // NetId, an error or a stopped controller each say so.
        if (const std::string reason = update::ConnectReason(driver_.LastConnect(), address); !reason.empty()) {
            view_.SetText(IDC_CONNECT_REASON, reason);
            view_.Show(IDC_CONNECT_REASON, true);
        }
        view_.Enable(IDC_BACK, true);
        view_.SetCentred(IDC_MESSAGE, true);
        view_.RedrawNow();
        view_.SetText(IDC_NEXT, kTextFinish);
        view_.Enable(IDC_NEXT, true);
        Show({IDC_DISPLAY_PICTURE, IDC_ADDRESS, IDC_HINT}, false);
        SetPage(WizardPage::Finished);
    } else {
        // Settings an earlier update could not write back come first.
        restoreStatus_ = OfferRestore(address);
        const link::DeviceParameters parameters = driver_.Link().CopyParameters();
        const float version = parameters.firmwareVersion;
        view_.SetText(IDC_CURRENT_VERSION, FormatVersion(version));
        Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, true);
        Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, false);
        view_.Enable(IDC_NEXT, true);
        view_.SetText(IDC_NEXT, kTextFinish);
        view_.Enable(IDC_BACK, true);
        SetPage(WizardPage::Finished);

        const update::Compatibility decision = update::Decide(version, parameters.hardwareNumber);
        TitleColour colour = TitleColour::Amber;
        if (decision.verdict == update::Verdict::UpToDate) {
            colour = TitleColour::Green;
        } else if (decision.verdict == update::Verdict::Updatable) {
            colour = TitleColour::Light;
            SetPage(WizardPage::ReadyToUpdate);
            view_.SetText(IDC_NEXT, kTextUpdate);
        }
        view_.SetText(IDC_TITLE, decision.title);
        view_.SetTitleColour(colour);
        view_.SetText(IDC_MESSAGE, decision.message);
    }
    Show({IDC_PROGRESS_CAPTION, IDC_FOOT, IDC_WARNING_PICTURE}, false);
    view_.RedrawNow();
}

void Wizard::NextOnReadyToUpdate()
{
    if (view_.AddressBlank()) {
        view_.Say(kTextIpEmpty);
        return;
    }
    WorkSpan work(view_);
    view_.SetText(IDC_TITLE, kTextUpdating);
    view_.SetText(IDC_MESSAGE, kTextUpdatingMessage);
    view_.SetText(IDC_FOOT, kTextDontPowerDown);
    view_.SetFootLarge(true);
    Show({IDC_FOOT, IDC_PROGRESS_CAPTION, IDC_PROGRESS}, true);
    Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, false);
    Show({IDC_WARNING_PICTURE}, true);
    view_.Enable(IDC_BACK, false);
    view_.Enable(IDC_NEXT, false);
    view_.Enable(IDC_CANCEL, false);
    Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
    view_.RedrawNow();

    const bool installed = RunUpdate();
    updateStatus_ = update::ExitStatusOfOutcome(lastUpdate_.outcome);
    if (!installed) {
        view_.SetText(IDC_TITLE, kTextFailedTitle);
        view_.SetTitleColour(TitleColour::Amber);
        view_.Enable(IDC_BACK, true);
    } else {
        view_.SetText(IDC_TITLE, kTextFinished);
        view_.SetText(IDC_MESSAGE, lastUpdate_.message);
        view_.Enable(IDC_BACK, false);
        view_.SetTitleColour(TitleColour::Green);
    }
    view_.SetCentred(IDC_MESSAGE, true);
    view_.RedrawNow();
    view_.SetText(IDC_NEXT, kTextFinish);
    view_.Enable(IDC_NEXT, true);
    Show({IDC_PROGRESS_CAPTION, IDC_FOOT, IDC_PROGRESS, IDC_WARNING_PICTURE}, false);
    SetPage(WizardPage::Finished);
    view_.RedrawNow();
    // The page says how it ended first; the file's name does not fit on it,
    // and the engineer needs it whole.
    if (const std::string saved = lastUpdate_.SettingsSavedIn(); !saved.empty())
        view_.Say(saved);
    // Shown and told: an interruption or a close may end the window now.
    lastUpdate_.Reported();
}

void Wizard::BackToRequirements()
{
    StopSearch();
    ShowSearch(false);
    view_.SetText(IDC_TITLE, kTextWelcome);
    view_.SetText(IDC_MESSAGE, kTextGuide);
    view_.SetText(IDC_FOOT, kTextCheckBoxes);
    view_.SetFootLarge(false);
    Show({IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_INTRO, IDC_FOOT}, true);
    Show({IDC_HINT, IDC_DISPLAY_PICTURE, IDC_ADDRESS}, false);
    SetPage(WizardPage::Requirements);
    view_.Enable(IDC_BACK, false);
    view_.SetText(IDC_NEXT, kTextNext);
    Show({IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
    view_.Focus(IDC_NEXT);
}

void Wizard::BackToAddress()
{
    updateStatus_.reset();
    if (driver_.GetState() != link::kNotConnected)
        driver_.Disconnect();
    view_.SetText(IDC_TITLE, kTextPreparing);
    view_.SetTitleColour(TitleColour::Light);
    view_.SetCentred(IDC_MESSAGE, false);
    view_.SetText(IDC_MESSAGE, kTextEnterAddress);
    Show({IDC_PROGRESS}, false);
    Show({IDC_DISPLAY_PICTURE, IDC_HINT, IDC_ADDRESS}, true);
    Show({IDC_WARNING_PICTURE, IDC_CONNECT_REASON}, false);
    ShowSearch(true);
    view_.SetText(IDC_NEXT, kTextConnect);
    view_.Enable(IDC_NEXT, true);
    view_.Enable(IDC_CANCEL, true);
    Show({IDC_PROGRESS_CAPTION, IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION}, false);
    SetPage(WizardPage::Address);
}

std::optional<int> Wizard::OfferRestore(const platform::IPv4& address)
{
    const update::EarlierSettings earlier = update::GiveBackEarlierSettings(
        driver_, backups_, address, [this](const std::string& question) { return AskRestore(question); }, clock_);
    for (const std::string& refusal : earlier.refusals)
        view_.Say(refusal);
    if (earlier.state == update::EarlierSettings::State::Restored ||
        earlier.state == update::EarlierSettings::State::Failed ||
        earlier.state == update::EarlierSettings::State::Busy)
        view_.Say(earlier.message);
    // Kept for an interruption held meanwhile, which Next looks at.
    if (const std::optional<update::Outcome> stop = earlier.StopsUpdate(true))
        return update::ExitStatusOfOutcome(*stop);
    return std::nullopt;
}

bool Wizard::AskRestore(const std::string& question)
{
    return view_.Ask(question);
}

// ---------------------------------------------------------------- update

bool Wizard::RunUpdate()
{
    // A span of work also when called on its own (tests, benchmarks); nests
    // with Next's.
    WorkSpan work(view_);
    const platform::IPv4 address = view_.Address();
    view_.SetProgressRange(update::kProgressEnd);
    update::UpdateEngine engine(driver_, seams_, *this, &backups_);
    lastUpdate_ = engine.Run(address);
    // The last progress the download posted, before the page changes.
    view_.Pump();
    if (lastUpdate_.outcome == update::Outcome::Installed)
        return true;
    view_.SetText(IDC_MESSAGE, lastUpdate_.message);
    return false;
}

// ---------------------------------------------------------------- search

namespace {

std::string Count(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void Wizard::ShowSearch(bool visible)
{
    view_.Show(IDC_SEARCH, visible);
    // Its progress and its list once there was a search to show.
    const bool searched = visible && search_ != nullptr;
    Show({IDC_SEARCH_STATUS, IDC_FOUND}, searched);
}

void Wizard::Search()
{
    if (searching_) {
        StopSearch();
        return;
    }
    // Those stopped before whose threads have ended go now; a thread still
    // waiting for its last probes is left to end on its own.
    std::erase_if(stopped_, [](const std::unique_ptr<update::BackgroundSearch>& s) { return s->Ended(); });
    if (search_)
        stopped_.push_back(std::move(search_));
    const link::SearchPlan plan = update::PlanSearch(searchNetworks_, searchSeams_);
    found_.clear();
    rowsShown_ = 0;
    view_.SetFoundRows({});
    if (!plan.error.empty()) {
        view_.SetText(IDC_SEARCH_STATUS, plan.error);
        view_.Show(IDC_SEARCH_STATUS, true);
        return;
    }
    std::string where;
    for (const link::SearchedNetwork& n : plan.networks)
        where += (where.empty() ? "" : ", ") + platform::FormatNetwork(n.network);
    view_.SetText(IDC_SEARCH_STATUS,
                  "Searching " + Count(plan.addresses.size(), "address", "addresses") + " in " + where + " ...");
    Show({IDC_SEARCH_STATUS, IDC_FOUND}, true);
    view_.SetText(IDC_SEARCH, kTextStopSearch);
    searching_ = true;
    search_ = std::make_unique<update::BackgroundSearch>(plan, backups_, searchSeams_,
                                                         [this] { view_.PostSearchNews(); });
}

void Wizard::StopSearch()
{
    if (!searching_)
        return;
    search_->Stop();
    searching_ = false;
    view_.SetText(IDC_SEARCH, kTextSearch);
    // Said at once, not when its last probes have ended.
    const update::SearchOutcome now = search_->Now();
    view_.SetText(IDC_SEARCH_STATUS, "Search stopped after " + std::to_string(now.asked) + " of " +
                                         Count(now.total, "address", "addresses") + ": " +
                                         Count(now.found.size(), "Solvane system", "Solvane systems") + " found.");
}

void Wizard::TakeSearchNews()
{
    if (!search_ || !searching_)
        return;
    update::SearchOutcome now = search_->Now();
    // New rows as they come; at the end all of them again, by address.
    if (now.found.size() != rowsShown_ || now.ended) {
        found_ = std::move(now.found);
        std::vector<std::vector<std::string>> rows;
        for (const update::FoundInstrument& f : found_)
            rows.push_back(FoundRow(f));
        view_.SetFoundRows(rows);
        rowsShown_ = found_.size();
    }
    const std::string systems = Count(rowsShown_, "Solvane system", "Solvane systems");
    const std::string among = Count(now.total, "address", "addresses");
    if (!now.ended) {
        view_.SetText(IDC_SEARCH_STATUS, "Searching " + among + ": " + std::to_string(now.asked) + " asked, " +
                                             systems + " found ...");
        return;
    }
    searching_ = false;
    view_.SetText(IDC_SEARCH, kTextSearch);
    view_.SetText(IDC_SEARCH_STATUS, rowsShown_ == 0
                                         ? "No Solvane system answered among " + among + "."
                                         : systems + " found among " + among + ". Choose one to fill in its address.");
}

bool Wizard::SearchWorkEnded() const
{
    for (const auto& s : stopped_)
        if (!s->Ended())
            return false;
    return !search_ || search_->Ended();
}

void Wizard::ChooseFound(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= found_.size())
        return;
    view_.SetAddress(found_[static_cast<std::size_t>(row)].controller.address);
}

}  // namespace solvane::dialog
