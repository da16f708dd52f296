// Command exchanges through a relay that delays every byte, as a VPN to a
// remote lab does: the read that can carry the answer goes out behind the
// write, a command goes out behind the idle read, the link lock is free
// while a request is on the wire, and the requests on the wire stay within
// the bound.

#include "ads/AdsLib.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/LinkFixture.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

using namespace solvane;
using namespace solvane::link;
using namespace std::chrono_literals;

namespace {

// What the ADS client promises: no more than four requests out to one
// controller at a time.
constexpr int kRequestsInFlightPromised = 4;

class SlowLink : public test::LinkFixture {
protected:
    void Start(std::chrono::milliseconds oneWay, std::chrono::milliseconds cycle = {})
    {
        sim::ControllerOptions options;
        options.anyTargetNetId = true;
        options.cyclePeriod = cycle;
        StartController(options);
        relay_ = std::make_unique<test::DelayRelay>(sim_->Address(), ads::kAmsTcpPort, oneWay);
        std::string error;
        ASSERT_TRUE(relay_->Start(&error)) << error;
        const auto ip = relay_->AddressBytes();
        ASSERT_EQ(link_.Connect(ip[0], ip[1], ip[2], ip[3]), link::kSucceeded);
        Notifications();
    }
    void TearDown() override
    {
        if (relay_)
            relay_->Release();
        link_.Close();
        LinkFixture::TearDown();
    }
    // Whether a read of the answer area reached the controller after the
    // last write of the command area.
    bool ReadBehindTheWrite() const
    {
        bool written = false, readAfter = false;
        for (const auto& r : relay_->Requests()) {
            if (r.command == ads::kCmdWrite && r.indexOffset == instrument::kCommandArea.offset) {
                written = true;
                readAfter = false;
            } else if (written && r.command == ads::kCmdRead && r.indexOffset == instrument::kPollRead.offset) {
                readAfter = true;
            }
        }
        return readAfter;
    }

    // An exchange on a thread of its own (the window's): parameter 1 read,
    // its result into result once it is done.
    std::thread ReadParameterOneInTheBackground(std::atomic<int>& result)
    {
        return std::thread([this, &result] {
            DeviceCommand c{};
            c.code = kReadParameter;
            c.parameter = 1;
            result = link_.ExchangeCommand(c);
        });
    }
    // Writes of the command area that reached the controller.
    int CommandWrites() const
    {
        const auto requests = relay_->Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.command == ads::kCmdWrite && r.indexOffset == instrument::kCommandArea.offset;
        }));
    }

    std::unique_ptr<test::DelayRelay> relay_;
};

// Whether another thread can take the link lock, trying for up to a second
// (the thread that asks may hold it: it waits for the answer).
bool LinkLockFree()
{
    return std::async(std::launch::async, [] {
               const auto until = std::chrono::steady_clock::now() + 1s;
               while (!LinkLock().try_lock()) {
                   if (std::chrono::steady_clock::now() > until)
                       return false;
                   std::this_thread::yield();
               }
               LinkLock().unlock();
               return true;
           }).get();
}

TEST_F(SlowLink, TheReadThatCanCarryTheAnswerGoesOutWhileTheWritesReplyIsHeldBack)
{
    Start(2ms);
    relay_->ClearRecords();
    relay_->HoldReplies(ads::kCmdWrite);
    std::atomic<int> result{1};
    std::thread exchange = ReadParameterOneInTheBackground(result);
    const bool readWent = test::WaitUntil([&] { return ReadBehindTheWrite(); });
    EXPECT_TRUE(readWent) << "a read reached the controller behind the write";
    EXPECT_EQ(result.load(), 1) << "the exchange waits for the held replies";
    for (const auto& reply : relay_->Replies())
        EXPECT_NE(reply.command, ads::kCmdWrite) << "no write's reply has reached the link yet";
    relay_->Release();
    exchange.join();
    EXPECT_EQ(result.load(), -1);
}

// While a command's write is on the wire, its reply held back, the poll
// thread waits for that reply without the link lock: the window's thread,
// which looks at the answer every millisecond of an exchange, never waits a
// round trip for it.
TEST_F(SlowLink, TheLinkLockIsFreeWhileACommandsWriteIsOnTheWire)
{
    Start(2ms);
    // Each wait of the poll thread for a reply, checked as it ends (the
    // exchange's own thread waits for none).
    std::atomic<int> checked{0}, held{0};
    std::atomic<long long> longest{0};
    ads::test_hooks::SetWaitObserver([&](std::chrono::milliseconds waited) {
        held += LinkLockFree() ? 0 : 1;
        ++checked;
        longest = std::max<long long>(longest.load(), waited.count());
    });
    relay_->HoldReplies(ads::kCmdWrite);
    std::atomic<int> result{1};
    std::thread exchange = ReadParameterOneInTheBackground(result);
    // The write's reply is held, and reads went out behind the write: the
    // poll thread waits for the write's reply now.
    const bool waiting = test::WaitUntil([&] { return ReadBehindTheWrite() && relay_->UndeliveredReplies() >= 2; });
    const auto heldSince = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);  // the hold the poll thread's wait must span
    const auto heldFor = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - heldSince);
    relay_->Release();
    exchange.join();
    ads::test_hooks::SetWaitObserver({});
    ASSERT_TRUE(waiting) << "the write's reply was never held with reads behind it";
    EXPECT_EQ(result.load(), -1);
    // Positive control: a wait of the poll thread lasted through most of
    // the hold (it began once the reads behind the write were out).
    EXPECT_GE(longest.load(), heldFor.count() / 2) << "no wait of the poll thread spanned the held reply";
    EXPECT_GT(checked.load(), 0);
    EXPECT_EQ(held.load(), 0) << "the link lock was held while a request was on the wire";
}

// A command put while the idle read is on the wire goes out right behind
// it, not a round trip later after that read's reply: with the idle read's
// reply held back, the command's write reaches the controller.
TEST_F(SlowLink, ACommandGoesOutBehindTheIdleReadBeforeItsReply)
{
    Start(2ms);
    relay_->HoldReplies(ads::kCmdRead);
    ASSERT_TRUE(test::WaitUntil([&] { return relay_->UndeliveredReplies() >= 1; })) << "no idle read's reply was held";
    relay_->ClearRecords();
    std::atomic<int> result{1};
    std::thread exchange = ReadParameterOneInTheBackground(result);
    // Sooner than the held read's own time-out (2 s), after which a link
    // that waited for it would write too.
    const bool written = test::WaitUntil([&] { return CommandWrites() == 1; }, 1500ms);
    const int repliesBefore = static_cast<int>(relay_->Replies().size());
    relay_->Release();
    exchange.join();
    EXPECT_TRUE(written) << "the command waited for the idle read's reply";
    EXPECT_EQ(repliesBefore, 0) << "a reply got through the hold";
    EXPECT_EQ(result.load(), -1);
}

TEST_F(SlowLink, RequestsOnTheWireNeverExceedTheBound)
{
    // A 30 ms round trip to a controller that carries a command out a cycle
    // after it was written: the answer is not there for the first read.
    Start(15ms, 10ms);
    relay_->ClearRecords();
    for (std::uint16_t parameter : {1, 2, 3}) {
        DeviceCommand c{};
        c.code = kReadParameter;
        c.parameter = parameter;
        EXPECT_EQ(link_.ExchangeCommand(c), -1) << "parameter " << parameter;
    }
    EXPECT_LE(relay_->MaxInFlight(), kRequestsInFlightPromised);
    EXPECT_GE(relay_->MaxInFlight(), 3) << "reads followed each other while the answer was awaited";
}

}  // namespace
