// Command exchanges through a relay that delays every byte, as a VPN to a
// remote lab does: the read that can carry the answer goes out behind the
// write, and the requests on the wire stay within the bound.

#include "ads/AdsLib.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/LinkFixture.h"

#include <atomic>
#include <thread>

using namespace solvane;
using namespace solvane::link;
using namespace std::chrono_literals;

namespace {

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

    std::unique_ptr<test::DelayRelay> relay_;
};

TEST_F(SlowLink, TheReadThatCanCarryTheAnswerGoesOutWhileTheWritesReplyIsHeldBack)
{
    Start(2ms);
    relay_->ClearRecords();
    relay_->HoldReplies(ads::kCmdWrite);
    std::atomic<int> result{1};
    std::thread exchange([&] {
        DeviceCommand c{};
        c.code = kReadParameter;
        c.parameter = 1;
        result = link_.ExchangeCommand(c);
    });
    const bool readWent = test::WaitUntil([&] { return ReadBehindTheWrite(); });
    EXPECT_TRUE(readWent) << "a read reached the controller behind the write";
    EXPECT_EQ(result.load(), 1) << "the exchange waits for the held replies";
    for (const auto& reply : relay_->Replies())
        EXPECT_NE(reply.command, ads::kCmdWrite) << "no write's reply has reached the link yet";
    relay_->Release();
    exchange.join();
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
    EXPECT_LE(relay_->MaxInFlight(), ads::kMaxRequestsInFlight);
    EXPECT_GE(relay_->MaxInFlight(), 3) << "reads followed each other while the answer was awaited";
}

}  // namespace
