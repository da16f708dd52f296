// Parameter writes and the derived status, checked against what the
// simulated controller received.

#include "tests/support/LinkFixture.h"

#include <cmath>

using namespace solvane;
using namespace solvane::link;
using solvane::test::LinkFixture;

namespace {

// Each test calls Start itself instead of relying on SetUp, because the firmware version differs
// between tests. Expectations look at both ends: the values the link stores and the values and
// commands the simulated controller holds.
class ParameterTest : public LinkFixture {
protected:
    void Start(std::uint8_t major = 4, std::uint8_t minor = 3)
    {
        sim::ControllerOptions options;
        options.firmwareMajor = major;
        options.firmwareMinor = minor;
        options.hardwareNumber = 3500;
        options.parameters = {1.2346, 30.0, 2.0, 3.0, 0, 5.0, 6.0, 7.0, 0.0, 0, 0, 100, 0, 13.0, 0, 12.0};
        StartController(options);
        ASSERT_EQ(Connect(), link::kSucceeded);
    }
    void TearDown() override
    {
        link_.Close();
        LinkFixture::TearDown();
    }
    // Counts writes that reached the controller, answered or not. The count runs over the whole
    // test, so callers that want one call's share take a difference.
    int WritesSent()
    {
        int n = 0;
        for (const auto& c : sim_->Commands())
            n += c.code == kWriteParameter ? 1 : 0;
        return n;
    }
};

TEST_F(ParameterTest, ComparesStoresAndSendsByParameter)
{
    Start();
    struct Case {
        std::uint32_t number;
        float value;
        bool sent;
        double onInstrument;  // what the controller holds afterwards
    };
    // The cases run in order on one connection, so each compares against what earlier ones left.
    // Parameter 4 starts at 3500: 3600.9 becomes 3600 and is sent, then 3600.2 also becomes 3600
    // and is not. For parameter 1, 30.004 rounds to the stored 30.00, while 30.006 rounds to 30.01
    // and goes out unrounded.
    const Case cases[] = {
        {0, 1.23456f, false, 1.2346},         // equal after 4 decimals
        {1, 30.004f, false, 30.0},            // 2 decimals
        {1, 30.006f, true, 30.006f},
        {8, 0.0004f, false, 0.0},             // 3 decimals
        {8, 0.0006f, true, 0.0006f},
        {4, 3600.9f, true, 3600},             // truncated, sent as an integer
        {4, 3600.2f, false, 3600},
        {15, 12.7f, false, 12.0},             // truncated 12 equals the stored 12
        {15, 13.2f, true, 13.2f},             // stored 13, sent as the float
        {11, -1.5f, true, 4294967295.0},      // truncated toward zero: -1
        {9, 1.0f, false, 0},                  // read-only
        {12, 5.0f, false, 0},
        {16, 5.0f, false, 0},
    };
    for (const Case& c : cases) {
        const int before = WritesSent();
        // True does not mean something was sent: equal values, read-only parameters and the
        // unknown number 16 are accepted too.
        EXPECT_TRUE(link_.SetParameter(c.number, c.value, true)) << c.number << " " << c.value;
        EXPECT_EQ(WritesSent() - before, c.sent ? 1 : 0) << c.number << " " << c.value;
        // The controller's table ends at 15, so number 16 has no value to look up.
        if (c.number <= 15) {
            EXPECT_DOUBLE_EQ(sim_->Parameter(static_cast<int>(c.number)), c.onInstrument) << c.number;
        }
    }
    const DeviceParameters p = link_.CopyParameters();
    EXPECT_EQ(p.hardwareNumber, 3600);
    // The link keeps the truncated 13 although the controller received 13.2.
    EXPECT_EQ(p.parameter15, 13u);
    EXPECT_EQ(p.parameter11, 0xFFFFFFFFu);
    EXPECT_EQ(p.parameter1, 30.006f);
}

TEST_F(ParameterTest, RefusalsComeBeforeAnythingIsSent)
{
    Start();
    for (std::uint32_t restricted : {0u, 4u, 11u, 13u, 15u})
        EXPECT_FALSE(link_.SetParameter(restricted, 77.0f, false)) << restricted;
    sim_->SetState(2);
    // The link learns the new state only by polling, so without this wait the next call would be
    // judged by the old state.
    WaitForPollCycles();
    EXPECT_FALSE(link_.SetParameter(2, 9.0f, true));
    EXPECT_FALSE(link_.SetParameter(9, 1.0f, true)) << "the state test comes first";
    sim_->SetState(5);
    WaitForPollCycles();
    EXPECT_TRUE(link_.SetParameter(9, 1.0f, true));
    EXPECT_EQ(WritesSent(), 0);
}

TEST_F(ParameterTest, AnUnconfirmedWriteLeavesTheOldValueSoATryAgainSendsIt)
{
    Start();
    sim_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = kWriteParameter; });
    EXPECT_FALSE(link_.SetParameter(2, 9.5f, true));
    EXPECT_EQ(link_.CopyParameters().parameter2, 2.0f);
    sim_->ChangeFaults([](sim::Faults& f) { f.unansweredCode = 0; });
    EXPECT_TRUE(link_.SetParameter(2, 9.5f, true));
    // The second attempt goes out only because the link still held 2.0; had it stored 9.5 after
    // the time-out, the values would compare equal and the count would stay at 1.
    EXPECT_EQ(WritesSent(), 2);
    EXPECT_DOUBLE_EQ(sim_->Parameter(2), 9.5);
    EXPECT_EQ(link_.CopyParameters().parameter2, 9.5f);

    // Answered with a result that says no: refused, not taken.
    sim_->ChangeFaults([](sim::Faults& f) { f.refusedParameterWrite = 2; });
    const WriteResult refused = link_.WriteParameter(2, 4.0f, true);
    EXPECT_EQ(refused.outcome, WriteOutcome::Refused);
    EXPECT_EQ(refused.result, 1u);
    EXPECT_EQ(link_.CopyParameters().parameter2, 9.5f);
    EXPECT_DOUBLE_EQ(sim_->Parameter(2), 9.5);
    // Minus one switches the fault off, since 0 is itself a parameter number.
    sim_->ChangeFaults([](sim::Faults& f) { f.refusedParameterWrite = -1; });

    // Not connected: refused, and the record keeps its value.
    ASSERT_EQ(link_.Close(), link::kSucceeded);
    EXPECT_FALSE(link_.SetParameter(3, 4.5f, true));
    EXPECT_EQ(link_.CopyParameters().parameter3, 3.0f);
}

TEST_F(ParameterTest, DerivedStatusInFocusModeAndOutside)
{
    Start();
    sim_->SetFlows(2.0f, 0.5f, 0.5f, 1.0f, 0.8f, 1);
    WaitForPollCycles();
    DeviceStatus s;
    ASSERT_EQ(link_.GetStatus(s), -1);
    // 0.5 of 2.0 is 25 percent.
    EXPECT_FLOAT_EQ(+s.flowRatioPercent, 25.0f);
    EXPECT_FLOAT_EQ(+s.inletFlow, 0.5f);
    EXPECT_FLOAT_EQ(+s.outletFlow, 1.5f);
    EXPECT_FLOAT_EQ(+s.focusPositionPercent, 42.0f);
    EXPECT_FLOAT_EQ(owner_.lastRatio, 25.0f);

    sim_->SetFlows(2.0f, 0.5f, 0.5f, 1.0f, 0.8f, 0);
    WaitForPollCycles();
    ASSERT_EQ(link_.GetStatus(s), -1);
    // Outside focus mode the inlet flow is the sum 1.0 + 0.8.
    EXPECT_FLOAT_EQ(+s.inletFlow, 1.8f);
    EXPECT_NEAR(+s.outletFlow, -0.2f, 1e-6);
    // The ratio and position drop to zero instead of keeping the values from the earlier poll.
    EXPECT_EQ(+s.flowRatioPercent, 0.0f);
    EXPECT_EQ(+s.focusPositionPercent, 0.0f);
}

TEST_F(ParameterTest, DerivedValuesOnlyFromFirmware37)
{
    // The minor number counts as decimals, so 3.69 is older than 3.7 although 69 is greater than
    // 7.
    for (const std::uint8_t minor : {69, 7}) {  // 3.69, then 3.7
        Start(3, minor);
        sim_->SetFlows(2.0f, 0.5f, 0.5f, 1.0f, 0.8f, 1);
        WaitForPollCycles();
        DeviceStatus s;
        link_.GetStatus(s);
        EXPECT_EQ(+s.inletFlow, minor == 7 ? 0.5f : 0.0f) << "3." << int(minor);
        EXPECT_EQ(+s.flowRatioPercent, minor == 7 ? 25.0f : 0.0f) << "3." << int(minor);
        // The next round starts a new controller and connects again, so this connection has to end
        // first.
        link_.Close();
    }
}

}  // namespace
