// Connect, identification, close and the poll thread against the simulated
// controller.

#include "ads/AdsLib.h"
#include "tests/support/LinkFixture.h"

#include <cstring>
#include <ostream>
#include <atomic>
#include <future>
#include <thread>

using namespace solvane;
using namespace solvane::link;
using solvane::test::LinkFixture;

namespace {

using Posts = std::vector<std::pair<long, long>>;

// Runs a device link through its whole life against a simulated controller and checks return
// codes, posted notifications and the commands the controller recorded. Connecting reads the
// status, then the parameters, then announces the host; closing sends the release and closes the
// port. In between, a poll thread posts state changes and gives the link up after too many
// failures in a row. Notifications() drains what has been posted, so tests call it after
// connecting to drop the connect's own posts. Whether an ADS port is open is asked of the client
// library, independently of the link.
bool PortOpen()
{
    ads::AmsAddr addr{};
    return ads::AdsGetLocalAddress(&addr) == 0;
}

// Keeps the order of the matching posts. Filtering is needed because the poll thread's posts and
// those of the connecting call can mix in one list.
Posts Only(const Posts& posts, long code)
{
    Posts out;
    for (const auto& p : posts)
        if (p.first == code)
            out.push_back(p);
    return out;
}

// Repeated reads stay in the list, so a parameter asked twice would show up as a difference from
// the expected order.
std::vector<std::uint16_t> ReadParameterOrder(const sim::SimulatedController& sim)
{
    std::vector<std::uint16_t> order;
    for (const auto& c : sim.Commands())
        if (c.code == kReadParameter)
            order.push_back(c.parameter);
    return order;
}

struct VersionCase {
    std::uint8_t major, minor;
    std::vector<std::uint16_t> order;
    Posts progress;
};

// Named by what it varies, so a row's test name is the same in every build.
void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << "firmware " << int(c.major) << "." << int(c.minor);
}

class ConnectByVersion : public LinkFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ConnectByVersion, ReadsEveryParameterInOrderWithProgress)
{
    const VersionCase& c = GetParam();
    sim::ControllerOptions options;
    options.firmwareMajor = c.major;
    options.firmwareMinor = c.minor;
    options.hardwareNumber = 0x12345678;  // only the low 16 bits are kept
    options.parameters = {1.5, 31.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 16777217, 0, 5.5, 0, 12.9};
    StartController(options);
    ASSERT_EQ(Connect(), link::kSucceeded);
    EXPECT_EQ(ReadParameterOrder(*sim_), c.order);
    EXPECT_EQ(Only(Notifications(), kNotifyConnectProgress), c.progress);

    const DeviceParameters p = link_.CopyParameters();
    EXPECT_EQ(p.firmwareVersion, DecodeFirmwareVersion(c.major, c.minor).stored);
    EXPECT_EQ(p.parameter0, 1.5f);
    EXPECT_EQ(p.parameter1, 31.0f);
    EXPECT_EQ(p.parameter8, 0.25f);
    EXPECT_EQ(p.parameter13, 5.5f);
    EXPECT_EQ(p.hardwareNumber, 0x5678);
    EXPECT_TRUE(p.parameter9);
    EXPECT_FALSE(p.parameter14);
    EXPECT_EQ(p.parameter11, 16777217u);
    EXPECT_EQ(p.parameter15, c.order.size() == 15 ? 12u : 0u);
    EXPECT_EQ(link_.Close(), link::kSucceeded);
}

// Parameter 10 comes first because it yields the firmware version, which decides whether parameter
// 15 is asked for. The two lists differ only in that entry, just before 11; parameter 12 is in
// neither.
const std::vector<std::uint16_t> kBelowFour = {10, 0, 1, 2, 3, 5, 6, 7, 8, 13, 4, 9, 14, 11};
const std::vector<std::uint16_t> kFourUp = {10, 0, 1, 2, 3, 5, 6, 7, 8, 13, 4, 9, 14, 15, 11};
// Both ends are included, so Countdown(15, 1) gives 15 posts for 14 reads and Countdown(15, 0)
// gives 16 posts for 15 reads: one more post than reads.
Posts Countdown(long from, long to)
{
    Posts out;
    for (long n = from; n >= to; --n)
        out.emplace_back(kNotifyConnectProgress, n);
    return out;
}

// 3.9 and 4.0 lie on either side of the version limit. The countdown starts at 15 for both, so the
// older firmware, with one read fewer, stops at 1.
INSTANTIATE_TEST_SUITE_P(Versions, ConnectByVersion,
                         ::testing::Values(VersionCase{3, 9, kBelowFour, Countdown(15, 1)},
                                           VersionCase{4, 0, kFourUp, Countdown(15, 0)}));

class DeviceLinkTest : public LinkFixture {};

// Returns the bytes of the first announcement. If there is none, the test is marked as failed and
// zeros come back, so the caller can go on without a special case.
std::array<std::uint8_t, 32> AnnounceBytes(const sim::SimulatedController& sim)
{
    for (const auto& c : sim.Commands())
        if (c.code == kAnnounceHost)
            return c.bytes;
    ADD_FAILURE() << "no AnnounceHost";
    return {};
}

TEST_F(DeviceLinkTest, AnnounceHostLayoutFollowsTheFirmwareVersion)
{
    for (const std::uint8_t minor : {39, 4}) {  // 3.39, then 3.4
        sim::ControllerOptions options;
        options.firmwareMajor = 3;
        options.firmwareMinor = minor;
        StartController(options);
        ASSERT_EQ(Connect(), link::kSucceeded);
        ads::AmsAddr local{};
        ASSERT_EQ(ads::AdsGetLocalAddress(&local), 0);
        const auto bytes = AnnounceBytes(*sim_);
        if (minor == 39) {
            EXPECT_EQ(0, std::memcmp(bytes.data() + 10, local.netId.b, 4));
        } else {
            float version;
            std::memcpy(&version, bytes.data() + 14, 4);
            EXPECT_EQ(version, 4.2f);
            EXPECT_EQ(0, std::memcmp(bytes.data() + 18, local.netId.b, 4));
        }
        ASSERT_EQ(link_.Close(), link::kSucceeded);
    }
}

TEST_F(DeviceLinkTest, RefusesASecondConnectAndPostsNothing)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    Notifications();
    EXPECT_EQ(Connect(), 0);
    EXPECT_TRUE(link_.IsConnected());
    EXPECT_TRUE(Notifications().empty());
    link_.Close();
}

TEST_F(DeviceLinkTest, RefusesAnOldClientLibraryBeforeOpeningAPort)
{
    StartController();
    ads::test_hooks::SetDllVersion(0x0007001D);
    EXPECT_EQ(Connect(), 0);
    ads::test_hooks::SetDllVersion(0);
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(Notifications(), (Posts{{kNotifyLink, kLinkLibraryTooOld}}));

    ads::test_hooks::SetDllVersion(0x0007001E);  // exactly the minimum passes
    EXPECT_EQ(Connect(), link::kSucceeded);
    ads::test_hooks::SetDllVersion(0);
    link_.Close();
}

TEST_F(DeviceLinkTest, RefusesWhenTheStatusCannotBeReadOrReportsAnError)
{
    StartController();
    sim_->ChangeFaults([](sim::Faults& f) { f.failReads = 1; });
    EXPECT_EQ(Connect(), 0);
    EXPECT_FALSE(PortOpen());
    EXPECT_TRUE(Notifications().empty());

    sim_->SetErrorCode(0x01000000);  // bytes 4-7: 00 00 00 01
    EXPECT_EQ(Connect(), 0);
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(Notifications(), (Posts{{kNotifyLink, kLinkControllerError}}));
    EXPECT_TRUE(sim_->Commands().empty());
}

// Each failed connect says why, and a controller that will not carry out
// commands costs its few reads, not the parameters' time-outs.
TEST_F(DeviceLinkTest, AFailedConnectSaysWhy)
{
    struct Case {
        const char* what;
        std::function<void(sim::SimulatedController&)> fault;
        ConnectFailure failure;
        long code;
    };
    const Case cases[] = {
        {"stopped", [](sim::SimulatedController& s) {
             const ads::AmsAddr a = test::ControllerAddr(s);
             test::AdsPortGuard port;
             ASSERT_EQ(ads::AdsSyncWriteControlReq(&a, ads::kAdsStateStop, 0, 0, nullptr), 0);
         }, ConnectFailure::Stopped, ads::kAdsStateStop},
        {"error code", [](sim::SimulatedController& s) { s.SetErrorCode(7); }, ConnectFailure::ControllerError, 7},
        {"silent", [](sim::SimulatedController& s) { s.ChangeFaults([](sim::Faults& f) { f.silent = true; }); }, ConnectFailure::NoAnswer,
         ads::kErrClientSyncTimeout},
        {"gone", [](sim::SimulatedController& s) { s.Stop(); }, ConnectFailure::Refused, ads::kErrConnectionRefused},
        {"commands unanswered",
         [](sim::SimulatedController& s) { s.ChangeFaults([](sim::Faults& f) { f.unansweredCode = kAnnounceHost; }); },
         ConnectFailure::CommandsUnanswered, 0},
    };
    for (const Case& c : cases) {
        StartController();
        c.fault(*sim_);
        const std::size_t commandsBefore = sim_->Commands().size();
        EXPECT_EQ(Connect(), link::kFailed) << c.what;
        EXPECT_EQ(link_.LastConnect().failure, c.failure) << c.what;
        EXPECT_EQ(link_.LastConnect().code, c.code) << c.what;
        if (c.failure != ConnectFailure::CommandsUnanswered) {
            EXPECT_EQ(sim_->Commands().size(), commandsBefore) << c.what << ": no command was sent";
        }
        link_.Close();
        EXPECT_FALSE(PortOpen()) << c.what;
        sim_.reset();
    }

    sim::ControllerOptions other;
    other.netId = ads::AmsNetId{{10, 1, 2, 3, 1, 1}};
    StartController(other);
    EXPECT_EQ(Connect(), link::kFailed);
    EXPECT_EQ(link_.LastConnect().failure, ConnectFailure::OtherNetId);
    EXPECT_EQ(link_.LastConnect().code, ads::kErrTargetMachineNotFound);

    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    EXPECT_TRUE(link_.LastConnect().Connected());
    EXPECT_EQ(Connect(), link::kFailed);
    EXPECT_EQ(link_.LastConnect().failure, ConnectFailure::AlreadyConnected);
    link_.Close();
}

// A controller that restarted may keep an old answer in its memory: the next
// connection is judged as the first, and sends nothing the last one left.
TEST_F(DeviceLinkTest, AConnectionAfterARestartBelievesNoAnswerOfBeforeAndReplaysNoCommand)
{
    sim::ControllerOptions options;
    options.cyclePeriod = std::chrono::milliseconds(20);  // the real answer comes a cycle later
    options.bootDelay = std::chrono::milliseconds(0);
    StartController(options);
    ASSERT_EQ(Connect(), link::kSucceeded);
    ASSERT_EQ(link_.Close(), link::kSucceeded);
    sim_->ChangeFaults([](sim::Faults& f) { f.staleAnswerAfterRestart = true; });
    sim_->Restart();
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Restarts() == 1 && sim_->Reachable(); }));
    sim_->ClearRecords();

    // The window's thread held up before the first read: the poll thread
    // runs meanwhile and must not write what the last connection left.
    owner_.onNotify = [](long code, long) {
        if (code == kNotifyConnectProgress)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    ASSERT_EQ(Connect(), link::kSucceeded);
    owner_.onNotify = {};
    EXPECT_EQ(link_.CopyParameters().firmwareVersion, 4.2f) << "the stale 4.3 was believed";
    ASSERT_FALSE(sim_->Commands().empty());
    EXPECT_EQ(sim_->Commands().front().code, kReadParameter) << "the last connection's ReleaseHost went again";
    EXPECT_EQ(sim_->Commands().front().parameter, 10);
    link_.Close();
}

TEST_F(DeviceLinkTest, UnansweredParameterReadFailsTheConnect)
{
    StartController();
    sim_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = kReadParameter; });
    EXPECT_EQ(Connect(), 0);
    EXPECT_FALSE(link_.IsConnected());
    const Posts posts = Notifications();
    // Every read is tried; with no version read, parameter 15 is not among them.
    EXPECT_EQ(Only(posts, kNotifyCommand).size(), 14u);
    // The poll thread ends by itself and closes the port.
    link_.Close();
    EXPECT_FALSE(PortOpen());
}

TEST_F(DeviceLinkTest, UnansweredAnnounceHostClosesTheLink)
{
    StartController();
    sim_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = kAnnounceHost; });
    EXPECT_EQ(Connect(), 0);
    EXPECT_FALSE(link_.IsConnected());
    EXPECT_EQ(sim_->Commands().back().code, kReleaseHost);
    EXPECT_FALSE(PortOpen());
}

TEST_F(DeviceLinkTest, CloseOfANeverConnectedLinkCallsNothing)
{
    StartController();
    EXPECT_EQ(link_.Close(), link::kSucceeded);
    EXPECT_FALSE(PortOpen());
    EXPECT_TRUE(sim_->Requests().empty());
}

TEST_F(DeviceLinkTest, CloseReleasesTheHostAndTheNextConnectionCountsFromOne)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    ASSERT_EQ(link_.Close(), link::kSucceeded);
    EXPECT_EQ(sim_->Commands().back().code, kReleaseHost);
    EXPECT_FALSE(link_.IsConnected());
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(link_.SequenceCounter(), 0u);

    sim_->ClearRecords();
    ASSERT_EQ(Connect(), link::kSucceeded);
    const auto commands = sim_->Commands();
    // The first cycle rewrites the last command of the old connection (the
    // release); the first new command carries number 1.
    auto first = std::find_if(commands.begin(), commands.end(),
                              [](const sim::CommandRecord& c) { return c.code == kReadParameter; });
    ASSERT_NE(first, commands.end());
    EXPECT_EQ(first->sequenceNumber, 1u);
    link_.Close();
}

TEST_F(DeviceLinkTest, UnansweredReleaseKeepsTheLinkConnected)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    sim_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = kReleaseHost; });
    EXPECT_EQ(link_.Close(), 0);
    EXPECT_TRUE(link_.IsConnected());
    sim_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = 0; });
    EXPECT_EQ(link_.Close(), link::kSucceeded);
}

TEST_F(DeviceLinkTest, ElevenFailedReadsEndTheLink)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    Notifications();
    sim_->ChangeFaults([](sim::Faults& f) { f.failReads = 11; });
    EXPECT_TRUE(test::WaitUntil([&] { return !link_.IsConnected(); })) << "the link stayed connected";
    // The thread closes the port and then posts its end; wait for the post.
    const Posts link = Only(NotificationsUntil([](const Posts& p) { return Only(p, kNotifyLink).size() >= 2; }),
                            kNotifyLink);
    EXPECT_EQ(link, (Posts{{kNotifyLink, kLinkLost}, {kNotifyLink, kLinkThreadEnded}}));
    EXPECT_FALSE(PortOpen());
    EXPECT_EQ(link_.Close(), link::kSucceeded);
}

TEST_F(DeviceLinkTest, TenFailedReadsThenAGoodOnePostNothing)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    Notifications();
    // Two runs of ten: the good read between them must start the count again.
    for (int run = 0; run < 2; ++run) {
        sim_->ChangeFaults([](sim::Faults& f) { f.failReads = 10; });
        const int served = sim_->ReadsServed();
        ASSERT_TRUE(test::WaitUntil([&] { return sim_->ReadsServed() > served; })) << "run " << run;
    }
    WaitForPollCycles();
    EXPECT_TRUE(link_.IsConnected());
    EXPECT_TRUE(Only(Notifications(), kNotifyLink).empty());
    link_.Close();
}

// A port closed under the running poll thread: its calls fail until it gives
// the link up, and then closing the port fails too.
TEST_F(DeviceLinkTest, ThreadEndingWithThePortAlreadyClosedPostsFive)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    Notifications();
    ASSERT_EQ(ads::AdsPortClose(), 0);
    const Posts link = Only(NotificationsUntil([](const Posts& p) { return Only(p, kNotifyLink).size() >= 2; }),
                            kNotifyLink);
    EXPECT_EQ(link, (Posts{{kNotifyLink, kLinkLost}, {kNotifyLink, kLinkThreadEndedPortNotClosed}}));
    EXPECT_FALSE(link_.IsConnected());
    EXPECT_EQ(link_.Close(), link::kSucceeded);
}

TEST_F(DeviceLinkTest, StateChangesArePostedOnce)
{
    sim::ControllerOptions options;
    options.state = 0;
    StartController(options);
    ASSERT_EQ(Connect(), link::kSucceeded);
    EXPECT_TRUE(Only(Notifications(), kNotifyState).empty()) << "state 0 is what the thread starts from";
    sim_->SetState(5);
    Posts posts = NotificationsUntil([](const Posts& p) { return !Only(p, kNotifyState).empty(); });
    sim_->SetState(-1);
    sim_->SetStateDetail(3);
    const Posts later = NotificationsUntil([](const Posts& p) {
        return Only(p, kNotifyState).size() >= 1 && Only(p, kNotifyStateDetail).size() >= 1;
    });
    posts.insert(posts.end(), later.begin(), later.end());
    // Further cycles read the same values and post nothing more.
    WaitForPollCycles();
    for (const auto& p : Notifications())
        posts.push_back(p);
    EXPECT_EQ(Only(posts, kNotifyState), (Posts{{kNotifyState, 5}, {kNotifyState, -1}}));
    EXPECT_EQ(Only(posts, kNotifyStateDetail), (Posts{{kNotifyStateDetail, 3}}));
    link_.Close();
}

TEST_F(DeviceLinkTest, ReconnectsAfterTheControllerDroppedAnIdleConnection)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    const int accepted = sim_->ConnectionsAccepted();
    sim_->DropConnections();
    // The poll thread has connected again and read through the new connection.
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->ConnectionsAccepted() > accepted; }));
    WaitForPollCycles();
    EXPECT_TRUE(link_.IsConnected());
    EXPECT_TRUE(Only(Notifications(), kNotifyLink).empty());
    EXPECT_EQ(link_.Close(), link::kSucceeded);
}

// The answer area of a controller that was never told anything may hold the
// first command's code with number 0; the previous number is 0 too, so that is
// no answer: the link waits for the real one.
TEST_F(DeviceLinkTest, AnswerNumberZeroIsNoAnswerWhenThePreviousNumberWasZeroToo)
{
    StartController();
    {
        test::AdsPortGuard port;
        const ads::AmsAddr addr = test::ControllerAddr(*sim_);
        DeviceCommand stale{};
        stale.code = kReadParameter;
        stale.value[0] = 9;  // would read as firmware 9.x
        ASSERT_EQ(ads::AdsSyncWriteReq(&addr, instrument::kFlagIndexGroup, instrument::kAnswerArea.offset,
                                       instrument::kAnswerArea.size, &stale),
                  0);
    }
    // The stale answer is read many times first.
    sim_->ChangeFaults([](sim::Faults& f) { f.answerDelay = std::chrono::milliseconds(30); });
    ASSERT_EQ(Connect(), link::kSucceeded);
    EXPECT_EQ(link_.CopyParameters().firmwareVersion, 4.2f);
    link_.Close();
}

// The poll thread holds the link lock only for its copies: while one of its
// requests is on the wire, the window's thread can take it.
TEST_F(DeviceLinkTest, NoRequestOnTheWireHoldsTheLinkLock)
{
    StartController();
    ASSERT_EQ(Connect(), link::kSucceeded);
    DeviceCommand c{};
    c.code = kReadParameter;
    ASSERT_EQ(link_.ExchangeCommand(c), -1);
    sim_->ChangeFaults([](sim::Faults& f) { f.replyDelay = std::chrono::milliseconds(5); });
    std::atomic<int> waits{0}, lockHeld{0};
    const auto self = std::this_thread::get_id();
    ads::test_hooks::SetWaitObserver([&](std::chrono::milliseconds) {
        if (std::this_thread::get_id() == self)
            return;
        // Asked from a third thread: the waiting one may not ask for a lock
        // it might hold.
        const bool free = std::async(std::launch::async, [] {
                              if (!LinkLock().try_lock())
                                  return false;
                              LinkLock().unlock();
                              return true;
                          }).get();
        lockHeld += free ? 0 : 1;
        ++waits;
    });
    const bool waited = test::WaitUntil([&] { return waits.load() >= 20; });
    ads::test_hooks::SetWaitObserver({});
    ASSERT_TRUE(waited) << "the poll thread waited for its replies";
    EXPECT_EQ(lockHeld.load(), 0);
    link_.Close();
}

// Writes that keep failing are retried every cycle, with no read in between
// (only the first write has the read that could carry the answer right
// behind it, sent before the write's failure is known, and its result is not
// counted), until the eleventh failure gives the link up; a failing read
// right after that reports the loss a second time. Slower clock: the test arms the read
// failure while the writes are still being retried.
class WriteFailures : public LinkFixture {
protected:
    WriteFailures() : LinkFixture(5.0) {}
};

TEST_F(WriteFailures, EleventhFailedWriteEndsTheLinkWithoutReadsBetween)
{
    for (const bool readFailsToo : {false, true}) {
        StartController();
        ASSERT_EQ(Connect(), link::kSucceeded);
        Notifications();
        sim_->ClearRecords();
        sim_->ChangeFaults([](sim::Faults& f) { f.failWrites = 11; });
        std::thread exchange([&] {
            DeviceCommand c{};
            c.code = kReadParameter;
            link_.ExchangeCommand(c);
        });
        auto writes = [&] {
            int n = 0;
            for (const auto& r : sim_->Requests())
                n += r.command == ads::kCmdWrite;
            return n;
        };
        ASSERT_TRUE(test::WaitUntil([&] { return writes() >= 1; }));
        if (readFailsToo)
            sim_->ChangeFaults([](sim::Faults& f) { f.failReads = 1; });
        ASSERT_TRUE(test::WaitUntil([&] { return !link_.IsConnected(); }, std::chrono::seconds(10)));
        exchange.join();

        std::vector<std::uint16_t> calls;  // what the thread asked from the first write on
        for (const auto& r : sim_->Requests())
            if (!calls.empty() || r.command == ads::kCmdWrite)
                calls.push_back(r.command);
        ASSERT_GE(calls.size(), 13u);
        std::vector<std::uint16_t> expectedCalls(12, ads::kCmdWrite);
        expectedCalls[1] = ads::kCmdRead;  // behind the first write only
        EXPECT_EQ(std::vector<std::uint16_t>(calls.begin(), calls.begin() + 12), expectedCalls);
        EXPECT_EQ(calls[12], ads::kCmdRead) << "after the eleventh failure the thread reads once more";
        EXPECT_EQ(sim_->Commands().size(), 0u) << "nothing reached the controller program";
        const Posts expected = readFailsToo ? Posts{{kNotifyLink, kLinkLost}, {kNotifyLink, kLinkLost},
                                                    {kNotifyLink, kLinkThreadEnded}}
                                            : Posts{{kNotifyLink, kLinkLost}, {kNotifyLink, kLinkThreadEnded}};
        const Posts link = Only(NotificationsUntil([&](const Posts& p) {
                                    return Only(p, kNotifyLink).size() >= expected.size();
                                }),
                                kNotifyLink);
        EXPECT_EQ(link, expected) << (readFailsToo ? "read fails too" : "read succeeds");
        EXPECT_EQ(link_.Close(), link::kSucceeded);
    }
}

}  // namespace
