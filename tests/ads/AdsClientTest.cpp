// Our ADS client against the simulated controller and against a hand-made
// peer that answers with broken replies.

#include "ads/AdsLib.h"
#include "ads/AmsFrame.h"
#include "tests/support/SimHelpers.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace solvane;
using namespace solvane::ads;
using solvane::test::AdsPortGuard;
using solvane::test::ControllerAddr;
using solvane::test::StartSim;

namespace {

// The client calls are tried with no port open, then with one open, then after it is closed. It
// depends on the process having no open port when it starts, as the first close must already fail.
TEST(AdsPort, LifecycleAndClientCodes)
{
    EXPECT_EQ(AdsPortClose(), kErrClientPortNotOpen);
    AmsAddr addr{};
    std::uint8_t buffer[4];
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrClientPortNotOpen);
    EXPECT_EQ(AdsGetLocalAddress(&addr), kErrClientPortNotOpen);

    const long port = AdsPortOpen();
    // Local ports start at 32768, the upper half of the 16-bit range, well clear of the
    // controller's 800.
    EXPECT_GE(port, 32768);
    EXPECT_EQ(AdsPortOpen(), port) << "the process has one port";
    // The port is the right one here, so the zero time-out is the single thing left to refuse. The
    // next call turns this round, with a valid time-out and a port number that was not handed out.
    EXPECT_EQ(AdsSyncSetTimeoutEx(port, 0), kErrClientTimeoutInvalid);
    EXPECT_EQ(AdsSyncSetTimeoutEx(port + 1, 100), kErrClientPortNotOpen);
    EXPECT_EQ(AdsSyncSetTimeoutEx(port, 100), kNoError);
    // The port is open now, so the null pointer gets its own code instead of the port-not-open
    // code seen above.
    EXPECT_EQ(AdsGetLocalAddress(nullptr), kErrClientNoAmsAddr);
    ASSERT_EQ(AdsGetLocalAddress(&addr), kNoError);
    EXPECT_EQ(addr.port, port);
    EXPECT_EQ(addr.netId.b[4], 1);
    EXPECT_EQ(addr.netId.b[5], 1);
    EXPECT_EQ(AdsSyncReadReq(nullptr, 0x4020, 0, 4, buffer), kErrClientNoAmsAddr);
    EXPECT_EQ(AdsPortClose(), kNoError);
    EXPECT_EQ(AdsPortClose(), kErrClientPortNotOpen);
}

TEST(AdsVersion, LayoutAndMinimum)
{
    const long v = AdsGetDllVersion();
    // version | revision << 8 | build << 16, as the TwinCAT library numbers
    // itself: the build carries the weight of the link's minimum (build 30).
    EXPECT_EQ(v & 0xFF, 1) << "version";
    EXPECT_EQ((v >> 8) & 0xFF, 2) << "revision";
    EXPECT_GE(v >> 16, 30) << "build";
    EXPECT_EQ(v >> 32, 0) << "one 32-bit value";
    // The check is on the whole number, so the build decides. Build 30 with revision 2 and version
    // 1 is 0x001E0201, far above 0x0007001E, while build 6 would give 0x00060201 and fall below
    // it.
    EXPECT_GE(v, 0x0007001E);
    // The hook replaces what AdsGetDllVersion returns, here with a value one below the minimum.
    // Zero takes the replacement away again; without that step every later caller in this process
    // would still get the low version.
    test_hooks::SetDllVersion(0x0007001D);
    EXPECT_EQ(AdsGetDllVersion(), 0x0007001D);
    test_hooks::SetDllVersion(0);
    EXPECT_EQ(AdsGetDllVersion(), v);
}

TEST(AdsClient, ReadsAndWritesTheFlagMemory)
{
    auto sim = StartSim();
    AdsPortGuard port;
    const AmsAddr addr = ControllerAddr(*sim);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(AdsSyncWriteReq(&addr, 0x4020, 10, 4, data), kNoError);
    std::uint8_t back[4] = {};
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 10, 4, back), kNoError);
    EXPECT_EQ(0, std::memcmp(data, back, 4));
    // Looks into the simulator's memory directly. A write and a read that both used the same wrong
    // offset would agree with each other, but not with this.
    EXPECT_EQ(sim->Memory(10, 4), std::vector<std::uint8_t>(data, data + 4));

    // The request carried our port and NetId and was addressed to port 800.
    const auto requests = sim->Requests();
    // Has to stop the test, because back() on an empty vector is undefined.
    ASSERT_FALSE(requests.empty());
    AmsAddr local{};
    ASSERT_EQ(AdsGetLocalAddress(&local), kNoError);
    EXPECT_EQ(requests.back().source.port, local.port);
    EXPECT_TRUE(requests.back().source.netId == local.netId);
    EXPECT_EQ(requests.back().target.port, 800);
}

TEST(AdsClient, PassesErrorCodesThrough)
{
    auto sim = StartSim();
    AdsPortGuard port;
    AmsAddr addr = ControllerAddr(*sim);
    std::uint8_t buffer[8] = {};
    struct Case {
        const char* what;
        std::uint32_t group, offset, length;
        long expected;
    };
    // The flag memory ends at 4096. Offset 4096 is already outside, so the offset is at fault;
    // 4094 is inside, but 4094 + 4 = 4098 runs over the end, so the length is at fault. Each case
    // runs as a read and as a write and must give the same code for both.
    const Case cases[] = {
        {"unknown group", 0x4021, 0, 4, kErrInvalidGroup},
        {"offset past the memory", 0x4020, 4096, 4, kErrInvalidOffset},
        {"length past the memory", 0x4020, 4094, 4, kErrInvalidSize},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdsSyncReadReq(&addr, c.group, c.offset, c.length, buffer), c.expected) << c.what;
        EXPECT_EQ(AdsSyncWriteReq(&addr, c.group, c.offset, c.length, buffer), c.expected) << c.what;
    }
    // The fault is a count of reads to fail, not a switch: the first read uses it up and the
    // second one succeeds.
    sim->ChangeFaults([](sim::Faults& f) { f.failReads = 1; });
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrNotReady);
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);

    AmsAddr wrongPort = addr;
    wrongPort.port = 801;
    EXPECT_EQ(AdsSyncReadReq(&wrongPort, 0x4020, 0, 4, buffer), kErrTargetPortNotFound);
    // State 7 is refused by the controller, in contrast to the run and stop states, and the client
    // hands that code back like those of the reads.
    EXPECT_EQ(AdsSyncWriteControlReq(&addr, 7, 0, 0, nullptr), kErrInvalidData);
}

TEST(AdsClient, WriteControlChangesTheRunState)
{
    auto sim = StartSim();
    AdsPortGuard port;
    const AmsAddr addr = ControllerAddr(*sim);
    ASSERT_EQ(AdsSyncWriteControlReq(&addr, kAdsStateStop, 0, 0, nullptr), kNoError);
    EXPECT_EQ(sim->AdsState(), kAdsStateStop);
    ASSERT_EQ(AdsSyncWriteControlReq(&addr, kAdsStateRun, 0, 0, nullptr), kNoError);
    EXPECT_EQ(sim->AdsState(), kAdsStateRun);
    // The plain numbers tie the constants to their values on the wire, 6 for stop and 5 for run,
    // and show that each call sent one command, in order.
    EXPECT_EQ(sim->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
}

TEST(AdsClient, ReadStateAndDeviceInfoTellWithoutChangingAnything)
{
    auto sim = StartSim();
    AdsPortGuard port;
    const AmsAddr addr = ControllerAddr(*sim);
    // The device state starts at 99 so that the 0 expected below can only come from the reply.
    unsigned short adsState = 0, deviceState = 99;
    ASSERT_EQ(AdsSyncReadStateReq(&addr, &adsState, &deviceState), kNoError);
    EXPECT_EQ(adsState, kAdsStateRun);
    EXPECT_EQ(deviceState, 0);
    ASSERT_EQ(AdsSyncWriteControlReq(&addr, kAdsStateStop, 0, 0, nullptr), kNoError);
    ASSERT_EQ(AdsSyncReadStateReq(&addr, &adsState, &deviceState), kNoError);
    EXPECT_EQ(adsState, kAdsStateStop);

    char name[kDeviceNameSize + 1];
    // With the buffer full of 'x', the string comparison holds only if the client writes the
    // terminating NUL itself. The extra byte in the array leaves room for it behind a name that
    // fills the field.
    std::memset(name, 'x', sizeof name);
    AdsVersion version;
    ASSERT_EQ(AdsSyncReadDeviceInfoReq(&addr, name, &version), kNoError);
    EXPECT_STREQ(name, "Solvane BC");
    EXPECT_EQ(version.version, 2);
    EXPECT_EQ(version.revision, 11);
    EXPECT_EQ(version.build, 1340);

    // A null result pointer is refused on the client's side, before anything is sent. The command
    // list at the end proves it, since it has no entry for these two calls.
    EXPECT_EQ(AdsSyncReadStateReq(&addr, nullptr, &deviceState), kErrClientInvalidParam);
    EXPECT_EQ(AdsSyncReadDeviceInfoReq(&addr, nullptr, &version), kErrClientInvalidParam);
    // What reached the controller: the two reads and the one stop of the test.
    std::vector<std::uint16_t> commands;
    for (const auto& r : sim->Requests())
        commands.push_back(r.command);
    EXPECT_EQ(commands, (std::vector<std::uint16_t>{kCmdReadState, kCmdWriteControl, kCmdReadState,
                                                    kCmdReadDeviceInfo}));
}

TEST(AdsClient, SilentControllerTimesOut)
{
    auto sim = StartSim();
    AdsPortGuard port(150);
    const AmsAddr addr = ControllerAddr(*sim);
    sim->ChangeFaults([](sim::Faults& f) { f.silent = true; });
    std::uint8_t buffer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrClientSyncTimeout);
    // The lower bound shows that the client really waited and did not fail at once. It is 10 ms
    // under the time-out of 150 to leave room for rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
}

// Tests divide the client's time-outs to run a silent controller's paths
// fast; a reply that comes still has half a second of real time.
TEST(AdsClient, ADividedTimeOutStillWaitsForAReplyThatComes)
{
    auto sim = StartSim();
    AdsPortGuard port(2000);
    const AmsAddr addr = ControllerAddr(*sim);
    test_hooks::SetTimeoutDivisor(50);  // 40 ms
    struct Case {
        std::chrono::milliseconds replyDelay;
        bool silent;
        long result;
    };
    // The reply after 200 ms comes later than the divided time-out of 40 ms but within the half
    // second, so it must be taken. The silent case shows that the request still ends when nothing
    // comes.
    for (const Case& c : {Case{std::chrono::milliseconds(200), false, kNoError},
                          Case{{}, true, kErrClientSyncTimeout}}) {
        sim->ChangeFaults([&](sim::Faults& f) { f.replyDelay = c.replyDelay; f.silent = c.silent; });
        std::uint8_t buffer[4];
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), c.result) << c.replyDelay.count() << " ms";
    }
    sim->ChangeFaults([](sim::Faults& f) { f.silent = false; f.replyDelay = {}; });
    // The divisor holds for the whole process, so it goes back to 1 here; otherwise the tests that
    // follow would run on shortened time-outs.
    test_hooks::SetTimeoutDivisor(1);
}

// A request made on a window's thread waits in slices of its time-out with
// the window served between them, and its waits are counted in the
// time-out's own time, however the tests divide it.
TEST(AdsClient, AServingWaitServesBetweenSlicesOfTheTimeOut)
{
    auto sim = StartSim();
    AdsPortGuard port(2000);
    const AmsAddr addr = ControllerAddr(*sim);
    std::uint8_t buffer[4];
    // Connects before the observer is set, so the waits counted below are waits for a reply and
    // not for the connection.
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);  // connected
    sim->ChangeFaults([](sim::Faults& f) { f.silent = true; });
    // 2000 / 4 is 500 ms. 2000 / 50 would be 40 ms, which the half second kept for replies raises
    // to 500 as well, so both divisors must give the same counts.
    for (const long divisor : {4L, 50L}) {  // 500 ms of real time either way
        test_hooks::SetTimeoutDivisor(divisor);
        std::vector<std::chrono::milliseconds> waits;
        test_hooks::SetWaitObserver([&](std::chrono::milliseconds waited) { waits.push_back(waited); });
        int served = 0;
        {
            // Serving is in force while this object lives, and the inner block ends it right after
            // the request. A slice of 250 ms is 62.5 ms of real time here; rounded up to 63 ms it
            // counts as 252.
            ServingWait serving(std::chrono::milliseconds(250), [&served] { ++served; });
            EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrClientSyncTimeout) << divisor;
        }
        // The observer holds a reference to waits, which ends with this pass of the loop, so it
        // must be removed before then.
        test_hooks::SetWaitObserver({});
        std::chrono::milliseconds total{0};
        for (const auto w : waits) {
            // A slice is whole real milliseconds: up to one more, here 4 ms.
            EXPECT_LE(w, std::chrono::milliseconds(254)) << divisor;
            total += w;
        }
        // Most of the 2 s: what runs between the waits is not waiting.
        EXPECT_GE(total, std::chrono::milliseconds(1500)) << divisor;
        // 2000 / 250 makes 8 slices; 7 allows for the time spent between the waits.
        EXPECT_GE(served, 7) << divisor;  // 2 s in slices of a quarter second
        EXPECT_EQ(served, static_cast<int>(waits.size())) << "served after every slice that ran out";
    }
    // Without one, one wait and nobody served.
    test_hooks::SetTimeoutDivisor(50);
    int served = 0;
    std::vector<std::chrono::milliseconds> waits;
    test_hooks::SetWaitObserver([&](std::chrono::milliseconds waited) { waits.push_back(waited); });
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrClientSyncTimeout);
    test_hooks::SetWaitObserver({});
    test_hooks::SetTimeoutDivisor(1);
    ASSERT_EQ(waits.size(), 1u);
    // The single wait is reported in the time-out's own scale as well: about half a second really
    // passes, yet it counts as nearly the whole 2 s.
    EXPECT_GE(waits[0], std::chrono::milliseconds(1500));
    EXPECT_EQ(served, 0);
    sim->ChangeFaults([](sim::Faults& f) { f.silent = false; });
}

// Time-outs past what poll takes in an int, up to the largest a caller can
// give, still wait for the reply, neither giving up at once nor forever.
TEST(AdsClient, TimeoutsBeyondThePollRangeStillWaitForTheReply)
{
    auto sim = StartSim();
    const AmsAddr addr = ControllerAddr(*sim);
    // The delay makes sure the reply is not there yet when the client starts to wait, so a wait
    // that ends at once would show.
    sim->ChangeFaults([](sim::Faults& f) { f.replyDelay = std::chrono::milliseconds(20); });
    // The largest int, one more than that, and the largest long. Cut down to an int, the second
    // would turn negative, which poll takes as no limit; the third cannot be turned into
    // nanoseconds in 64 bits without overflowing.
    for (const long timeoutMs : {2147483647L, 2147483648L, 9223372036854775807L}) {
        AdsPortGuard port(timeoutMs);
        std::uint8_t buffer[4];
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError) << timeoutMs;
    }
}

TEST(AdsClient, NobodyListeningFailsQuickly)
{
    AdsPortGuard port(2000);
    // 127.0.0.0/8 address on which nothing listens: refused at once, and
    // told apart from a device that refuses the NetId (an AMS error).
    const AmsAddr addr{{{127, 251, 250, 249, 1, 1}}, 800};
    std::uint8_t buffer[4];
    // Had the client waited out its 2 s instead, the code would be the time-out's, so the code
    // itself tells the two apart without a clock.
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrConnectionRefused);
}

TEST(AdsClient, LateReplyIsDroppedNotTakenForTheNextOne)
{
    auto sim = StartSim();
    AdsPortGuard port(100);
    const AmsAddr addr = ControllerAddr(*sim);
    const std::uint8_t first[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(AdsSyncWriteReq(&addr, 0x4020, 0, 4, first), kNoError);
    sim->ChangeFaults([](sim::Faults& f) { f.replyDelay = std::chrono::milliseconds(250); });
    std::uint8_t buffer[4];
    // Gives up after 100 ms while the reply, due at 250 ms, is still on its way with the old bytes
    // 0xAA in it. The pause below ends at about 400 ms, by which time that reply has arrived.
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrClientSyncTimeout);
    sim->ChangeFaults([](sim::Faults& f) { f.replyDelay = std::chrono::milliseconds(0); });
    const std::uint8_t second[4] = {0x55, 0x55, 0x55, 0x55};
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the late reply arrives
    ASSERT_EQ(AdsSyncWriteReq(&addr, 0x4020, 0, 4, second), kNoError);
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);
    // Had the late reply been taken for this read's, the buffer would hold 0xAA and not 0x55.
    EXPECT_EQ(0, std::memcmp(buffer, second, 4));
}

TEST(AdsClient, ReconnectsQuietlyAfterTheControllerDroppedTheConnection)
{
    auto sim = StartSim();
    AdsPortGuard port;
    const AmsAddr addr = ControllerAddr(*sim);
    std::uint8_t buffer[4];
    ASSERT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);
    // The counter runs on for the whole process, so the checks compare with its value here and not
    // with a fixed number.
    const long opened = test_hooks::ConnectionsOpened();
    sim->DropConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);
    // Exactly one more connection: the client noticed the loss, connected again once and hid it
    // from the caller.
    EXPECT_EQ(test_hooks::ConnectionsOpened(), opened + 1);

    // Idle connections are closed by the controller as well.
    sim->SetIdleClose(std::chrono::milliseconds(30));
    // 120 ms is well past the idle limit of 30 ms, so the controller has closed the connection by
    // the time of the next read.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kNoError);
    EXPECT_EQ(test_hooks::ConnectionsOpened(), opened + 2);
}

TEST(AdsClient, TwoThreadsAtOnce)
{
    auto sim = StartSim();
    AdsPortGuard port;
    const AmsAddr addr = ControllerAddr(*sim);
    std::atomic<int> failures{0};
    // Each worker keeps to its own eight bytes, so what it reads back must be what it just wrote.
    // The pattern moves with every round, from 1..8 to 2..9 for seed 1, so a reply left from the
    // round before or meant for the other thread does not match.
    auto worker = [&](std::uint32_t offset, std::uint8_t seed) {
        for (int i = 0; i < 300; ++i) {
            std::uint8_t out[8], in[8] = {};
            for (int k = 0; k < 8; ++k)
                out[k] = static_cast<std::uint8_t>(seed + i + k);
            if (AdsSyncWriteReq(&addr, 0x4020, offset, 8, out) != kNoError ||
                AdsSyncReadReq(&addr, 0x4020, offset, 8, in) != kNoError || std::memcmp(in, out, 8) != 0)
                ++failures;
        }
    };
    std::thread a(worker, 1000, 1), b(worker, 2000, 100);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// A listener on ADS's port at a 127.x.y.z of its own: the second octet from
// base up, by process.
int ListenOnOwnLoopback(int base, std::array<std::uint8_t, 4>& ip)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port is fixed, so a clash is avoided by moving to another address: the attempt number
    // becomes the third octet, and the same socket is bound again until one is free. The
    // descriptor belongs to the caller.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // With base 220 and process 12345, the second octet is 220 + 15 = 235 and the last 1 + 95
        // = 96. The last stays within 1 to 250. Bases 190 and 220 give 190 to 219 and 220 to 249,
        // which do not overlap.
        ip = {127, static_cast<std::uint8_t>(base + getpid() % 30), static_cast<std::uint8_t>(attempt),
              static_cast<std::uint8_t>(1 + getpid() % 250)};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kAmsTcpPort);
        // The octets already stand in network order, so they are copied as they are; swapping them
        // as the port is swapped would reverse the address.
        std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            break;
    }
    ::listen(fd, 4);
    return fd;
}

// A peer that answers every request with what the test makes of it.
class FakePeer {
public:
    using Answer = std::function<std::vector<std::uint8_t>(const AmsHeader& request)>;
    // How the answers of the first connection go out; later connections get
    // theirs whole.
    enum class Delivery { Whole, ByteByByte, ResetMidFrame };

    // The socket listens before the thread starts and before the constructor returns, so a client
    // can connect at once, even if Serve has not reached accept yet.
    explicit FakePeer(Answer answer, Delivery first = Delivery::Whole) : answer_(std::move(answer)), first_(first)
    {
        listen_ = ListenOnOwnLoopback(220, ip_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakePeer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        // Serve leaves when accept fails, and it gets back to accept only after its current
        // connection has ended. The join therefore waits until the client has closed its side; a
        // port guard declared after the peer is destroyed before it.
        thread_.join();
    }
    // The client takes the IP address to connect to from the first four bytes of the NetId, so the
    // listener's address followed by 1.1 leads it here.
    AmsAddr addr() const { return AmsAddr{{{ip_[0], ip_[1], ip_[2], ip_[3], 1, 1}}, 800}; }

private:
    void Serve()
    {
        // Connections are served one after the other. The end of one, by either side, leads back
        // to accept, which is how a client that reconnects gets its next answer.
        for (int connection = 1;; ++connection) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                return;
            const Delivery how = connection == 1 ? first_ : Delivery::Whole;
            // Without this the kernel could gather the single bytes of ByteByByte into larger
            // segments.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::vector<std::uint8_t> in;
            std::uint8_t buf[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.insert(in.end(), buf, buf + n);
                AmsFrameView f;
                std::size_t size = 0;
                // TCP keeps no frame borders, so a request may come in pieces. They gather in the
                // buffer until a whole frame is there.
                if (ParseFrame(in, 65536, &f, &size) != FrameStatus::Complete)
                    continue;
                const auto reply = answer_(f.header);
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size));
                if (how == Delivery::Whole) {
                    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                } else if (how == Delivery::ByteByByte) {
                    // A good read reply is 6 + 32 + 12 = 50 bytes, so it takes at least 10 ms to
                    // go out, and the client has to put it together from many reads.
                    for (std::uint8_t b : reply) {
                        ::send(fd, &b, 1, MSG_NOSIGNAL);
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                } else {
                    ::send(fd, reply.data(), reply.size() / 2, MSG_NOSIGNAL);
                    // Lingering for zero seconds makes close send a reset instead of an orderly
                    // end. With 25 of 50 bytes sent, the client is cut off inside the AMS header.
                    const linger l{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    break;
                }
            }
            ::close(fd);
        }
    }
    // Runs on the peer's thread, so whatever it captures by reference must be declared before the
    // peer and outlive it.
    Answer answer_;
    Delivery first_;
    int listen_ = -1;
    std::array<std::uint8_t, 4> ip_{};
    std::thread thread_;
};

// Builds a well-formed frame around any data, so a test can break the data alone. The AMS error
// goes into the header and is separate from the result code in the first four bytes of the data.
std::vector<std::uint8_t> ReplyTo(const AmsHeader& request, std::vector<std::uint8_t> data,
                                  std::uint32_t amsError = 0)
{
    std::vector<std::uint8_t> out;
    AppendFrame(out, ReplyHeaderFor(request, kFlagsResponse, amsError), data);
    return out;
}

TEST(AdsClient, MalformedRepliesGiveErrorsNotCrashes)
{
    struct Case {
        const char* what;
        FakePeer::Answer answer;
        long expected;
    };
    // Read data is a result, a length and the bytes, with the numbers little-endian. {0, 0, 0, 0,
    // 8, 0, 0, 0, 1, 2} thus claims 8 bytes and brings 2, and {0x05, 0x07, 0, 0} is the error
    // 0x705, passed on although no length follows. The two cases that build raw bytes break the
    // AMS/TCP length itself, with 0xFFFFFFFF and with 4, less than the 32 bytes of an AMS header.
    const Case cases[] = {
        {"read reply shorter than its length field",
         [](const AmsHeader& r) { return ReplyTo(r, {0, 0, 0, 0, 8, 0, 0, 0, 1, 2}); },
         kErrClientSyncResInvalid},
        {"read reply of another length than asked",
         [](const AmsHeader& r) { return ReplyTo(r, {0, 0, 0, 0, 2, 0, 0, 0, 1, 2}); }, kErrInvalidSize},
        {"result only, an error", [](const AmsHeader& r) { return ReplyTo(r, {0x05, 0x07, 0, 0}); },
         kErrInvalidSize},
        {"three bytes of data", [](const AmsHeader& r) { return ReplyTo(r, {0, 0, 0}); },
         kErrClientSyncResInvalid},
        {"AMS header error", [](const AmsHeader& r) { return ReplyTo(r, {}, kErrTargetPortNotFound); },
         kErrTargetPortNotFound},
        {"length field of 4 GB",
         [](const AmsHeader&) { return std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}; },
         kErrClientSyncResInvalid},
        {"AMS/TCP length below the AMS header",
         [](const AmsHeader&) { return std::vector<std::uint8_t>{0, 0, 4, 0, 0, 0, 1, 2, 3, 4}; },
         kErrClientSyncResInvalid},
        {"reply with another invoke id",
         [](const AmsHeader& r) {
             AmsHeader other = r;
             // No request with this id is waiting, so the reply is dropped, however good its data,
             // and the read runs into its time-out.
             other.invokeId += 7;
             return ReplyTo(other, {0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
         },
         kErrClientSyncTimeout},
    };
    for (const Case& c : cases) {
        FakePeer peer(c.answer);
        // One of the cases has to wait out the whole time-out, so it is kept short.
        AdsPortGuard port(150);
        const AmsAddr addr = peer.addr();
        std::uint8_t buffer[4] = {};
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), c.expected) << c.what;
    }
}

TEST(AdsClient, MalformedStateAndDeviceInfoRepliesGiveErrors)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        long state, info;  // what each read gives
    };
    // Result 0, then version 1, revision 2 and build 3 in two bytes, then the name field filled to
    // its last byte: 24 bytes in all.
    const std::vector<std::uint8_t> goodInfo = [] {
        std::vector<std::uint8_t> d{0, 0, 0, 0, 1, 2, 3, 0};
        d.resize(8 + kDeviceNameSize, 'A');  // a name with no NUL of its own
        return d;
    }();
    // The same bytes answer both requests, so each case has two results. Seven bytes are one short
    // of the 8 a state reply needs, and too few for device info as well. The 24 bytes of good
    // device info are refused as a state, so too much data is an error there too.
    const Case cases[] = {
        {"result only, an error", {0x01, 0x07, 0, 0}, 0x701, 0x701},
        {"two bytes", {0, 0}, kErrClientSyncResInvalid, kErrClientSyncResInvalid},
        {"a state one byte short", {0, 0, 0, 0, 5, 0, 0}, kErrClientSyncResInvalid, kErrClientSyncResInvalid},
        {"sixteen name bytes without a NUL", goodInfo, kErrClientSyncResInvalid, kNoError},
    };
    for (const Case& c : cases) {
        FakePeer peer([&c](const AmsHeader& r) { return ReplyTo(r, c.data); });
        AdsPortGuard port(150);
        const AmsAddr addr = peer.addr();
        unsigned short adsState = 0, deviceState = 0;
        EXPECT_EQ(AdsSyncReadStateReq(&addr, &adsState, &deviceState), c.state) << c.what;
        char name[kDeviceNameSize + 1];
        AdsVersion version;
        EXPECT_EQ(AdsSyncReadDeviceInfoReq(&addr, name, &version), c.info) << c.what;
        if (c.info == kNoError) {
            // Building the string reads up to the first NUL, so this holds only if the client put
            // one right behind the sixteen bytes.
            EXPECT_EQ(std::string(name), std::string(kDeviceNameSize, 'A')) << "ends at the field's end";
            EXPECT_EQ(version.build, 3);
        }
    }
}

TEST(AdsClient, SurvivesAPeerThatMisbehavesOnTheWireAndRecovers)
{
    using Delivery = FakePeer::Delivery;
    const std::vector<std::uint8_t> good = {0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
    struct Case {
        const char* what;
        Delivery delivery;
        // The first answer; every later one is good.
        std::function<std::vector<std::uint8_t>(const AmsHeader&)> first;
        long expected;
    };
    // The first two cases hand over good data in a bad way and must succeed; the other two send
    // wrong bytes and must fail. The noise reads as a length of 0xEEEEEEEE, far beyond any reply.
    const Case cases[] = {
        {"reply split byte by byte", Delivery::ByteByByte, [&](const AmsHeader& r) { return ReplyTo(r, good); },
         kNoError},
        // Asked again on a fresh connection, within the same request.
        {"reset in the middle of the reply", Delivery::ResetMidFrame,
         [&](const AmsHeader& r) { return ReplyTo(r, good); }, kNoError},
        {"noise instead of a reply", Delivery::Whole,
         [](const AmsHeader&) { return std::vector<std::uint8_t>(300, 0xEE); }, kErrClientSyncResInvalid},
        {"4 GB length after a late reply", Delivery::Whole,
         [&](const AmsHeader& r) {
             // The id before this one belongs to no waiting request, so this frame is skipped. The
             // eight bytes behind it begin a new frame of length 0xFFFFFFFF, which checks that the
             // length is tested again after a skipped frame and not just at the start.
             AmsHeader late = r;
             late.invokeId -= 1;
             auto bytes = ReplyTo(late, good);
             for (std::uint8_t b : {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})
                 bytes.push_back(b);
             return bytes;
         },
         kErrClientSyncResInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> answered{0};
        // The count runs across connections. After the reset, the repeated request is therefore
        // number two and gets the good answer whole, which is why that case expects no error.
        FakePeer peer(
            [&](const AmsHeader& r) { return answered++ == 0 ? c.first(r) : ReplyTo(r, good); }, c.delivery);
        AdsPortGuard port;
        const AmsAddr addr = peer.addr();
        std::uint8_t buffer[4] = {};
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), c.expected);
        if (c.expected == kNoError) {
            EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
        }
        // The connection after it serves as if nothing had happened.
        std::uint8_t again[4] = {};
        EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, again), kNoError);
        EXPECT_EQ(std::vector<std::uint8_t>(again, again + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    }
}

// The signal needs a handler, even an empty one: ignored, it would not interrupt a waiting call,
// and by default SIGUSR1 ends the process.
void NoOp(int) {}

TEST(AdsClient, ASignalWhileConnectingDoesNotEndTheRequest)
{
    // A listener whose accept queue is full drops further connection
    // requests, so the client's connect stays pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kAmsTcpPort);
    std::array<std::uint8_t, 4> ip{};
    bool bound = false;
    for (int attempt = 0; attempt < 200 && !bound; ++attempt) {
        ip = {127, static_cast<std::uint8_t>(190 + getpid() % 30), static_cast<std::uint8_t>(attempt),
              static_cast<std::uint8_t>(1 + getpid() % 250)};
        std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ASSERT_TRUE(bound);
    // Linux still lets one connection into a queue of length 0, hence the two fillers below: the
    // first takes the place and the second finds it full. They do not block, or the second connect
    // would hold up the test itself.
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    // Interrupts the client's wait for the connection once, early.
    struct sigaction action{};
    // The flags stay zero, so SA_RESTART is not set and an interrupted call returns EINTR to the
    // client.
    action.sa_handler = NoOp;
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    // Taken here because this thread makes the request; inside the lambda it would name the
    // interrupter itself. The signal comes after 50 ms, well within the time-out of 300.
    const pthread_t requester = ::pthread_self();
    std::thread interrupter([requester] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(requester, SIGUSR1);
    });

    AdsPortGuard port(300);
    const AmsAddr addr{{{ip[0], ip[1], ip[2], ip[3], 1, 1}}, 800};
    std::uint8_t buffer[4];
    // The connect was still pending when the time ran out: a time-out, not a
    // controller that is not there.
    EXPECT_EQ(AdsSyncReadReq(&addr, 0x4020, 0, 4, buffer), kErrClientSyncTimeout);

    // Joined before the old handler returns, as a signal arriving after that could end the
    // process. The fillers stay open until the request is over, since they keep the queue full.
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

}  // namespace

namespace {

// A peer that takes requests and answers each only when the test says, in
// the order the test chooses.
class HoldingPeer {
public:
    HoldingPeer()
    {
        listen_ = ListenOnOwnLoopback(190, ip_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HoldingPeer()
    {
        ::shutdown(listen_, SHUT_RDWR);
        {
            // Serve sets the descriptor on its own thread, so it is read under the lock; it is
            // still -1 if nobody connected. Shutting it down wakes a recv that would otherwise
            // block the join for good.
            std::lock_guard lock(mutex_);
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
        }
        thread_.join();
        ::close(listen_);
        // No lock is needed any more, as the thread has ended. Closing after the join also means
        // that Serve never works on a closed descriptor.
        if (fd_ >= 0)
            ::close(fd_);
    }
    AmsAddr addr() const { return AmsAddr{{{ip_[0], ip_[1], ip_[2], ip_[3], 1, 1}}, 800}; }

    std::size_t Received()
    {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    // Index offset of the k-th request (0-based), as the test's tag for it.
    std::uint32_t OffsetOf(std::size_t k)
    {
        std::lock_guard lock(mutex_);
        return requests_.at(k).second;
    }
    // Answers the k-th read with four bytes, its index offset.
    void Answer(std::size_t k)
    {
        // Held until the reply is sent: header refers to an entry of the vector, which a request
        // arriving meanwhile could move in memory. An index not yet received throws from at().
        std::lock_guard lock(mutex_);
        const auto& [header, offset] = requests_.at(k);
        std::vector<std::uint8_t> data{0, 0, 0, 0, 4, 0, 0, 0};
        AppendU32(data, offset);
        std::vector<std::uint8_t> reply;
        AppendFrame(reply, ReplyHeaderFor(header, kFlagsResponse, 0), data);
        ::send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

private:
    // Takes a single connection and just records what comes in on it; replies go out from the
    // test's thread through Answer. It ends when that connection does.
    void Serve()
    {
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        {
            std::lock_guard lock(mutex_);
            fd_ = fd;
        }
        std::vector<std::uint8_t> in;
        std::uint8_t buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            in.insert(in.end(), buf, buf + n);
            // Requests sent close together can arrive in one recv, so whole frames are taken out
            // until none is left. With one frame per recv, the rest would stay uncounted until
            // more bytes came.
            for (;;) {
                AmsFrameView f;
                std::size_t size = 0;
                if (ParseFrame(in, 65536, &f, &size) != FrameStatus::Complete)
                    break;
                {
                    std::lock_guard lock(mutex_);
                    // A read request's data is index group, index offset and length, four bytes
                    // each, so the offset stands at byte 4.
                    requests_.emplace_back(f.header, GetU32(f.data.data() + 4));
                }
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(size));
            }
        }
    }
    int listen_ = -1;
    std::array<std::uint8_t, 4> ip_{};
    std::thread thread_;
    // Guards fd_ and requests_, which the serving thread writes and the test's thread reads.
    std::mutex mutex_;
    int fd_ = -1;
    // In order of arrival. Entries stay after they are answered, so an index keeps naming the same
    // request.
    std::vector<std::pair<AmsHeader, std::uint32_t>> requests_;
};

// Requests to one controller go out one behind the other without waiting for
// replies, at most four at a time, and each takes its own reply whatever the
// order the replies come in.
TEST(AdsClient, RequestsFollowEachOtherOnTheWireAtMostFourAndTakeTheirOwnReplies)
{
    HoldingPeer peer;
    // Long enough that no request times out while its reply is held back through the steps below.
    AdsPortGuard port(5000);
    const AmsAddr addr = peer.addr();
    std::vector<PendingRequest> pending;
    for (std::uint32_t k = 0; k < 4; ++k)
        pending.push_back(AdsSyncReadReqBegin(&addr, 0x4020, 100 + k, 4));
    ASSERT_TRUE(test::WaitUntil([&] { return peer.Received() == 4; })) << "four on the wire before any reply";

    std::uint32_t fifthData = 0;
    long fifthResult = -1;
    // On a thread of its own, because the fifth request cannot finish until replies come, and
    // those are given further down by this thread.
    std::thread fifth([&] {
        PendingRequest r = AdsSyncReadReqBegin(&addr, 0x4020, 104, 4);
        fifthResult = r.Finish(&fifthData);
    });
    // Something that must not happen can only be given time to happen: 200 ms would be ample for a
    // fifth request to reach the peer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(peer.Received(), 4u) << "a fifth waits for a reply";
    // Answered newest first: the oldest's reply lets the fifth go.
    for (std::size_t k : {3u, 2u, 1u, 0u})
        peer.Answer(k);
    ASSERT_TRUE(test::WaitUntil([&] { return peer.Received() == 5; })) << "the fifth went out after a reply";
    peer.Answer(4);
    fifth.join();
    EXPECT_EQ(fifthResult, kNoError);
    EXPECT_EQ(fifthData, 104u);
    // Finished in the order they were sent, though answered in reverse. Request 0 must return 100
    // even though 103 came in first, so replies are matched by id and not by arrival.
    for (std::uint32_t k = 0; k < 4; ++k) {
        std::uint32_t data = 0;
        EXPECT_EQ(pending[k].Finish(&data), kNoError);
        EXPECT_EQ(data, 100 + k) << "request " << k;
    }
}

}  // namespace
