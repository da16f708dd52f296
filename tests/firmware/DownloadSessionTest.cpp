// Whole download sessions against the simulated controller. The pauses run on
// a recording clock, so a session takes milliseconds and the places of its
// pauses among the progress steps can be checked.

#include "ads/AdsLib.h"
#include "ads/AmsFrame.h"
#include "firmware/DownloadFirmware.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ProgressWindow.h"
#include "firmware/RunState.h"
#include "platform/HostAddress.h"
#include "tests/firmware/ExpectedFrames.h"
#include "tests/firmware/ProgressRecorder.h"
#include "tests/firmware/RecordingClock.h"
#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <filesystem>
#include <thread>

using namespace solvane;
using namespace std::chrono_literals;
using solvane::test::ExpectedFrames;
using solvane::test::ProgressRecorder;
using solvane::test::RecordingClock;

namespace {

using test::Bytes;

// Steps and pauses of a session that runs to its end.
std::vector<std::string> FullTimeline()
{
    // A session posts 59 steps although the numbering ends at 60, because 56 is never posted.
    // Steps 4 to 8 go with the five opening command frames, each followed by a pause, and steps 9
    // to 55 with the 47 image records, which have none. The nine pauses are one after the stop,
    // five among the commands and three at the end.
    std::vector<std::string> t = {"step 1", "step 2", "pause 1000", "step 3"};
    for (int step = 4; step <= 8; ++step) {
        t.push_back("step " + std::to_string(step));
        t.push_back("pause 1000");
    }
    for (int step = 9; step <= 55; ++step)
        t.push_back("step " + std::to_string(step));
    // These literals and the ones above are written out by hand, so a change to the order, number
    // or length of the session's steps and pauses has to be repeated here.
    t.insert(t.end(), {"step 57", "pause 500", "step 58", "pause 1000", "step 59", "pause 1000", "step 60"});
    return t;
}

// Step 3 is posted only once the connection stands, so a session that gets no socket or no
// connection leaves just these entries.
const std::vector<std::string> kEndedAfterStop = {"step 1", "step 2", "pause 1000"};

// Counts the entries of /proc/self/fd. The directory being read has a descriptor too and is
// counted with them, so the result is meant for comparing two calls, not as an exact number.
std::size_t OpenDescriptors()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

class DownloadSession : public ::testing::Test {
protected:
    // The short boot delay keeps the restart after a download from slowing the tests. The address
    // is read from the started simulator, as Download() passes it on byte by byte.
    void SetUp() override
    {
        sim::ControllerOptions options;
        options.bootDelay = 5ms;
        sim_ = test::StartSim(options);
        ip_ = sim_->AddressBytes();
        firmware::SetProgressWindow(&window_);
    }
    void TearDown() override
    {
        // The download code keeps a pointer to window_, a member of this fixture, so it has to be
        // cleared before the fixture is destroyed.
        firmware::SetProgressWindow(nullptr);
    }

    std::int32_t Download(std::string_view code = settings::kDownloadAccessCode)
    {
        return firmware::DownloadFirmware(ip_[0], ip_[1], ip_[2], ip_[3], clock_, code);
    }

    // Must stay declared before clock_ and window_: both hold a reference to it. Writing to the
    // one list is what puts pauses and steps into a common order.
    std::vector<std::string> timeline_;
    RecordingClock clock_{timeline_};
    ProgressRecorder window_{timeline_};
    std::unique_ptr<sim::SimulatedController> sim_;
    std::array<std::uint8_t, 4> ip_{};
};

TEST_F(DownloadSession, SendsTheLoaderMessagesByteForByteBetweenStopAndRun)
{
    std::vector<std::uint16_t> statesAtConnect, statesAtLastFrame;
    // The step callback looks at the controller in mid-session: by step 3 it must have had the
    // stop request (6), and at step 59 still nothing more. The run request (5) may come only after
    // that.
    window_.onStep = [&](int step) {
        if (step == 3)
            statesAtConnect = sim_->WriteControlStates();
        if (step == 59)
            statesAtLastFrame = sim_->WriteControlStates();
    };
    ASSERT_EQ(Download(), firmware::kDownloadDone);

    const auto sent = sim_->DownloadFrames();
    ASSERT_FALSE(sent.empty());
    // The source is the address the controller's own accept saw the
    // connection come from.
    const auto expected = ExpectedFrames(sim_->NetId(), sent.front().peer);
    // A fatal check, since the loop below indexes expected by the position in sent.
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].bytes, expected[i]) << "frame " << i + 1;

    EXPECT_EQ(timeline_, FullTimeline());
    EXPECT_EQ(clock_.served, 59) << "each step posted serves the user once";
    EXPECT_EQ(statesAtConnect, (std::vector<std::uint16_t>{6}));
    EXPECT_EQ(statesAtLastFrame, (std::vector<std::uint16_t>{6}));
    EXPECT_EQ(sim_->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
    // The run-state requests are the only ordinary ADS requests a session may make, and they go to
    // the same port 800 as the download frames.
    for (const auto& r : sim_->Requests()) {
        EXPECT_EQ(r.command, ads::kCmdWriteControl);
        EXPECT_TRUE(r.target.netId == sim_->NetId());
        EXPECT_EQ(r.target.port, 800);
    }
}

TEST_F(DownloadSession, ControllerComesBackWithTheNewFirmware)
{
    ASSERT_EQ(sim_->FirmwareMinor(), 2);
    ASSERT_EQ(Download(), firmware::kDownloadDone);
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Restarts() != 0; }, 5s)) << sim_->LastDownload().reason;
    ASSERT_EQ(sim_->Restarts(), 1) << sim_->LastDownload().reason;

    // A fresh read of the firmware version (parameter 10) through the
    // controller program, as the link makes it.
    test::AdsPortGuard port;
    const ads::AmsAddr addr = test::ControllerAddr(*sim_);
    std::uint8_t command[32] = {};
    ads::PutU16(command, 8);
    ads::PutU32(command + 6, 1);
    ads::PutU16(command + 10, 10);
    ASSERT_EQ(ads::AdsSyncWriteReq(&addr, 0x4020, 100, 32, command), ads::kNoError);
    std::uint8_t answer[32] = {};
    ASSERT_EQ(ads::AdsSyncReadReq(&addr, 0x4020, 132, 32, answer), ads::kNoError);
    ASSERT_EQ(ads::GetU16(answer), 8);
    EXPECT_EQ(answer[12], 4);
    EXPECT_EQ(answer[13], 3);
}

TEST_F(DownloadSession, WithoutAProgressWindowPostsNothingAndServesNothing)
{
    firmware::SetProgressWindow(nullptr);
    ASSERT_EQ(Download(), firmware::kDownloadDone);
    // The same nine pauses as in FullTimeline(): the window decides what is posted and served, not
    // how the session is timed.
    EXPECT_EQ(timeline_, (std::vector<std::string>{"pause 1000", "pause 1000", "pause 1000", "pause 1000",
                                                   "pause 1000", "pause 1000", "pause 500", "pause 1000",
                                                   "pause 1000"}));
    EXPECT_EQ(clock_.served, 0);
    EXPECT_EQ(clock_.repaintsServed, 0);
    EXPECT_EQ(sim_->DownloadFrames().size(), 55u);
}

// The stop and run requests wait on the caller's thread: a controller that
// answers neither leaves the user served every quarter of its 5 s time-out,
// not unserved for the whole of it.
TEST_F(DownloadSession, ASilentControllerLeavesTheUserServedWhileTheRunStateRequestsWait)
{
    firmware::SetProgressWindow(nullptr);  // no step serves
    sim_->ChangeFaults([](sim::Faults& f) { f.silent = true; });
    ads::test_hooks::SetTimeoutDivisor(50);
    std::chrono::milliseconds longest{0};
    int waits = 0;
    ads::test_hooks::SetWaitObserver([&](std::chrono::milliseconds waited) {
        ++waits;
        longest = std::max(longest, waited);
    });
    EXPECT_EQ(Download(), firmware::kDownloadDone);
    ads::test_hooks::SetWaitObserver({});
    ads::test_hooks::SetTimeoutDivisor(1);
    EXPECT_GE(waits, 2) << "the requests did not wait";
    EXPECT_LE(longest, std::chrono::milliseconds(260));
    // Two requests, each 5 s in quarter seconds (some a little longer,
    // being whole real milliseconds).
    EXPECT_GE(clock_.served, 20);
    EXPECT_TRUE(sim_->WriteControlStates().empty()) << "the silent controller took a request";
}

TEST_F(DownloadSession, RunsTheSameCourseWhateverTheReplies)
{
    struct Case {
        const char* what;
        std::function<void(sim::SimulatedController&)> fault;
    };
    const Case cases[] = {
        {"controller never answers", [](auto& s) { s.ChangeFaults([](sim::Faults& f) { f.downloadSilent = true; }); }},
        {"controller answers with an error code",
         [](auto& s) { s.ChangeFaults([](sim::Faults& f) { f.downloadErrorCode = 0x706; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_ = test::StartSim();
        ip_ = sim_->AddressBytes();
        timeline_.clear();
        c.fault(*sim_);
        EXPECT_EQ(Download(), firmware::kDownloadDone);
        EXPECT_EQ(sim_->DownloadFrames().size(), 55u);
        EXPECT_EQ(timeline_, FullTimeline());
        EXPECT_EQ(sim_->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
    }
}

// A run request lost on the way would leave the controller stopped: the
// session reads the state back and asks again while it is not running, a
// short pause apart, and for a bounded time only.
TEST_F(DownloadSession, ALostRunRequestGoesAgainUntilTheControllerRuns)
{
    ads::test_hooks::SetTimeoutDivisor(50);
    sim_->ChangeFaults([](sim::Faults& f) { f.lostRunRequests = 2; });
    EXPECT_EQ(Download(), firmware::kDownloadDone);
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Restarts() == 1; }, 5s)) << sim_->LastDownload().reason;
    EXPECT_EQ(sim_->FirmwareMinor(), 3);
    EXPECT_EQ(sim_->WriteControlStates(), (std::vector<std::uint16_t>{6, 5})) << "the third request got through";

    // One that is never heeded: asked again for the bound, then given up.
    ads::test_hooks::SetTimeoutDivisor(1);
    sim_ = test::StartSim();
    ip_ = sim_->AddressBytes();
    timeline_.clear();
    sim_->ChangeFaults([](sim::Faults& f) { f.unheededRunRequests = 1'000'000; });
    const auto before = clock_.Now();
    EXPECT_EQ(Download(), firmware::kDownloadDone);
    EXPECT_EQ(sim_->AdsState(), ads::kAdsStateStop);
    EXPECT_GE(sim_->WriteControlStates().size(), 100u) << "asked again and again, a short pause apart";
    const auto took = clock_.Now() - before;
    EXPECT_GE(took, firmware::kRunConfirmBound);
    EXPECT_LE(took, firmware::kRunConfirmBound + 30s) << "the session's own pauses and one last round";
}

TEST_F(DownloadSession, ConnectionClosedHalfwayStillTakesEveryPauseAndRuns)
{
    struct sigaction current{};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL) << "a broken pipe would have to be able to kill us";
    sim_->ChangeFaults([](sim::Faults& f) { f.closeAfterDownloadFrame = 20; });

    EXPECT_EQ(Download(), firmware::kDownloadDone);
    EXPECT_EQ(sim_->DownloadFrames().size(), 20u);
    EXPECT_EQ(timeline_, FullTimeline());
    EXPECT_EQ(sim_->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
    EXPECT_TRUE(sim_->LastDownload().complete);
    EXPECT_FALSE(sim_->LastDownload().accepted) << "half an image keeps the old firmware";
}

TEST_F(DownloadSession, RefusedConnectionEndsAfterTheStopWithoutRunRequest)
{
    // The controller goes away while the session pauses after the stop.
    std::size_t descriptorsBeforeSocket = 0;
    // The only pause on this path is the one after the stop, so the controller vanishes between
    // the stop request and the connect. The descriptors are counted after Stop(), so that closing
    // the simulator's own does not blur the comparison.
    clock_.onSleep = [&] {
        sim_->Stop();
        descriptorsBeforeSocket = OpenDescriptors();
    };
    EXPECT_EQ(Download(), firmware::kDownloadConnectFailed);
    EXPECT_EQ(timeline_, kEndedAfterStop);
    EXPECT_EQ(OpenDescriptors(), descriptorsBeforeSocket) << "the socket must be closed";
    EXPECT_EQ(sim_->WriteControlStates(), (std::vector<std::uint16_t>{6}));
    EXPECT_TRUE(sim_->DownloadFrames().empty());
}

TEST_F(DownloadSession, NoSocketEndsAfterTheStop)
{
    // Stopped first, so that the simulator does not give back descriptors once the limit is set.
    sim_->Stop();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor below the lowest free one is taken: none can be made.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // open() returns the lowest free number. If that is 7, then 0 to 6 are taken, and a limit of 7
    // allows no further one.
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without privileges.
    rlimit exhausted = saved;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // The result is kept and checked only after the limit is back, since reporting a failure may
    // itself need a descriptor.
    const std::int32_t result = Download();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(result, firmware::kDownloadNoSocket);
    EXPECT_EQ(timeline_, kEndedAfterStop);
}

TEST_F(DownloadSession, WrongAccessCodeIsRefusedBeforeAnythingHappens)
{
    const std::string code = settings::kDownloadAccessCode;
    std::string changed = code;
    changed[0] = changed[0] == 'A' ? 'B' : 'A';
    // The code cut short and the code with one character more would pass a comparison that stops
    // at the shorter length; the changed one has the right length and differs in its first
    // character alone.
    for (const std::string& wrong : {std::string(), std::string("x"), code.substr(0, code.size() - 1),
                                     changed, code + "0"}) {
        SCOPED_TRACE("code of " + std::to_string(wrong.size()) + " characters");
        EXPECT_EQ(Download(wrong), firmware::kDownloadAccessDenied);
    }
    // A refusal comes before the first step: nothing posted, no connection made, and the
    // controller still running.
    EXPECT_TRUE(timeline_.empty());
    EXPECT_EQ(sim_->ConnectionsAccepted(), 0);
    EXPECT_TRUE(sim_->WriteControlStates().empty());
    EXPECT_EQ(sim_->AdsState(), ads::kAdsStateRun);
}

}  // namespace
