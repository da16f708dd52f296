// The simulated controller behaves like the instrument's controller program
// and survives peers that send garbage.

#include "ads/AdsLib.h"
#include "ads/AmsFrame.h"
#include "solvane/BuildSettings.h"
#include "tests/support/SimHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace solvane;
using namespace solvane::ads;
using solvane::test::AdsPortGuard;
using solvane::test::ControllerAddr;
using solvane::test::StartSim;

namespace {

// Lays out one 32-byte command: code at byte 0, sequence number at 6, parameter at 10, value at 12
// and guard at 16. Bytes not set here stay zero. The sequence number matters as much as the code,
// since Exchange recognises its answer by the pair.
std::array<std::uint8_t, 32> Command(std::uint16_t code, std::uint32_t sequence, std::uint16_t parameter,
                                     std::array<std::uint8_t, 4> value = {}, std::uint32_t guard = 0)
{
    std::array<std::uint8_t, 32> c{};
    PutU16(c.data(), code);
    PutU32(c.data() + 6, sequence);
    PutU16(c.data() + 10, parameter);
    std::memcpy(c.data() + 12, value.data(), 4);
    PutU32(c.data() + 16, guard);
    return c;
}

// Gives each test a fresh controller with known settings, so the counts of commands, rejected
// writes and restarts start anew. Tests that expect an answer go through Exchange; those that
// expect none, or a failing read, write and read the areas themselves.
class ControllerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::ControllerOptions options;
        options.firmwareMajor = 3;
        options.firmwareMinor = 99;
        options.hardwareNumber = 3700;
        options.parameters[0] = 1.25;
        options.parameters[9] = 1;
        // 16777217 is 2^24 + 1, the first whole number a 32-bit float cannot hold. Sent as a float
        // it would come back as 16777216, so an exact match proves that the integer encoding is
        // used.
        options.parameters[11] = 16777217;
        options.parameters[15] = 12.5;
        sim_ = StartSim(options);
        // The address is derived from the running controller, so the controller has to be started
        // first.
        addr_ = ControllerAddr(*sim_);
    }

    // Writes the command and waits until the answer area carries it.
    std::array<std::uint8_t, 32> Exchange(const std::array<std::uint8_t, 32>& command)
    {
        // The command area starts at offset 100 and is 32 bytes long; the answer area follows
        // directly at 132. The check is an EXPECT because gtest's fatal ASSERT macros work only in
        // functions that return void.
        EXPECT_EQ(AdsSyncWriteReq(&addr_, 0x4020, 100, 32, command.data()), kNoError);
        std::array<std::uint8_t, 32> answer{};
        // Polls up to 200 times with a pause of at least 1 ms, so an answer may take some 200 ms.
        // A test that delays answers has to stay below that.
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);
            // The area keeps the previous answer until a new one replaces it, so both code and
            // number must match. A test that reused a pair would accept the old answer at once.
            if (GetU16(answer.data()) == GetU16(command.data()) &&
                GetU32(answer.data() + 6) == GetU32(command.data() + 6))
                return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Records the failure without ending the test; the caller goes on with whatever was read
        // last.
        ADD_FAILURE() << "no answer";
        return answer;
    }

    // Members are destroyed in reverse order, so the controller goes first, while the ADS port is
    // still open.
    AdsPortGuard port_;
    std::unique_ptr<sim::SimulatedController> sim_;
    AmsAddr addr_{};
};

TEST_F(ControllerProgram, AnswersReadParameterWithTheInstrumentEncodings)
{
    // The version travels as two separate bytes, major then minor, and not as a float like
    // parameters 0 and 15.
    auto a = Exchange(Command(8, 1, 10));
    EXPECT_EQ(a[12], 3);
    EXPECT_EQ(a[13], 99);
    a = Exchange(Command(8, 2, 4));
    EXPECT_EQ(GetU32(a.data() + 12), 3700u);
    a = Exchange(Command(8, 3, 0));
    float f;
    // Copying the bytes avoids reading a float through a pointer that may be misaligned and of the
    // wrong type.
    std::memcpy(&f, a.data() + 12, 4);
    EXPECT_FLOAT_EQ(f, 1.25f);
    a = Exchange(Command(8, 4, 9));
    EXPECT_EQ(a[12], 1);
    a = Exchange(Command(8, 5, 11));
    EXPECT_EQ(GetU32(a.data() + 12), 16777217u);
    a = Exchange(Command(8, 6, 15));
    std::memcpy(&f, a.data() + 12, 4);
    EXPECT_FLOAT_EQ(f, 12.5f);
    // Six exchanges with six different numbers make six commands. The polling reads in between do
    // not count.
    EXPECT_EQ(sim_->Commands().size(), 6u);
}

// The controller's view of parameter 10 is the version as the host decodes it.
TEST_F(ControllerProgram, ParameterTenIsTheVersionAsTheHostReadsIt)
{
    struct Case {
        std::uint8_t major, minor;
        float version;
    };
    // The minor number supplies the digits after the decimal point, with no padding: 4 and 25 give
    // 4.25, while 4 and 3 give 4.3 and not 4.03. So minor 3 and minor 30 cannot be told apart in
    // this form.
    for (const Case& c : {Case{4, 25, 4.25f}, Case{4, 3, 4.3f}, Case{4, 30, 4.3f}, Case{3, 99, 3.99f}, Case{4, 0, 4.0f}}) {
        sim_->SetFirmwareVersion(c.major, c.minor);
        // The unary plus promotes the bytes to int; without it the stream would print them as
        // characters.
        EXPECT_FLOAT_EQ(static_cast<float>(sim_->Parameter(10)), c.version) << +c.major << "." << +c.minor;
    }
}

TEST_F(ControllerProgram, WritesOnlyWithTheWriteEnableConstant)
{
    std::array<std::uint8_t, 4> value{};
    const float f = 7.5f;
    std::memcpy(value.data(), &f, 4);
    Exchange(Command(7, 1, 2, value, settings::kWriteGuard));
    EXPECT_DOUBLE_EQ(sim_->Parameter(2), 7.5);

    // A wrong constant: not applied and not answered.
    const float g = 9.0f;
    std::memcpy(value.data(), &g, 4);
    // Flipping the lowest bit gives a constant that is certain to differ from the right one,
    // whatever its value.
    const auto cmd = Command(7, 2, 2, value, settings::kWriteGuard ^ 1u);
    ASSERT_EQ(AdsSyncWriteReq(&addr_, 0x4020, 100, 32, cmd.data()), kNoError);
    // Exchange would report a failure here, as no answer is due. A fixed pause gives the
    // controller time to apply the write if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_DOUBLE_EQ(sim_->Parameter(2), 7.5);
    EXPECT_EQ(sim_->RejectedWrites(), 1);
    std::array<std::uint8_t, 32> answer{};
    ASSERT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);
    // The area still shows number 1, the accepted write, so the rejected command 2 left no trace
    // in it.
    EXPECT_EQ(GetU32(answer.data() + 6), 1u);
}

TEST_F(ControllerProgram, ExecutesACommandOnlyWhenCodeOrNumberChanged)
{
    const auto cmd = Command(8, 1, 0);
    Exchange(cmd);
    // The same bytes again: code and number are unchanged, so the controller must not record a
    // second command.
    ASSERT_EQ(AdsSyncWriteReq(&addr_, 0x4020, 100, 32, cmd.data()), kNoError);
    EXPECT_EQ(sim_->Commands().size(), 1u);
    // Keeps number 1 and changes only the code, which is enough to make it a new command.
    Exchange(Command(13, 1, 0));
    EXPECT_EQ(sim_->Commands().size(), 2u);
}

TEST_F(ControllerProgram, FaultSwitchesForCommands)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    const auto cmd = Command(8, 1, 0);
    ASSERT_EQ(AdsSyncWriteReq(&addr_, 0x4020, 100, 32, cmd.data()), kNoError);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::array<std::uint8_t, 32> answer{};
    ASSERT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);
    // Nothing has been answered since the controller started, so the code field is still zero.
    EXPECT_EQ(GetU16(answer.data()), 0);
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = false; });

    sim_->ChangeFaults([](sim::Faults& f) { f.answerDelay = std::chrono::milliseconds(80); });
    const auto start = std::chrono::steady_clock::now();
    Exchange(Command(8, 2, 0));
    // The bound sits 5 ms below the 80 ms delay to allow for timing tolerance. The delay also fits
    // within the time Exchange keeps polling.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(75));
}

TEST_F(ControllerProgram, FaultsArmedByACommandStrikeOnceAfterIt)
{
    sim_->ChangeFaults([](sim::Faults& f) {
        f.failReadsAfterCode = 8;
        f.failReadsAfterCount = 2;
        f.dropAfterCode = 7;
    });
    Exchange(Command(13, 1, 0));  // another code arms nothing
    std::array<std::uint8_t, 32> answer{};
    ASSERT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);

    const auto read = Command(8, 2, 1);
    // Written directly, because Exchange expects each of its reads to succeed and the next two
    // must fail.
    ASSERT_EQ(AdsSyncWriteReq(&addr_, 0x4020, 100, 32, read.data()), kNoError);
    EXPECT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kErrNotReady);
    EXPECT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kErrNotReady);
    EXPECT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);
    // The two failed reads did not cost the answer: the third read finds number 2 in place.
    EXPECT_EQ(GetU32(answer.data() + 6), 2u);
    Exchange(Command(8, 3, 1));  // one-shot: the next read command reads fine

    // The write that executes the command is answered, then the connection goes.
    const long opened = test_hooks::ConnectionsOpened();
    const auto write = Command(7, 4, 2, {}, settings::kWriteGuard);
    ASSERT_EQ(AdsSyncWriteReq(&addr_, 0x4020, 100, 32, write.data()), kNoError);
    // Lets the drop happen before the next read, so that read has to open a new connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);
    // Exactly one more connection was opened, and the read over it succeeded without the test
    // reconnecting by hand.
    EXPECT_EQ(test_hooks::ConnectionsOpened(), opened + 1);
    // A second command with code 7 leaves the connection alone, so the count stays where it was:
    // the drop is one-shot too.
    Exchange(Command(7, 5, 2, {}, settings::kWriteGuard));
    EXPECT_EQ(test_hooks::ConnectionsOpened(), opened + 1);
}

TEST_F(ControllerProgram, SilentAfterStopAnswersTheStopAndNothingMore)
{
    // Shortens the wait for the read below that gets no reply; it ends in a client timeout after
    // 100 ms.
    AdsSyncSetTimeoutEx(port_.port(), 100);
    sim_->ChangeFaults([](sim::Faults& f) { f.silentAfterStop = true; });
    EXPECT_EQ(AdsSyncWriteControlReq(&addr_, kAdsStateStop, 0, 0, nullptr), kNoError);
    std::uint8_t buffer[4];
    EXPECT_EQ(AdsSyncReadReq(&addr_, 0x4020, 0, 4, buffer), kErrClientSyncTimeout);
    // Asked of the object itself, since a silent controller can no longer be asked over ADS.
    EXPECT_EQ(sim_->AdsState(), kAdsStateStop);
    EXPECT_TRUE(sim_->Reachable()) << "silent, but still there";
    sim_->Stop();
    EXPECT_FALSE(sim_->Reachable());
}

TEST_F(ControllerProgram, ARestartOfItsOwnKeepsItsFirmwareAndSettingsAndCanLeaveAStaleAnswer)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.staleAnswerAfterRestart = true; });
    // Stopping first gives the later check for the run state its meaning: only the boot can have
    // brought it back.
    ASSERT_EQ(AdsSyncWriteControlReq(&addr_, kAdsStateStop, 0, 0, nullptr), kNoError);
    const int restartsBefore = sim_->Restarts();
    sim_->Restart();
    // The count is needed as well as reachability, because the controller may still be reachable
    // from before the restart.
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Restarts() == restartsBefore + 1 && sim_->Reachable(); }));
    EXPECT_EQ(sim_->AdsState(), kAdsStateRun) << "a controller boots into run";
    EXPECT_EQ(sim_->FirmwareMinor(), 99);
    EXPECT_EQ(sim_->Parameter(0), 1.25) << "its settings are its own, not the factory's";
    // The answer area holds a number-0 read of parameter 10 saying 4.3.
    std::array<std::uint8_t, 32> answer{};
    // The leftover answer claims 4.3 while the firmware is 3.99. Its number 0 is what tells it
    // from an answer to one of the host's own commands in these tests, which start at 1.
    ASSERT_EQ(AdsSyncReadReq(&addr_, 0x4020, 132, 32, answer.data()), kNoError);
    EXPECT_EQ(GetU16(answer.data()), instrument::kReadParameter);
    EXPECT_EQ(GetU32(answer.data() + 6), 0u);
    EXPECT_EQ(GetU16(answer.data() + 10), 10);
    EXPECT_EQ(answer[12], 4);
    EXPECT_EQ(answer[13], 3);
}

TEST_F(ControllerProgram, KeepsTheStatusBlockCurrent)
{
    sim_->SetState(-1);
    sim_->SetStateDetail(7);
    // Only the top byte is set. In little-endian order it is the last of the four, so a 1 in
    // block[7] places the error code at bytes 4 to 7.
    sim_->SetErrorCode(0x01000000);
    sim_->SetFlows(2.0f, 0.5f, 0.5f, 1.0f, 0.8f, 7);
    std::uint8_t block[61];
    // The status block starts at 164, right behind the answer area (132 + 32).
    ASSERT_EQ(AdsSyncReadReq(&addr_, 0x4020, 164, 61, block), kNoError);
    // The state is signed but read as an unsigned word: -1 arrives as 65535 and needs the cast
    // back.
    EXPECT_EQ(static_cast<std::int16_t>(GetU16(block)), -1);
    EXPECT_EQ(GetU16(block + 2), 7);
    EXPECT_EQ(block[7], 1);
    float partFlow;
    std::memcpy(&partFlow, block + 32, 4);
    EXPECT_FLOAT_EQ(partFlow, 0.5f);
    EXPECT_EQ(block[44], 7);
}

// Opens a plain TCP connection past the ADS client, so a test can send bytes the client would
// never produce. The caller owns the descriptor and must close it.
int RawConnect(const sim::SimulatedController& controller)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kAmsTcpPort);
    const auto ip = controller.AddressBytes();
    // The address bytes are already in network order, so they are copied as they are; only the
    // port needs htons.
    std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// True only for an orderly end of stream, where recv returns 0. Received data, an error or two
// seconds of silence all give false.
bool ClosedByPeer(int fd)
{
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::uint8_t b[64];
    return ::recv(fd, b, sizeof b, 0) == 0;
}

TEST(SimulatedController, ClosesAPeerThatSendsGarbageAndServesTheOthers)
{
    auto sim = StartSim();
    AdsPortGuard port;
    const AmsAddr addr = ControllerAddr(*sim);
    std::uint8_t buffer[4];
    // Sets up a well-behaved client before the garbage arrives; the same read at the end shows
    // that it is still served.
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);

    // A frame starts with two zero bytes and a four-byte little-endian length. The second case
    // announces 3 bytes, where the AMS header alone takes 32.
    const std::vector<std::vector<std::uint8_t>> garbage = {
        {0, 0, 0xFF, 0xFF, 0xFF, 0xFF},               // 4 GB announced
        {0, 0, 3, 0, 0, 0, 1, 2, 3},                  // shorter than an AMS header
        std::vector<std::uint8_t>(200, 0xEE),         // noise
    };
    for (const auto& bytes : garbage) {
        const int fd = RawConnect(*sim);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(ClosedByPeer(fd));
        ::close(fd);
    }
    // A frame split byte by byte is still one good request.
    {
        const int fd = RawConnect(*sim);
        const AmsHeader h = RequestHeader({sim->NetId(), 800}, {AmsNetId{{10, 0, 0, 1, 1, 1}}, 33000}, kCmdRead, 9);
        std::vector<std::uint8_t> data;
        AppendU32(data, 0x4020);
        AppendU32(data, 0);
        AppendU32(data, 4);
        std::vector<std::uint8_t> frame;
        AppendFrame(frame, h, data);
        for (std::uint8_t b : frame) {
            ::send(fd, &b, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::uint8_t reply[64];
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The reply is 50 bytes: 6 of TCP header, 32 of AMS header, then result, length and data
        // of 4 each. As 64 are asked for with MSG_WAITALL, the call returns those 50 only when the
        // 2 s timeout ends or the peer closes, which also shows that nothing follows them.
        EXPECT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 38 + 12);
        // The invoke id is the last field of the AMS header, at 6 + 28, and must echo the 9 of the
        // request.
        EXPECT_EQ(GetU32(reply + 34), 9u);
        EXPECT_EQ(GetU16(reply + 24), kFlagsResponse);
        ::close(fd);
    }
    // A peer that resets mid-frame.
    {
        const int fd = RawConnect(*sim);
        // Announces 44 bytes, the size of a read request (32 + 12), but delivers only two of them.
        const std::uint8_t half[] = {0, 0, 44, 0, 0, 0, 1, 2};
        ::send(fd, half, sizeof half, MSG_NOSIGNAL);
        // Lingering for zero seconds makes close send a reset instead of the normal FIN.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);
}

TEST(SimulatedController, DelaysDownloadRepliesButNotAdsReplies)
{
    auto sim = StartSim();
    sim->ChangeFaults([](sim::Faults& f) { f.downloadReplyDelay = std::chrono::milliseconds(150); });
    // The 100 ms timeout is shorter than the 150 ms delay, so the ADS read below would fail if the
    // delay applied to it.
    AdsPortGuard port(100);
    const AmsAddr addr = ControllerAddr(*sim);
    std::uint8_t buffer[4];
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);

    const int fd = RawConnect(*sim);
    const AmsHeader h =
        RequestHeader({sim->NetId(), 800}, {AmsNetId{{10, 0, 0, 1, 1, 1}}, 32779}, sim::kDownloadOpen, 1, 0);
    std::vector<std::uint8_t> frame;
    AppendFrame(frame, h, std::vector<std::uint8_t>{0xCA});
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    std::uint8_t reply[64];
    timeval shortWait{0, 50'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
    // A negative result means the 50 ms ran out with no data; a closed connection would give 0 and
    // fail the check.
    EXPECT_LT(::recv(fd, reply, sizeof reply, 0), 0) << "answered in time";
    timeval longWait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &longWait, sizeof longWait);
    // The same reply then arrives under the longer timeout. Only its 38 header bytes are read,
    // enough to check the command id at offset 22.
    EXPECT_EQ(::recv(fd, reply, 38, MSG_WAITALL), 38);
    EXPECT_EQ(GetU16(reply + 22), sim::kDownloadOpen);
    ::close(fd);
}

// A controller that falls silent once it has taken the stop: nothing is
// answered, a new connect hangs, and both come back after the silence.
TEST(SimulatedController, ASilenceAfterTheStopLeavesConnectsUnansweredForItsLength)
{
    auto sim = StartSim();
    sim->ChangeFaults([](sim::Faults& f) { f.silentAfterStopFor = std::chrono::milliseconds(600); });
    const AmsAddr addr = ControllerAddr(*sim);
    {
        // The inner scope closes this port before connects are probed, and its timeout applies to
        // the stop request alone.
        AdsPortGuard port(300);
        ASSERT_EQ(AdsSyncWriteControlReq(&addr, kAdsStateStop, 0, 0, nullptr), kNoError) << "the stop is answered";
    }
    const auto ip = sim->AddressBytes();
    // This probe gives up after 200 ms, well inside the 600 ms silence; the next one may wait far
    // beyond its end.
    EXPECT_FALSE(test::ConnectsWithin(ip, std::chrono::milliseconds(200))) << "a connect was taken while silent";
    EXPECT_TRUE(test::ConnectsWithin(ip, std::chrono::milliseconds(3000))) << "connects are taken again after the silence";
    AdsPortGuard port(2000);
    std::uint8_t buffer[4];
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);
}

TEST(SimulatedController, AnswersRequestsForAnotherNetIdOrPortWithAmsErrors)
{
    auto sim = StartSim();
    AdsPortGuard port;
    AmsAddr addr = ControllerAddr(*sim);
    addr.netId.b[5] = 2;  // right IP, wrong NetId
    std::uint8_t buffer[4];
    // The controller replies with an AMS error, so the caller learns the reason instead of running
    // into a timeout.
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrTargetMachineNotFound);
}

}  // namespace
