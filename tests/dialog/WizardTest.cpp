// The wizard's own description, without a window: its pages, where Next and
// Back lead, what each page shows, and its busy rules, against a view that
// records what it is told and a simulated instrument. The same test runs in
// the Linux and in the Windows build: both windows draw from this.

#include "dialog/DialogTemplate.h"
#include "dialog/HeldKeys.h"
#include "dialog/Texts.h"
#include "dialog/Wizard.h"
#include "tests/support/NumericLocale.h"
#include "tests/support/SimHelpers.h"
#include "update/Compatibility.h"
#include "update/ConnectReason.h"
#include "update/ExitStatus.h"
#include "update/Journal.h"
#include "update/Texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace solvane;
using namespace solvane::dialog;

namespace {

// Controls as the template starts them; what the wizard says is recorded.
class RecordingView final : public WizardView {
public:
    RecordingView()
    {
        for (const ControlTemplate& t : DialogControls()) {
            visible[t.id] = t.visible;
            enabled[t.id] = t.enabled;
            text[t.id] = t.text;
        }
    }

    // A closed window shows nothing more: what the wizard says after Close
    // is not recorded.
    void Show(int id, bool v) override
    {
        if (!closed)
            visible.at(id) = v;
    }
    void Enable(int id, bool e) override
    {
        if (!closed)
            enabled.at(id) = e;
    }
    void SetText(int id, const std::string& utf8) override
    {
        if (!closed)
            text.at(id) = utf8;
    }
    void SetTitleColour(TitleColour c) override
    {
        if (!closed)
            title = c;
    }
    void SetCentred(int id, bool c) override
    {
        if (!closed)
            centred[id] = c;
    }
    void SetFootLarge(bool large) override
    {
        if (!closed)
            footLarge = large;
    }
    void Focus(int id) override
    {
        if (!closed)
            focus = id;
    }
    bool Checked(int id) const override { return checked.contains(id); }
    bool AddressBlank() const override { return !address; }
    platform::IPv4 Address() const override { return address.value_or(platform::IPv4{}); }
    void SetAddress(const platform::IPv4& a) override
    {
        if (!closed)
            address = a;
    }
    void SetFoundRows(const std::vector<std::vector<std::string>>& r) override
    {
        if (!closed)
            rows = r;
    }
    // From the search's thread.
    void PostSearchNews() override { news->fetch_add(1); }
    void Say(const std::string& utf8) override
    {
        if (!closed)
            said.push_back(utf8);
    }
    bool Ask(const std::string& utf8) override
    {
        asked.push_back(utf8);
        return false;
    }
    void RedrawNow() override {}
    void Pump() override
    {
        if (onPump)
            onPump();
    }
    void BeginWork() override { ++busy; }
    void EndWork() override { --busy; }
    void PageChanged() override { ++pageChanges; }
    void SetProgressRange(int end) override { progressEnd = end; }
    void Progress(int position) override
    {
        progress = position;
        if (onProgress)
            onProgress();
    }
    void Close(std::optional<int> status) override
    {
        if (!closed)
            closed = status.value_or(-1);
    }

    // The controls shown now, by id.
    std::set<int> Shown() const
    {
        std::set<int> ids;
        for (const auto& [id, v] : visible)
            if (v)
                ids.insert(id);
        return ids;
    }

    std::map<int, bool> visible, enabled, centred;
    std::map<int, std::string> text;
    TitleColour title = TitleColour::Light;
    bool footLarge = false;
    int focus = 0;
    std::set<int> checked;
    std::optional<platform::IPv4> address;
    std::vector<std::string> said, asked;
    int busy = 0, pageChanges = 0, progress = -1, progressEnd = 0;
    std::optional<int> closed;  // -1: closed without a status
    std::vector<std::vector<std::string>> rows;
    std::shared_ptr<std::atomic<int>> news = std::make_shared<std::atomic<int>>(0);
    std::function<void()> onPump, onProgress;
};

class WizardTest : public ::testing::Test {
protected:
    WizardTest()
    {
        seams_.ping = [](const std::string&, std::uint32_t) { return true; };
    }
    void SetUp() override
    {
        controller_ = test::StartSim();
        ASSERT_NE(controller_, nullptr);
        wizard_.emplace(view_, driver_, clock_, seams_, backups_);
        wizard_->Start();
    }
    void TearDown() override
    {
        EXPECT_EQ(view_.busy, 0) << "a busy time never ended";
    }

    // Boxes ticked, Next, the simulator's address, Connect.
    void Connect()
    {
        view_.checked = {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN};
        wizard_->Next();
        view_.address = platform::IPv4{controller_->AddressBytes()};
        wizard_->Next();
    }

    // Twenty times faster: the update's mandated pauses in a second or two.
    platform::ScaledClock clock_{20.0};
    update::UpdateSeams seams_;
    link::DeviceDriver driver_{clock_};
    update::BackupStore backups_ = update::BackupStore::ForUser();
    RecordingView view_;
    std::optional<Wizard> wizard_;
    std::unique_ptr<sim::SimulatedController> controller_;
};

const std::set<int> kRequirementsPage = {IDC_TITLE, IDC_MESSAGE, IDC_INTRO, IDC_CHECK_CONNECTED,
                                         IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_FOOT};
const std::set<int> kAddressPage = {IDC_TITLE, IDC_MESSAGE, IDC_HINT, IDC_DISPLAY_PICTURE, IDC_ADDRESS, IDC_SEARCH};
const std::set<int> kVersionPage = {IDC_TITLE, IDC_MESSAGE, IDC_CURRENT_VERSION_CAPTION, IDC_CURRENT_VERSION};

// What the page shows besides what every page shows (buttons, the target
// version and its caption).
std::set<int> PageControls(const RecordingView& view)
{
    std::set<int> shown = view.Shown();
    for (int always : {IDC_NEXT, IDC_BACK, IDC_CANCEL, IDC_TARGET_VERSION, IDC_TARGET_VERSION_CAPTION})
        shown.erase(always);
    return shown;
}

TEST_F(WizardTest, AnUpdatePageByPage)
{
    EXPECT_EQ(view_.text[IDC_TARGET_VERSION], "4.300");
    EXPECT_EQ(view_.focus, IDC_NEXT);
    EXPECT_EQ(PageControls(view_), kRequirementsPage);

    // Not every box ticked: told so, and the page stays.
    view_.checked = {IDC_CHECK_CONNECTED, IDC_CHECK_NO_POWER_DOWN};
    wizard_->Next();
    EXPECT_EQ(view_.said, std::vector<std::string>{kTextPleaseConfirm});
    EXPECT_EQ(wizard_->Page(), WizardPage::Requirements);

    view_.checked.insert(IDC_CHECK_PROGRAMS_CLOSED);
    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::Address);
    EXPECT_EQ(PageControls(view_), kAddressPage);
    EXPECT_EQ(view_.text[IDC_NEXT], kTextConnect);
    EXPECT_TRUE(view_.enabled[IDC_BACK]);
    EXPECT_EQ(view_.focus, IDC_ADDRESS);

    // No address: told so; nothing connects.
    wizard_->Next();
    EXPECT_EQ(view_.said.back(), kTextIpEmpty);
    EXPECT_EQ(controller_->ConnectionsAccepted(), 0);

    // Connect: busy while it connects, the instrument's version on the page.
    int busyWhilePumped = 0;
    view_.onPump = [&] { busyWhilePumped = std::max(busyWhilePumped, view_.busy); };
    view_.address = platform::IPv4{controller_->AddressBytes()};
    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::ReadyToUpdate);
    EXPECT_GE(busyWhilePumped, 1) << "the queue was taken outside a busy time";
    EXPECT_EQ(PageControls(view_), kVersionPage);
    EXPECT_EQ(view_.text[IDC_CURRENT_VERSION], "4.200");
    EXPECT_EQ(view_.text[IDC_TITLE], "Preparing for the update process");
    EXPECT_EQ(view_.title, TitleColour::Light);
    EXPECT_EQ(view_.text[IDC_NEXT], kTextUpdate);
    EXPECT_TRUE(view_.enabled[IDC_NEXT]);

    // Update: every button off and the warning shown while it runs.
    std::map<int, bool> enabledDuring;
    std::set<int> shownDuring;
    bool footLargeDuring = false;
    view_.onProgress = [&] {
        if (!enabledDuring.empty())
            return;
        enabledDuring = view_.enabled;
        shownDuring = PageControls(view_);
        footLargeDuring = view_.footLarge;
    };
    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::Finished);
    EXPECT_FALSE(enabledDuring[IDC_NEXT] || enabledDuring[IDC_BACK] || enabledDuring[IDC_CANCEL]);
    EXPECT_EQ(shownDuring, (std::set<int>{IDC_TITLE, IDC_MESSAGE, IDC_FOOT, IDC_PROGRESS_CAPTION, IDC_PROGRESS,
                                          IDC_WARNING_PICTURE}));
    EXPECT_TRUE(footLargeDuring);
    EXPECT_EQ(view_.progressEnd, update::kProgressEnd);
    EXPECT_EQ(view_.progress, update::kProgressEnd);
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);

    // The end: green, Finish, no way back; nothing left to tell.
    EXPECT_EQ(view_.text[IDC_TITLE], kTextFinished);
    EXPECT_EQ(view_.title, TitleColour::Green);
    EXPECT_EQ(view_.text[IDC_MESSAGE], "The latest version of the Solvane firmware has been successfully installed.");
    EXPECT_TRUE(view_.centred[IDC_MESSAGE]);
    EXPECT_EQ(PageControls(view_), (std::set<int>{IDC_TITLE, IDC_MESSAGE}));
    EXPECT_EQ(view_.text[IDC_NEXT], kTextFinish);
    EXPECT_FALSE(view_.enabled[IDC_BACK]);
    EXPECT_EQ(view_.said.size(), 2u) << "a box after an installed update";
    EXPECT_FALSE(view_.closed.has_value());

    wizard_->Next();
    EXPECT_EQ(view_.closed, 0) << "Finish ends with the status of an installed update";
}

// Where Back leads from each page, and what the page shows then.
TEST_F(WizardTest, BackFromEachPage)
{
    Connect();
    ASSERT_EQ(wizard_->Page(), WizardPage::ReadyToUpdate);
    wizard_->Back();
    EXPECT_EQ(wizard_->Page(), WizardPage::Requirements);
    EXPECT_EQ(PageControls(view_), kRequirementsPage);
    EXPECT_EQ(view_.text[IDC_NEXT], kTextNext);
    EXPECT_FALSE(view_.enabled[IDC_BACK]);
    EXPECT_TRUE(test::WaitUntil([&] { return driver_.GetState() == link::kNotConnected; })) << "the link was left open";

    // An instrument that is not there: the end page, and Back to the address.
    const platform::IPv4 gone{controller_->AddressBytes()};
    controller_.reset();
    wizard_->Next();
    view_.address = gone;
    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::Finished);
    EXPECT_EQ(view_.text[IDC_TITLE], kTextFailedTitle);
    EXPECT_EQ(view_.title, TitleColour::Amber);
    EXPECT_EQ(view_.text[IDC_MESSAGE], kTextNoConnection);
    EXPECT_TRUE(view_.enabled[IDC_BACK]);
    wizard_->Back();
    EXPECT_EQ(wizard_->Page(), WizardPage::Address);
    EXPECT_EQ(PageControls(view_), kAddressPage);
    EXPECT_EQ(view_.title, TitleColour::Light);
    EXPECT_FALSE(view_.centred[IDC_MESSAGE]);
    EXPECT_EQ(view_.text[IDC_NEXT], kTextConnect);
    wizard_->Back();
    EXPECT_EQ(wizard_->Page(), WizardPage::Requirements);
    wizard_->Back();
    EXPECT_EQ(wizard_->Page(), WizardPage::Requirements) << "Back on the first page";
    EXPECT_FALSE(view_.closed.has_value());
}

// A close asked for during the update does not cut it: the window ends once
// the update has ended and its end is shown, with the update's status.
TEST_F(WizardTest, ACloseAskedDuringTheUpdateEndsTheWindowOnceItIsShown)
{
    Connect();
    ASSERT_EQ(wizard_->Page(), WizardPage::ReadyToUpdate);
    std::optional<WizardPage> pageWhenAsked;
    view_.onProgress = [&] {
        if (!pageWhenAsked) {
            pageWhenAsked = wizard_->Page();
            wizard_->CloseRequested();
        }
    };
    wizard_->Next();
    ASSERT_TRUE(pageWhenAsked.has_value()) << "no progress";
    EXPECT_EQ(*pageWhenAsked, WizardPage::ReadyToUpdate);
    EXPECT_EQ(controller_->FirmwareMinor(), 3u) << "the update was cut short";
    EXPECT_EQ(view_.text[IDC_TITLE], kTextFinished) << "closed before the end was shown";
    ASSERT_TRUE(view_.closed.has_value()) << "the close was forgotten";
    EXPECT_EQ(*view_.closed, 0) << "the status of an installed update";
}

// One asked while connecting is dropped: the update that follows, asked
// nothing, leaves its end page up.
TEST_F(WizardTest, ACloseAskedWhileConnectingIsDropped)
{
    int asked = 0;
    view_.onPump = [&] {
        ++asked;
        wizard_->CloseRequested();
    };
    Connect();
    ASSERT_EQ(wizard_->Page(), WizardPage::ReadyToUpdate);
    ASSERT_GT(asked, 0) << "the queue was never taken while connecting";
    EXPECT_FALSE(view_.closed.has_value()) << "a close while connecting ended the window";

    view_.onPump = {};
    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::Finished);
    EXPECT_EQ(controller_->FirmwareMinor(), 3u);
    EXPECT_FALSE(view_.closed.has_value()) << "the close asked while connecting ended the window after the update";
}

// Finish (or Cancel) on the end page of an update ends the window with the
// status the command line gives the same outcome; once Back has left that
// page, a Cancel has no status of its own.
TEST_F(WizardTest, TheEndPageOfAnUpdateEndsWithItsStatus)
{
    struct Case {
        const char* what;
        std::function<void(sim::SimulatedController&)> fault;
        bool viaFinish;
        int status;
    };
    const Case cases[] = {
        {"a setting not taken back, Finish",
         [](sim::SimulatedController& c) { c.ChangeFaults([](sim::Faults& f) { f.ignoredParameterWrite = 2; }); },
         true, update::kExitNotRestored},
        {"back in state 0 after its restart, Cancel", [](sim::SimulatedController& c) { c.SetBootState(0); }, false,
         update::kExitNotRestored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller_ = test::StartSim();
        ASSERT_NE(controller_, nullptr);
        c.fault(*controller_);
        view_ = RecordingView{};
        wizard_.emplace(view_, driver_, clock_, seams_, backups_);
        wizard_->Start();
        Connect();
        ASSERT_EQ(wizard_->Page(), WizardPage::ReadyToUpdate);
        wizard_->Next();
        ASSERT_EQ(wizard_->Page(), WizardPage::Finished);
        EXPECT_EQ(update::ExitStatusOfOutcome(wizard_->LastUpdate().outcome), c.status)
            << wizard_->LastUpdate().message;
        EXPECT_FALSE(view_.closed.has_value());
        if (c.viaFinish)
            wizard_->Next();
        else
            wizard_->Cancel();
        EXPECT_EQ(view_.closed, c.status);
        EXPECT_EQ(driver_.GetState(), link::kNotConnected) << "the link was left open";
    }
    // Back from a failed update's end page, then Cancel: nothing of the
    // update's is left to report.
    controller_ = test::StartSim();
    ASSERT_NE(controller_, nullptr);
    controller_->SetBootState(0);
    view_ = RecordingView{};
    wizard_.emplace(view_, driver_, clock_, seams_, backups_);
    wizard_->Start();
    Connect();
    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::Finished);
    wizard_->Back();
    ASSERT_EQ(wizard_->Page(), WizardPage::Address);
    wizard_->Cancel();
    EXPECT_EQ(view_.closed, -1);
}

// Cancel closes the link whatever state the instrument is in, also 0: its
// poll thread must not outlive the window it posts to.
TEST_F(WizardTest, CancelClosesTheLinkToAnInstrumentInStateZero)
{
    sim::ControllerOptions options;
    options.state = 0;
    controller_ = test::StartSim(options);
    ASSERT_NE(controller_, nullptr);
    Connect();
    ASSERT_NE(wizard_->Page(), WizardPage::Address) << "not connected";
    ASSERT_EQ(driver_.GetState(), 0) << "the instrument's state as connected";
    wizard_->Cancel();
    EXPECT_EQ(view_.closed, -1);
    EXPECT_EQ(driver_.GetState(), link::kNotConnected) << "the link (and its poll thread) stayed up";
    EXPECT_FALSE(driver_.ConnectedAddress().has_value());
}

// ---------------------------------------------------------------- the search

// The search's seams: made-up interfaces, and a probe that records what it
// is asked and answers for the addresses given, sending nothing. A held one
// keeps every probe waiting until it is let go.
class SearchSeamsFor {
public:
    explicit SearchSeamsFor(std::vector<platform::IPv4> answering) : answering_(std::move(answering)) {}

    update::SearchSeams Seams()
    {
        update::SearchSeams seams;
        seams.interfaces = [] {
            return std::vector<platform::InterfaceAddress>{{"lo", platform::IPv4{{127, 0, 0, 1}}, 8, true},
                                                           {"eth0", platform::IPv4{{192, 168, 77, 5}}, 24, false}};
        };
        seams.search.probe = [this](const platform::IPv4& a) -> std::optional<link::ProbedController> {
            std::unique_lock lock(mutex_);
            asked_.push_back(a);
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            if (std::find(answering_.begin(), answering_.end(), a) == answering_.end())
                return std::nullopt;
            return link::ProbedController{a, 0, "Solvane BC", ads::AdsVersion{2, 11, 1340}, ads::kAdsStateRun, {}};
        };
        return seams;
    }
    void Hold(bool held)
    {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    std::size_t Asked()
    {
        std::lock_guard lock(mutex_);
        return asked_.size();
    }
    std::set<std::uint32_t> AskedSet()
    {
        std::lock_guard lock(mutex_);
        std::set<std::uint32_t> out;
        for (const platform::IPv4& a : asked_)
            out.insert(platform::ToU32(a));
        return out;
    }
    bool WaitForAsked(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return asked_.size() >= n; });
    }

private:
    std::vector<platform::IPv4> answering_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::IPv4> asked_;
    bool held_ = false;
};

class WizardSearchTest : public WizardTest {
protected:
    // The news the search posts, taken as the window's thread would, until
    // the search has ended.
    bool TakeNewsUntilEnded()
    {
        return test::WaitUntil(
            [&] {
                if (view_.news->exchange(0) > 0)
                    wizard_->TakeSearchNews();
                return !wizard_->Searching();
            },
            std::chrono::seconds(20));
    }
    void ToAddressPage()
    {
        view_.checked = {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN};
        wizard_->Next();
        ASSERT_EQ(wizard_->Page(), WizardPage::Address);
    }
};

TEST_F(WizardSearchTest, ListsWhatAnsweredAndAChosenRowFillsTheAddressWithNothingConnected)
{
    const platform::IPv4 sim{controller_->AddressBytes()};
    SearchSeamsFor seams({platform::IPv4{{192, 168, 77, 7}}, sim});
    wizard_->SetSearchSeams(seams.Seams());
    // The person's network plus the simulator's, so a chosen row connects.
    wizard_->SetSearchNetworks({*platform::ParseNetwork("192.168.77.0/24"), platform::NetworkOf(sim, 32)});
    ToAddressPage();
    EXPECT_FALSE(view_.visible[IDC_FOUND]) << "a list before any search";
    EXPECT_EQ(view_.text[IDC_SEARCH], kTextSearch);

    wizard_->Search();
    EXPECT_TRUE(wizard_->Searching());
    EXPECT_EQ(view_.text[IDC_SEARCH], kTextStopSearch);
    EXPECT_TRUE(view_.visible[IDC_FOUND] && view_.visible[IDC_SEARCH_STATUS]);
    EXPECT_EQ(view_.busy, 0) << "the window is held off while it searches";
    ASSERT_TRUE(TakeNewsUntilEnded());
    EXPECT_EQ(seams.Asked(), 255u);
    ASSERT_EQ(view_.rows.size(), 2u);
    EXPECT_EQ(view_.rows[0], (std::vector<std::string>{platform::FormatIPv4(sim), "Solvane BC 2.11.1340", "no status",
                                                       "none"}));
    EXPECT_EQ(view_.rows[1][0], "192.168.77.7");
    EXPECT_EQ(view_.text[IDC_SEARCH_STATUS], "2 Solvane systems found among 255 addresses. Choose one to fill in its address.");
    EXPECT_EQ(view_.text[IDC_SEARCH], kTextSearch);

    wizard_->ChooseFound(1);
    EXPECT_EQ(view_.address, (platform::IPv4{{192, 168, 77, 7}}));
    wizard_->ChooseFound(0);
    EXPECT_EQ(view_.address, sim);
    wizard_->ChooseFound(2);  // no such row
    EXPECT_EQ(view_.address, sim);
    EXPECT_EQ(controller_->ConnectionsAccepted(), 0) << "connected before Connect";
    EXPECT_EQ(driver_.GetState(), link::kNotConnected);

    wizard_->Next();
    ASSERT_EQ(wizard_->Page(), WizardPage::ReadyToUpdate);
    EXPECT_EQ(test::CommandsOf(*controller_, instrument::kAnnounceHost), 1);
    for (int id : {IDC_SEARCH, IDC_SEARCH_STATUS, IDC_FOUND})
        EXPECT_FALSE(view_.visible[id]) << id << " on the ready page";
    // Back to the address page: what was found is there again.
    wizard_->Back();
    wizard_->Next();
    EXPECT_TRUE(view_.visible[IDC_FOUND]);
    EXPECT_EQ(view_.rows.size(), 2u);
}

// Without networks named, the interfaces' own (loopback left out): the
// seam lists made-up ones and records what would be asked.
TEST_F(WizardSearchTest, TheDefaultSearchAsksTheInterfacesNetworks)
{
    SearchSeamsFor seams({});
    wizard_->SetSearchSeams(seams.Seams());
    ToAddressPage();
    wizard_->Search();
    EXPECT_NE(view_.text[IDC_SEARCH_STATUS].find("192.168.77.0/24"), std::string::npos) << view_.text[IDC_SEARCH_STATUS];
    ASSERT_TRUE(TakeNewsUntilEnded());
    std::set<std::uint32_t> expected;
    for (std::uint32_t host = 1; host <= 254; ++host)
        expected.insert(platform::ToU32(platform::IPv4{{192, 168, 77, 0}}) + host);
    EXPECT_EQ(seams.AskedSet(), expected);
    EXPECT_TRUE(view_.rows.empty());
    EXPECT_EQ(view_.text[IDC_SEARCH_STATUS], "No Solvane system answered among 254 addresses.");
}

// The search ends with Back, Cancel and Connect, and with its own button,
// at once: no further address is asked, and the window is not held.
TEST_F(WizardSearchTest, BackCancelConnectAndStopEndIt)
{
    SearchSeamsFor seams({});
    wizard_->SetSearchSeams(seams.Seams());
    wizard_->SetSearchNetworks({*platform::ParseNetwork("192.0.2.0/24")});
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"Stop", [&] { wizard_->Search(); }},
        {"Back", [&] { wizard_->Back(); }},
        {"Connect", [&] {
             view_.address = platform::IPv4{controller_->AddressBytes()};
             wizard_->Next();
         }},
        {"Cancel", [&] { wizard_->Cancel(); }},
    };
    for (const auto& [what, end] : ends) {
        SCOPED_TRACE(what);
        if (wizard_->Page() != WizardPage::Address) {
            if (driver_.GetState() != link::kNotConnected)
                wizard_->Back();
            if (wizard_->Page() == WizardPage::Requirements)
                ToAddressPage();
        }
        ASSERT_EQ(wizard_->Page(), WizardPage::Address);
        const std::size_t before = seams.Asked();
        seams.Hold(true);
        wizard_->Search();
        ASSERT_TRUE(seams.WaitForAsked(before + link::kMaxProbesInFlight)) << "the search did not start";
        end();
        EXPECT_FALSE(wizard_->Searching());
        EXPECT_EQ(view_.text[IDC_SEARCH], kTextSearch);
        EXPECT_NE(view_.text[IDC_SEARCH_STATUS].find("Search stopped after"), std::string::npos)
            << view_.text[IDC_SEARCH_STATUS];
        seams.Hold(false);
        // Those in flight end; no further one starts.
        ASSERT_TRUE(test::WaitUntil([&] { return wizard_->SearchWorkEnded(); }, std::chrono::seconds(20)));
        EXPECT_EQ(seams.Asked(), before + link::kMaxProbesInFlight);
        wizard_->TakeSearchNews();
        EXPECT_NE(view_.text[IDC_SEARCH_STATUS].find("Search stopped after"), std::string::npos)
            << "news of the stopped search changed the page";
    }
    EXPECT_EQ(view_.closed, -1);
}

// Every failed connect says why beneath "Couldn't connect to Solvane
// System", in the program's own sentence; Back takes it away.
TEST_F(WizardTest, EachFailedConnectSaysWhy)
{
    struct Case {
        const char* what;
        std::function<void(sim::SimulatedController&)> fault;
        std::function<sim::ControllerOptions()> options;
        link::ConnectFailure failure;
    };
    const auto plain = [] { return sim::ControllerOptions{}; };
    const Case cases[] = {
        {"nothing listens", [](sim::SimulatedController& s) { s.Stop(); }, plain, link::ConnectFailure::Refused},
        {"no answer",
         [](sim::SimulatedController& s) {
             s.ChangeFaults([](sim::Faults& f) { f.silent = true; });
             ads::test_hooks::SetTimeoutDivisor(4);
         },
         plain, link::ConnectFailure::NoAnswer},
        {"another NetId", [](sim::SimulatedController&) {},
         [] {
             sim::ControllerOptions o;
             o.netId = ads::AmsNetId{{10, 9, 8, 7, 1, 1}};
             return o;
         },
         link::ConnectFailure::OtherNetId},
        {"an ADS error", [](sim::SimulatedController& s) { s.ChangeFaults([](sim::Faults& f) { f.failReads = 1; }); }, plain, link::ConnectFailure::AdsError},
        {"error code", [](sim::SimulatedController& s) { s.SetErrorCode(3); }, plain,
         link::ConnectFailure::ControllerError},
        {"stopped",
         [](sim::SimulatedController& s) {
             const ads::AmsAddr a = test::ControllerAddr(s);
             test::AdsPortGuard port;
             ASSERT_EQ(ads::AdsSyncWriteControlReq(&a, ads::kAdsStateStop, 0, 0, nullptr), 0);
         },
         plain, link::ConnectFailure::Stopped},
        {"commands unanswered", [](sim::SimulatedController& s) { s.ChangeFaults([](sim::Faults& f) { f.unansweredCode = instrument::kAnnounceHost; }); },
         plain, link::ConnectFailure::CommandsUnanswered},
        {"library too old", [](sim::SimulatedController&) { ads::test_hooks::SetDllVersion(0x0007001D); }, plain,
         link::ConnectFailure::LibraryTooOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        controller_ = test::StartSim(c.options());
        ASSERT_NE(controller_, nullptr);
        const platform::IPv4 address{controller_->AddressBytes()};
        c.fault(*controller_);
        view_ = RecordingView{};
        wizard_.emplace(view_, driver_, clock_, seams_, backups_);
        wizard_->Start();
        Connect();
        ads::test_hooks::SetDllVersion(0);
        ads::test_hooks::SetTimeoutDivisor(1);
        ASSERT_EQ(wizard_->Page(), WizardPage::Finished);
        EXPECT_EQ(driver_.LastConnect().failure, c.failure);
        EXPECT_EQ(view_.text[IDC_MESSAGE], kTextNoConnection);
        const std::string reason = update::ConnectReason(driver_.LastConnect(), address);
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(view_.text[IDC_CONNECT_REASON], reason);
        EXPECT_TRUE(view_.visible[IDC_CONNECT_REASON]);
        EXPECT_EQ(PageControls(view_), (std::set<int>{IDC_TITLE, IDC_MESSAGE, IDC_CONNECT_REASON}));
        wizard_->Back();
        EXPECT_FALSE(view_.visible[IDC_CONNECT_REASON]) << "the reason stayed on the address page";
        wizard_->Cancel();
    }
}

// A controller that an unfinished update left stopped is started by the
// connect, which then offers its saved settings; one stopped by anybody else
// is left stopped, and the connect fails at once.
TEST_F(WizardTest, AConnectStartsOnlyWhatAnUnfinishedUpdateLeftStopped)
{
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "left stopped by the update" : "stopped by someone else");
        sim::ControllerOptions options;
        options.parameters[2] = 9.0;  // not what was saved: the offer is made
        controller_ = test::StartSim(options);
        ASSERT_NE(controller_, nullptr);
        const platform::IPv4 address{controller_->AddressBytes()};
        update::SettingsBackup saved;
        saved.address = address;
        saved.hardwareNumber = 3600;
        saved.firmwareBefore = 4.2f;
        saved.time = update::TimeStamp();
        saved.values = {{0, 1.5}, {2, 2.25}, {3, 0.75}, {4, 3600}, {5, 12.5}, {6, 3.125}, {7, 0.5}, {8, 0.25}, {11, 4711}};
        const auto files = backups_.NewUpdate(address, nullptr);
        ASSERT_TRUE(files.has_value());
        ASSERT_TRUE(update::BackupStore::Save(files->backup, saved, nullptr));
        if (recorded)
            update::Journal(files->journal).Line(update::StopRequestLine(1));
        {
            const ads::AmsAddr addr = test::ControllerAddr(*controller_);
            test::AdsPortGuard port;
            ASSERT_EQ(ads::AdsSyncWriteControlReq(&addr, ads::kAdsStateStop, 0, 0, nullptr), 0);
        }
        wizard_.emplace(view_, driver_, clock_, seams_, backups_);
        wizard_->Start();
        view_.asked.clear();
        Connect();
        if (recorded) {
            EXPECT_EQ(controller_->AdsState(), ads::kAdsStateRun);
            ASSERT_EQ(view_.asked.size(), 1u) << "the saved settings are offered";
            EXPECT_NE(view_.asked.front().find(files->backup.string()), std::string::npos);
        } else {
            EXPECT_EQ(controller_->AdsState(), ads::kAdsStateStop) << "not ours to start";
            EXPECT_TRUE(view_.asked.empty());
            EXPECT_EQ(view_.text.at(IDC_MESSAGE), std::string(update::kTextNoConnection));
        }
        driver_.Disconnect();
        std::filesystem::remove_all(backups_.Directory());
    }
}

// The held-key rule, as each window feeds it its keys.
TEST(HeldKeysTest, AKeyHeldAcrossAPageChangeActsNoMoreUntilReleased)
{
    constexpr int kReturn = 13, kEscape = 27;
    struct Step {
        enum { Press, Repeat, Release, PageChange } what;
        int key;
        bool dropped;
        unsigned long time = 0;
    };
    const std::vector<std::vector<Step>> cases = {
        // Held across a page change: repeats and the release dropped, a
        // fresh press acts.
        {{Step::Press, kReturn, false}, {Step::Repeat, kReturn, false}, {Step::PageChange, 0, false},
         {Step::Repeat, kReturn, true}, {Step::Release, kReturn, true}, {Step::Press, kReturn, false}},
        // Other keys are not held over: pressed after the change, they act.
        {{Step::Press, kReturn, false}, {Step::PageChange, 0, false}, {Step::Press, kEscape, false},
         {Step::Release, kEscape, false}, {Step::Repeat, kReturn, true}},
        // Let go before the change: nothing held.
        {{Step::Press, kReturn, false}, {Step::Release, kReturn, false}, {Step::PageChange, 0, false},
         {Step::Press, kReturn, false}},
        // A repeat reported as a release and a fresh press of the same time
        // (an X server's): still the held key's.
        {{Step::Press, kReturn, false, 100}, {Step::PageChange, 0, false}, {Step::Release, kReturn, true, 500},
         {Step::Press, kReturn, true, 500}, {Step::Release, kReturn, true, 900}, {Step::Press, kReturn, false, 2000}},
        // A release whose up the window never saw: the next fresh press acts.
        {{Step::Press, kReturn, false}, {Step::PageChange, 0, false}, {Step::Press, kReturn, false}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        HeldKeys keys;
        for (std::size_t s = 0; s < cases[c].size(); ++s) {
            const Step& step = cases[c][s];
            bool dropped = false;
            switch (step.what) {
            case Step::Press: dropped = keys.Press(step.key, false, step.time); break;
            case Step::Repeat: dropped = keys.Press(step.key, true, step.time); break;
            case Step::Release: dropped = keys.Release(step.key, false, step.time); break;
            case Step::PageChange: keys.PageChanged(); break;
            }
            EXPECT_EQ(dropped, step.dropped) << "case " << c << ", step " << s;
        }
    }
}

TEST(WizardTextTest, VersionsAreShownWithThreeDecimalsWhateverTheLocale)
{
    // A decimal comma where the system has one (Linux, with the locale made).
    const test::NumericLocale german("de_DE.UTF-8");
    EXPECT_EQ(FormatVersion(4.3f), "4.300");
    EXPECT_EQ(FormatVersion(4.2f), "4.200");
    EXPECT_EQ(FormatVersion(10.25f), "10.250");
    EXPECT_EQ(RgbOf(TitleColour::Green), 0x00D200u);
}

}  // namespace
