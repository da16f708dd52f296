// What the slow-link tests and benchmarks stand on: the simulated
// controller's program cycle, its loader that takes an image only once the
// download's connection has closed, its serving of any target NetId, and the
// relay that delays every byte, records the frames and holds replies back.

#include "ads/AdsLib.h"
#include "ads/AmsFrame.h"
#include "firmware/FirmwareImage.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/SimHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace solvane;
using namespace solvane::ads;
using namespace std::chrono_literals;
using solvane::test::AdsPortGuard;
using solvane::test::ControllerAddr;
using solvane::test::DelayRelay;
using solvane::test::StartSim;
using solvane::test::WaitUntil;
using Clock = std::chrono::steady_clock;

namespace {

const AmsAddr kHost{AmsNetId{{10, 0, 0, 1, 1, 1}}, 33000};

int Connect(const std::array<std::uint8_t, 4>& ip)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kAmsTcpPort);
    std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

std::vector<std::uint8_t> RangeRequest(const AmsNetId& target, std::uint16_t command, std::uint32_t invokeId,
                                       std::uint32_t offset, std::uint32_t length)
{
    std::vector<std::uint8_t> data;
    AppendU32(data, 0x4020);
    AppendU32(data, offset);
    AppendU32(data, length);
    if (command == kCmdWrite)
        data.resize(data.size() + length, 0);
    std::vector<std::uint8_t> frame;
    AppendFrame(frame, RequestHeader({target, 800}, kHost, command, invokeId), data);
    return frame;
}

// Reads one whole frame; its invoke id, or nullopt when the stream ended.
std::optional<std::uint32_t> ReadReply(int fd)
{
    std::uint8_t head[38];
    if (::recv(fd, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head))
        return std::nullopt;
    std::vector<std::uint8_t> rest(GetU32(head + 2) - 32);
    if (!rest.empty() && ::recv(fd, rest.data(), rest.size(), MSG_WAITALL) != static_cast<ssize_t>(rest.size()))
        return std::nullopt;
    return GetU32(head + 34);
}

std::array<std::uint8_t, 32> ReadParameterCommand(std::uint32_t sequence)
{
    std::array<std::uint8_t, 32> c{};
    PutU16(c.data(), instrument::kReadParameter);
    PutU32(c.data() + 6, sequence);
    PutU16(c.data() + 10, 10);
    return c;
}

// How long the answer to one command takes to show in the answer area.
Clock::duration TimeToAnswer(sim::SimulatedController& sim, std::uint32_t sequence, bool* firstReadHadIt)
{
    const AmsAddr addr = ControllerAddr(sim);
    const auto command = ReadParameterCommand(sequence);
    const auto t0 = Clock::now();
    EXPECT_EQ(AdsSyncWriteReq(&addr, 0x4020, 100, 32, command.data()), kNoError);
    std::array<std::uint8_t, 32> answer{};
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 132, 32, answer.data()), kNoError);
        const bool there = GetU32(answer.data() + 6) == sequence;
        if (i == 0)
            *firstReadHadIt = there;
        if (there)
            return Clock::now() - t0;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no answer";
    return Clock::duration::max();
}

TEST(ProgramCycle, CarriesOutAWrittenCommandOneCycleLater)
{
    AdsPortGuard port;
    bool firstRead = false;
    {
        auto sim = StartSim();  // no cycle: the answer is there for the first read
        TimeToAnswer(*sim, 1, &firstRead);
        EXPECT_TRUE(firstRead);
    }
    sim::ControllerOptions options;
    options.cyclePeriod = 120ms;
    auto sim = StartSim(options);
    EXPECT_GE(TimeToAnswer(*sim, 1, &firstRead), 120ms);
    EXPECT_FALSE(firstRead);
    // Switched at run time, too.
    sim->SetCyclePeriod(0ms);
    TimeToAnswer(*sim, 2, &firstRead);
    EXPECT_TRUE(firstRead);
    EXPECT_EQ(test::CommandsOf(*sim, instrument::kReadParameter), 2);
}

// Stops the controller, sends the whole embedded image on a connection of
// its own, and tells the controller to run, with that connection still open
// or closed before.
void Download(sim::SimulatedController& sim, bool closeFirst)
{
    const AmsAddr addr = ControllerAddr(sim);
    ASSERT_EQ(AdsSyncWriteControlReq(&addr, kAdsStateStop, 0, 0, nullptr), kNoError);
    const int fd = Connect(sim.AddressBytes());
    const firmware::FirmwareImage image = firmware::FirmwareImage::Embedded();
    for (std::size_t k = 0; k < image.RecordCount(); ++k) {
        std::vector<std::uint8_t> frame;
        AppendFrame(frame, RequestHeader(addr, kHost, sim::kDownloadRecord, 0, 0), image.Record(k));
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        ASSERT_TRUE(ReadReply(fd).has_value());
    }
    if (closeFirst)
        ::close(fd);  // the run request follows at once, on the ADS connection
    ASSERT_EQ(AdsSyncWriteControlReq(&addr, kAdsStateRun, 0, 0, nullptr), kNoError);
    if (!closeFirst)
        ::close(fd);
}

TEST(ImageAfterDownloadClosed, TakesTheImageOnlyOnceTheDownloadConnectionIsClosed)
{
    struct Case {
        bool switchOn, closeFirst, taken;
    };
    for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "switch " << c.switchOn << ", closed first " << c.closeFirst);
        AdsPortGuard port;
        sim::ControllerOptions options;
        options.bootDelay = 20ms;
        options.imageAfterDownloadClosed = c.switchOn;
        auto sim = StartSim(options);
        const auto before = std::make_pair(sim->FirmwareMajor(), sim->FirmwareMinor());
        Download(*sim, c.closeFirst);
        const auto downloads = sim->Downloads();
        ASSERT_EQ(downloads.size(), 1u);  // the run request came, and was judged
        EXPECT_EQ(downloads[0].accepted, c.taken) << downloads[0].reason;
        EXPECT_EQ(downloads[0].connectionOpen, !c.taken);
        if (c.taken) {
            ASSERT_TRUE(WaitUntil([&] { return sim->Restarts() == 1; }));
            EXPECT_NE(std::make_pair(sim->FirmwareMajor(), sim->FirmwareMinor()), before);
        } else {
            EXPECT_EQ(sim->Restarts(), 0);
            EXPECT_EQ(sim->AdsState(), kAdsStateRun);  // runs on, with the old firmware
            EXPECT_EQ(std::make_pair(sim->FirmwareMajor(), sim->FirmwareMinor()), before);
        }
    }
}

TEST(AnyTargetNetId, ServesAForeignNetIdOnlyWhenSwitchedOn)
{
    for (const bool on : {false, true}) {
        sim::ControllerOptions options;
        options.anyTargetNetId = on;
        auto sim = StartSim(options);
        const int fd = Connect(sim->AddressBytes());
        const auto frame = RangeRequest(AmsNetId{{192, 168, 7, 9, 1, 1}}, kCmdRead, 7, 164, 4);
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        std::uint8_t reply[38 + 12];
        ASSERT_EQ(::recv(fd, reply, 38, MSG_WAITALL), 38);
        EXPECT_EQ(GetU32(reply + 30), on ? kNoError : kErrTargetMachineNotFound) << "switch " << on;
        EXPECT_EQ(reply[14 + 3], 9) << "the reply comes from the NetId asked for";
        ASSERT_EQ(GetU32(reply + 26), on ? 12u : 0u);
        if (on) {
            ASSERT_EQ(::recv(fd, reply + 38, 12, MSG_WAITALL), 12);
            EXPECT_EQ(GetU32(reply + 38), kNoError);
        }
        ::close(fd);
    }
}

class Relay : public ::testing::Test {
protected:
    void Start(std::chrono::milliseconds oneWay)
    {
        sim::ControllerOptions options;
        options.anyTargetNetId = true;
        sim_ = StartSim(options);
        relay_ = std::make_unique<DelayRelay>(sim_->Address(), kAmsTcpPort, oneWay);
        std::string error;
        ASSERT_TRUE(relay_->Start(&error)) << error;
        const auto ip = relay_->AddressBytes();
        target_ = AmsNetId{{ip[0], ip[1], ip[2], ip[3], 1, 1}};
    }

    std::unique_ptr<sim::SimulatedController> sim_;
    std::unique_ptr<DelayRelay> relay_;
    AmsNetId target_{};
};

TEST_F(Relay, DelaysEveryRequestAndReplyAndRecordsThem)
{
    Start(25ms);
    AdsPortGuard port;
    const AmsAddr addr{target_, 800};
    std::uint8_t block[4];
    const auto t0 = Clock::now();
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError);
    EXPECT_GE(Clock::now() - t0, 50ms);
    const auto requests = relay_->Requests();
    const auto replies = relay_->Replies();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(requests[0].command, kCmdRead);
    EXPECT_EQ(requests[0].indexGroup, 0x4020u);
    EXPECT_EQ(requests[0].indexOffset, 164u);
    EXPECT_EQ(replies[0].invokeId, requests[0].invokeId);
    EXPECT_GE(requests[0].at - t0, 25ms);
    EXPECT_GE(replies[0].at - requests[0].at, 25ms);
    EXPECT_EQ(relay_->MaxInFlight(), 1);
    EXPECT_EQ(relay_->InFlight(), 0);
    ASSERT_EQ(sim_->Requests().size(), 1u);
}

TEST_F(Relay, HeldRepliesLetTheRequestsBehindThemThroughAndNothingOvertakesThem)
{
    Start(5ms);
    relay_->HoldReplies(kCmdWrite);
    const int fd = Connect(relay_->AddressBytes());
    std::vector<std::uint8_t> both = RangeRequest(target_, kCmdWrite, 1, 0, 4);
    const auto read = RangeRequest(target_, kCmdRead, 2, 0, 4);
    both.insert(both.end(), read.begin(), read.end());
    ASSERT_EQ(::send(fd, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));

    // The read reaches the controller while the write's reply is held.
    ASSERT_TRUE(WaitUntil([&] { return relay_->UndeliveredReplies() == 2; }));
    ASSERT_EQ(relay_->Requests().size(), 2u);
    EXPECT_EQ(relay_->Requests()[1].command, kCmdRead);
    EXPECT_EQ(sim_->Requests().size(), 2u);
    EXPECT_EQ(relay_->MaxInFlight(), 2);
    std::this_thread::sleep_for(30ms);  // well past the read reply's delay
    std::uint8_t byte;
    EXPECT_LT(::recv(fd, &byte, 1, MSG_DONTWAIT), 0) << "a reply overtook the held one";
    EXPECT_TRUE(relay_->Replies().empty());

    relay_->Release();
    EXPECT_EQ(ReadReply(fd), std::optional<std::uint32_t>(1));
    EXPECT_EQ(ReadReply(fd), std::optional<std::uint32_t>(2));
    EXPECT_EQ(relay_->InFlight(), 0);
    ::close(fd);
}

TEST_F(Relay, ForwardsAHalfCloseAfterTheDelayAndClosesOnceBothSidesAreShut)
{
    Start(30ms);
    for (const auto extra : {0ms, 40ms}) {
        SCOPED_TRACE(testing::Message() << "extra close delay " << extra.count() << " ms");
        relay_->SetExtraCloseDelay(extra);
        const int fd = Connect(relay_->AddressBytes());
        const auto read = RangeRequest(target_, kCmdRead, 5, 0, 4);
        ASSERT_EQ(::send(fd, read.data(), read.size(), MSG_NOSIGNAL), static_cast<ssize_t>(read.size()));
        const auto t0 = Clock::now();
        ::shutdown(fd, SHUT_WR);
        // The request goes ahead of the FIN, and its reply still comes back.
        EXPECT_EQ(ReadReply(fd), std::optional<std::uint32_t>(5));
        std::uint8_t byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the controller's close did not arrive";
        EXPECT_GE(Clock::now() - t0, 2 * (30ms + extra));
        EXPECT_TRUE(WaitUntil([&] { return relay_->OpenConnections() == 0; }));
        ::close(fd);
    }
    EXPECT_EQ(sim_->Requests().size(), 2u);
}

TEST_F(Relay, ATargetThatRefusesResetsTheClientAfterARoundTrip)
{
    Start(20ms);
    sim_->Stop();
    const int fd = Connect(relay_->AddressBytes());
    const auto t0 = Clock::now();
    std::uint8_t byte;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    EXPECT_GE(Clock::now() - t0, 39ms);  // the connect's way there and the refusal's way back
    EXPECT_EQ(relay_->ConnectionsAccepted(), 1);
    ::close(fd);
}

}  // namespace

namespace {

// The network's faults the chaos campaign plays: each one, and that the
// link works again once it ends.
TEST_F(Relay, FailsAsANetworkDoesAndHealsAgain)
{
    Start(2ms);
    AdsPortGuard port(300);
    const AmsAddr addr{target_, 800};
    std::uint8_t block[4];
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError);

    // Reset: the connection goes, and new ones are refused for a while.
    relay_->ResetAll(10s);
    EXPECT_NE(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError);
    EXPECT_NE(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError) << "a new connect was taken";
    relay_->Heal();
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError);

    // Partition: the request waits, then its reply comes.
    relay_->Hold(DelayRelay::Way::Both, 150ms);
    const auto t0 = Clock::now();
    {
        AdsPortGuard patient(2000);
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError);
    }
    EXPECT_GE(Clock::now() - t0, 150ms);
    // One way stalled: the reply is late, as long as the stall.
    relay_->Hold(DelayRelay::Way::ToClient, 150ms);
    const auto t1 = Clock::now();
    {
        AdsPortGuard patient(2000);
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 164, 4, block), kNoError);
    }
    EXPECT_GE(Clock::now() - t1, 150ms);
    EXPECT_EQ(sim_->Requests().size(), 4u) << "the reset or the partition lost a request";

    // Connects unanswered: a new one hangs, and is taken once they are again.
    relay_->DropConnects(10s);
    EXPECT_FALSE(test::ConnectsWithin(relay_->AddressBytes(), 300ms));
    relay_->Heal();
    EXPECT_TRUE(test::ConnectsWithin(relay_->AddressBytes(), 2000ms));
}

}  // namespace
