// The computer kept from sleeping through logind, against a real D-Bus of
// the test's own with logind's stand-in (python3-dbusmock): the inhibitor
// it holds, for as long as it lasts, and a system without logind.

#include "platform/StayAwake.h"
#include "tests/support/LogindStandIn.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::platform;
using namespace std::chrono_literals;

namespace {

using Inhibitor = std::array<std::string, 4>;

TEST(StayAwakeTest, LogindHoldsOffSleepAndIdleWithTheReasonForAsLongAsItLasts)
{
    test::LogindStandIn logind;
    ASSERT_TRUE(logind.Ready());
    const test::ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", logind.Address().c_str());
    std::vector<std::string> said;
    {
        const StayAwake awake([&](const std::string& text) { said.push_back(text); });
        EXPECT_TRUE(awake.Held());
        EXPECT_EQ(logind.Inhibitors(),
                  (std::vector<Inhibitor>{{"sleep:idle", "fwupdate", "Updating the Solvane firmware", "block"}}));
    }
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_TRUE(test::WaitUntil([&] { return logind.Inhibitors().empty(); }, 30s)) << "still held once let go";
}

// A container or a minimal machine: the update goes on, and says once why
// the computer may go to sleep.
TEST(StayAwakeTest, WithoutLogindItSaysSoOnceAndHoldsNothing)
{
    test::LogindStandIn busAlone(false);
    ASSERT_TRUE(busAlone.Ready());
    const struct {
        const char* what;
        std::string address;
    } cases[] = {{"a system bus without logind", busAlone.Address()},
                 {"no system bus", "unix:path=/nonexistent/system_bus_socket"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", c.address.c_str());
        std::vector<std::string> said;
        const StayAwake awake([&](const std::string& text) { said.push_back(text); });
        EXPECT_FALSE(awake.Held());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("could not be kept from going to sleep"), std::string::npos) << said[0];
    }
}

}  // namespace
