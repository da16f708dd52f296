// The facade: connect and unlock rules, parameter 1, state, the focus
// conversion with and without a configuration.

#include "ads/AdsLib.h"
#include "config/DriverConfiguration.h"
#include "config/DriverConfigurationLoader.h"
#include "config/FocusPositionForRatio.h"
#include "link/DeviceDriver.h"
#include "solvane/BuildSettings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SimHelpers.h"


#include <algorithm>
#include <cctype>
#include <thread>

using namespace solvane;
using namespace solvane::link;

namespace {

// Exercises the driver facade against a simulated controller, judging it by return codes, where -1
// means done and 0 refused, and by what the simulator holds afterwards. SetUp starts a new
// simulator for each test, and Connect hands its four address bytes to the driver. The unlock and
// focus tests need no connection. Tests that do connect also disconnect before the fixture goes,
// because sim_ is declared last and so is destroyed ahead of driver_.
class DeviceDriverTest : public ::testing::Test {
protected:
    DeviceDriverTest() : clock_(100.0), driver_(clock_) {}
    void SetUp() override { sim_ = test::StartSim(); }
    std::int16_t Connect()
    {
        const auto ip = sim_->AddressBytes();
        return driver_.Connect(ip[0], ip[1], ip[2], ip[3]);
    }
    // Must stay declared before driver_, which is constructed from it; reverse destruction then
    // keeps the clock alive until the driver is gone.
    platform::ScaledClock clock_;
    DeviceDriver driver_;
    std::unique_ptr<sim::SimulatedController> sim_;
};

TEST_F(DeviceDriverTest, UnlockComparesTheWholeCodeCaseSensitively)
{
    const std::string code = settings::kServiceAccessCode;
    std::string otherCase = code;
    // Swaps the case of every letter, so the code needs at least one letter for this string to
    // differ from it. The unsigned char parameter keeps std::islower defined for characters that
    // are negative as plain char.
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(),
                   [](unsigned char c) { return std::islower(c) ? std::toupper(c) : std::tolower(c); });
    EXPECT_EQ(driver_.Unlock(otherCase), 0);
    // One character too many, then the first one missing: a comparison of only the beginning or
    // only the end would accept one of these.
    EXPECT_EQ(driver_.Unlock(code + "x"), 0);
    EXPECT_EQ(driver_.Unlock(code.substr(1)), 0);
    EXPECT_EQ(driver_.Unlock(""), 0);
    EXPECT_FALSE(driver_.IsUnlocked());
    EXPECT_EQ(driver_.Unlock(code), -1);
    EXPECT_TRUE(driver_.IsUnlocked());
    EXPECT_EQ(driver_.Unlock("wrong"), 0);
    EXPECT_TRUE(driver_.IsUnlocked()) << "a wrong code leaves the unlock as it was";
}

TEST_F(DeviceDriverTest, ConnectWhileConnectedKeepsTheUnlockAndDisconnectClearsIt)
{
    EXPECT_EQ(driver_.GetState(), link::kNotConnected);
    ASSERT_EQ(Connect(), link::kSucceeded);
    EXPECT_EQ(driver_.GetState(), 5);
    ASSERT_EQ(driver_.Unlock(settings::kServiceAccessCode), -1);
    EXPECT_EQ(Connect(), 0);
    EXPECT_TRUE(driver_.IsUnlocked());
    EXPECT_EQ(driver_.Disconnect(), link::kSucceeded);
    EXPECT_FALSE(driver_.IsUnlocked());
    EXPECT_EQ(driver_.GetState(), link::kNotConnected);
}

TEST_F(DeviceDriverTest, RestrictedParametersNeedTheUnlockAndParameterOneIsNeverWritten)
{
    ASSERT_EQ(Connect(), link::kSucceeded);
    EXPECT_EQ(driver_.SetParameter(0, 9.0f), 0);
    EXPECT_EQ(driver_.SetParameter(2, 9.0f), link::kSucceeded);
    ASSERT_EQ(driver_.Unlock(settings::kServiceAccessCode), -1);
    EXPECT_EQ(driver_.SetParameter(0, 9.0f), link::kSucceeded);
    EXPECT_DOUBLE_EQ(sim_->Parameter(0), 9.0);
    EXPECT_EQ(driver_.SetParameter(1, 30.0f), 0) << "even unchanged and unlocked";
    EXPECT_EQ(driver_.SetParameter(1, 31.0f), 0);
    EXPECT_DOUBLE_EQ(sim_->Parameter(1), 30.0);
    driver_.Disconnect();
}

TEST_F(DeviceDriverTest, FocusPositionComesFromAnAttachedConfiguration)
{
    EXPECT_EQ(driver_.FocusPositionPercent(25.0f), 0.0f);
    config::DriverConfiguration configuration;
    std::string error;
    ASSERT_TRUE(config::DriverConfigurationLoader().LoadEmbedded(configuration, error)) << error;
    configuration.SetCurrentDeviceId(300);
    driver_.AttachConfiguration(
        [&configuration](float ratio) { return config::FocusPositionForRatio(configuration, ratio); });
    EXPECT_EQ(driver_.FocusPositionPercent(30.0f), config::FocusPositionForRatio(configuration, 30.0f));
    EXPECT_NEAR(driver_.FocusPositionPercent(30.0f), 23.06f, 0.01f);
    // The attached function looks the device up on every call, so the new id counts without
    // attaching again.
    configuration.SetCurrentDeviceId(900);
    EXPECT_EQ(driver_.FocusPositionPercent(12.0f), 100.0f);
    // The function holds a reference to the local configuration, which dies before driver_ does;
    // detaching keeps the driver from calling into it.
    driver_.AttachConfiguration({});
}

// The poll thread posts state changes while the window that receives them is
// cleared on this thread: nothing reaches the cleared window once it is
// cleared, and a window set later gets the posts.
TEST_F(DeviceDriverTest, NothingIsPostedToANotificationWindowOnceItIsCleared)
{
    test::MessageRecorder first;
    driver_.SetNotifyWindow(&first);
    ASSERT_EQ(Connect(), link::kSucceeded);
    std::size_t beforeClearing = 0;
    for (std::int16_t state = 1; state <= 40; ++state) {
        sim_->SetState(state);
        if (state == 20) {
            driver_.SetNotifyWindow(nullptr);  // while posts are under way
            beforeClearing = first.Take().size();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const int target = sim_->ReadsServed() + 2;
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->ReadsServed() >= target; })) << "the poll thread stopped reading";
    EXPECT_GT(beforeClearing, 0u) << "no state change reached the window while it was set";
    EXPECT_TRUE(first.Take().empty());
    EXPECT_EQ(driver_.NotifyWindow(), nullptr);

    test::MessageRecorder second;
    driver_.SetNotifyWindow(&second);
    sim_->SetState(41);
    std::vector<std::pair<long, long>> posts;
    EXPECT_TRUE(test::WaitUntil([&] {
        for (const auto& p : second.TakeParams(platform::WM_DEVICE_NOTIFY))
            posts.push_back(p);
        return !posts.empty();
    })) << "nothing reached the window set later";
    EXPECT_EQ(posts, (std::vector<std::pair<long, long>>{{kNotifyState, 41}}));
    driver_.SetNotifyWindow(nullptr);
    driver_.Disconnect();
}

TEST(DeviceDriverLifetime, ANeverConnectedFacadeGoesWithoutAnyAdsCall)
{
    auto sim = test::StartSim();
    {
        DeviceDriver driver;
    }
    ads::AmsAddr addr{};
    // With no port open the local address cannot be had, which makes this call a probe for a port
    // left behind.
    EXPECT_EQ(ads::AdsGetLocalAddress(&addr), ads::kErrClientPortNotOpen);
    EXPECT_TRUE(sim->Requests().empty());
}

}  // namespace
