// The command exchange: sequence numbers, the answer tests, time-outs and a
// busy link.

#include "ads/AdsLib.h"
#include "tests/support/LinkFixture.h"

#include <stdexcept>
#include <thread>

using namespace solvane;
using namespace solvane::link;
using solvane::test::LinkFixture;

namespace {

class ExchangeTest : public LinkFixture {
protected:
    void SetUp() override
    {
        StartController();
        ASSERT_EQ(Connect(), link::kSucceeded);
        Notifications();
        addr_ = test::ControllerAddr(*sim_);
    }
    void TearDown() override
    {
        sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = false; });
        link_.Close();
        LinkFixture::TearDown();
    }

    // Writes an answer into the controller's answer area, as its program would.
    void WriteAnswer(std::uint16_t code, std::uint32_t number)
    {
        DeviceCommand answer{};
        answer.code = code;
        answer.sequenceNumber = number;
        answer.SetValueFloat(7.25f);
        ASSERT_EQ(ads::AdsSyncWriteReq(&addr_, 0x4020, 132, 32, &answer), 0);
    }

    ads::AmsAddr addr_{};
};

TEST_F(ExchangeTest, AnswerCarriesTheWholeBlock)
{
    DeviceCommand c{};
    c.code = kReadParameter;
    c.parameter = 1;
    c.result = 99;
    ASSERT_EQ(link_.ExchangeCommand(c), -1);
    EXPECT_EQ(c.code, kReadParameter);
    EXPECT_EQ(+c.sequenceNumber, link_.SequenceCounter());
    EXPECT_EQ(c.ValueFloat(), 30.0f);
}

// The link's clock runs a hundred times fast, so its 10 s answer time-out
// is 100 ms of real time; an answer that takes longer on a loaded machine is
// still taken, and one that never comes still times out.
TEST_F(ExchangeTest, AnAnswerLaterThanTheFastClocksTimeOutIsStillTaken)
{
    struct Case {
        std::chrono::milliseconds delay;
        bool neverAnswered;
        std::int16_t result;
    };
    for (const Case& c : {Case{std::chrono::milliseconds(200), false, -1}, Case{{}, true, 0}}) {
        sim_->ChangeFaults([&](sim::Faults& f) { f.answerDelay = c.delay; f.commandsUnanswered = c.neverAnswered; });
        DeviceCommand command{};
        command.code = kReadParameter;
        command.parameter = 1;
        EXPECT_EQ(link_.ExchangeCommand(command), c.result) << c.delay.count() << " ms";
        sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = false; f.answerDelay = {}; });
    }
}

TEST_F(ExchangeTest, AnswerNumberZeroCompletesTheExchange)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    std::int16_t result = 0;
    DeviceCommand c{};
    c.code = kReadParameter;
    const std::size_t before = sim_->Commands().size();
    std::thread t([&] { result = link_.ExchangeCommand(c); });
    // The command has reached the controller, so the exchange is waiting.
    EXPECT_TRUE(test::WaitUntil([&] { return sim_->Commands().size() != before; }));
    WriteAnswer(kReadParameter, 0);
    t.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(c.ValueFloat(), 7.25f);
}

TEST_F(ExchangeTest, AnswerAlreadyThereWithNumberZeroCompletesAtOnce)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    WriteAnswer(kWriteParameter, 0);
    WaitForPollCycles();
    DeviceCommand c{};
    c.code = kWriteParameter;
    EXPECT_EQ(link_.ExchangeCommand(c), -1);
}

TEST_F(ExchangeTest, AnAnswerThatNamesAnotherParameterIsNotThisCommands)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    DeviceCommand stale{};
    stale.code = kReadParameter;
    stale.parameter = 10;
    ASSERT_EQ(ads::AdsSyncWriteReq(&addr_, 0x4020, 132, 32, &stale), 0);
    WaitForPollCycles();
    DeviceCommand c{};
    c.code = kReadParameter;
    c.parameter = 3;
    EXPECT_EQ(link_.ExchangeCommand(c), 0) << "a number-0 read of parameter 10 does not answer a read of 3";
    c.parameter = 10;
    EXPECT_EQ(link_.ExchangeCommand(c), -1) << "positive control: it does answer a read of 10";
}

TEST_F(ExchangeTest, NumbersWrapAfterTwoBillion)
{
    link_.SetSequenceCounter(2'000'000'000u);
    DeviceCommand c{};
    c.code = kReadParameter;
    ASSERT_EQ(link_.ExchangeCommand(c), -1);
    EXPECT_EQ(+c.sequenceNumber, 1u);
    EXPECT_EQ(sim_->Commands().back().sequenceNumber, 1u);
}

TEST_F(ExchangeTest, UnansweredCommandTimesOut)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    DeviceCommand c{};
    c.code = kReadParameter;
    c.parameter = 3;
    c.result = 5;
    EXPECT_EQ(link_.ExchangeCommand(c), 0);
    EXPECT_EQ(+c.result, 0u);
    EXPECT_EQ(c.parameter, 3);
    EXPECT_EQ(Notifications(), (std::vector<std::pair<long, long>>{{kNotifyCommand, kCommandNotAnswered}}));
    // The link is free again.
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = false; });
    EXPECT_EQ(link_.ExchangeCommand(c), -1);
}

TEST_F(ExchangeTest, SecondExchangeWaitsForTheFirst)
{
    // The first answer comes late enough that the second exchange surely
    // starts while the first is pending, yet well inside the time-out.
    sim_->ChangeFaults([](sim::Faults& f) { f.answerDelay = std::chrono::milliseconds(60); });
    DeviceCommand first{}, second{};
    first.code = kReadParameter;
    second.code = kAnnounceHost;
    std::int16_t r1 = 0;
    const std::size_t before = sim_->Commands().size();
    std::thread t([&] { r1 = link_.ExchangeCommand(first); });
    // The first command has reached the controller: it is pending now.
    const bool pending = test::WaitUntil([&] { return sim_->Commands().size() != before; });
    EXPECT_TRUE(pending) << "the first command never reached the controller";
    const std::int16_t r2 = link_.ExchangeCommand(second);
    t.join();
    EXPECT_EQ(r1, -1);
    EXPECT_EQ(r2, -1);
    EXPECT_EQ(+second.sequenceNumber, first.sequenceNumber + 1);
}

// A repaint that starts an exchange of its own, as a handler run while an
// exchange serves the user interface could.
TEST_F(ExchangeTest, ExchangeBehindABusyLinkGivesUpAfterThirtySeconds)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    std::int16_t nested = 1;
    clock_.PostRepaintRequest([&] {
        DeviceCommand c{};
        c.code = kReadParameter;
        nested = link_.ExchangeCommand(c);
    });
    DeviceCommand outer{};
    outer.code = kWriteParameter;
    EXPECT_EQ(link_.ExchangeCommand(outer), 0);  // its own 10 s run out after the nested wait
    EXPECT_EQ(nested, 0);
    const auto posts = Notifications();
    EXPECT_EQ(posts.size(), 2u);
    EXPECT_EQ(sim_->Commands().size(), 17u) << "the nested exchange sent nothing";
}

// A repaint that fails, as any handler run while an exchange serves the user
// interface may.
TEST_F(ExchangeTest, AnExchangeLeftByAnExceptionLeavesTheLinkFree)
{
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = true; });
    clock_.PostRepaintRequest([] { throw std::runtime_error("repaint failed"); });
    DeviceCommand c{};
    c.code = kReadParameter;
    EXPECT_THROW(link_.ExchangeCommand(c), std::runtime_error);

    // The next exchange goes out at once instead of waiting 30 s behind a
    // command nobody waits for any more.
    sim_->ChangeFaults([](sim::Faults& f) { f.commandsUnanswered = false; });
    DeviceCommand next{};
    next.code = kReadParameter;
    EXPECT_EQ(link_.ExchangeCommand(next), -1);
    EXPECT_TRUE(Notifications().empty());
}

// The caller's thread held up for longer than the answer time-out while it
// served its window (a person holding a menu open, say), and the answer came
// meanwhile: the exchange looks at it before it looks at the clock.
TEST_F(ExchangeTest, AnAnswerThatCameWhileTheCallerWasHeldUpCounts)
{
    // Not there at the first look.
    sim_->ChangeFaults([](sim::Faults& f) { f.answerDelay = std::chrono::milliseconds(50); });
    const std::size_t before = sim_->Commands().size();
    bool held = false;
    clock_.PostRepaintRequest([&] {
        ASSERT_TRUE(test::WaitUntil([&] {
            const auto commands = sim_->Commands();
            return commands.size() > before && commands.back().answered;
        }));
        // Reads after the answer: with at most three on the wire, the fourth
        // goes out only after the first of them has been copied to the link.
        const int reads = sim_->ReadsServed() + 4;
        ASSERT_TRUE(test::WaitUntil([&] { return sim_->ReadsServed() >= reads; }));
        // Longer than the 10 s time-out on the fast clock and than its least
        // real wait.
        std::this_thread::sleep_for(platform::ScaledClock::kLeastRealAnswerWait + std::chrono::milliseconds(200));
        held = true;
    });
    DeviceCommand c{};
    c.code = kReadParameter;
    c.parameter = 1;
    EXPECT_EQ(link_.ExchangeCommand(c), -1);
    EXPECT_TRUE(held) << "the caller was held up inside the exchange";
    EXPECT_EQ(c.ValueFloat(), 30.0f);
    EXPECT_TRUE(Notifications().empty());
}

TEST_F(ExchangeTest, ADisconnectedLinkReturnsAtOnceAndSendsNothing)
{
    ASSERT_EQ(link_.Close(), link::kSucceeded);
    Notifications();
    sim_->ClearRecords();
    DeviceCommand c{};
    c.code = kReadParameter;
    c.result = 7;
    EXPECT_EQ(link_.ExchangeCommand(c), 0);
    EXPECT_EQ(+c.result, 0u);
    EXPECT_EQ(link_.SequenceCounter(), 0u) << "no number handed out";
    EXPECT_TRUE(Notifications().empty());
    EXPECT_TRUE(sim_->Commands().empty());
}

}  // namespace
