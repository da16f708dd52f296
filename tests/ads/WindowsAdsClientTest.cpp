// The ADS client on the Windows side of the platform, against the simulated
// controller in this process.

#include "ads/AdsLib.h"
#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <vector>

using namespace solvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Four requests go out in turn through one client: a write, a read of the same place, a stop and a
// run. The last check needs them all to have shared one connection, so it must stay after them.
TEST(AdsClientOnWindows, ReadsWritesAndChangesTheRunState)
{
    auto controller = test::StartSim();
    test::AdsPortGuard port;
    const ads::AmsAddr addr = test::ControllerAddr(*controller);
    // Four different bytes, so a swapped or shifted reply cannot compare equal.
    const std::uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(ads::AdsSyncWriteReq(&addr, 0x4020, 10, 4, data), ads::kNoError);
    std::uint8_t back[4] = {};
    ASSERT_EQ(ads::AdsSyncReadReq(&addr, 0x4020, 10, 4, back), ads::kNoError);
    EXPECT_EQ(Bytes(back, back + 4), Bytes(data, data + 4));

    ASSERT_EQ(ads::AdsSyncWriteControlReq(&addr, ads::kAdsStateStop, 0, 0, nullptr), ads::kNoError);
    ASSERT_EQ(ads::AdsSyncWriteControlReq(&addr, ads::kAdsStateRun, 0, 0, nullptr), ads::kNoError);
    // The whole list is compared, so a missing, repeated or reordered request fails: stop must
    // come first, then run.
    EXPECT_EQ(controller->WriteControlStates(),
              (std::vector<std::uint16_t>{ads::kAdsStateStop, ads::kAdsStateRun}));
    EXPECT_EQ(controller->ConnectionsAccepted(), 1) << "one connection carries every request";
}

// A refused connection and an unanswered request must give different codes, since a caller can
// only tell the two apart by them.
TEST(AdsClientOnWindows, NobodyListeningAndNoAnswerAreTheirOwnCodes)
{
    test::AdsPortGuard port(300);
    // A loopback address of no simulator: refused at once.
    const ads::AmsAddr nobody{ads::AmsNetId{{127, 254, 253, 252, 1, 1}}, instrument::kControllerAdsPort};
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(ads::AdsSyncReadReq(&nobody, 0x4020, 0, 4, buffer), ads::kErrConnectionRefused);

    auto controller = test::StartSim();
    controller->ChangeFaults([](sim::Faults& f) { f.silent = true; });
    const ads::AmsAddr silent = test::ControllerAddr(*controller);
    EXPECT_EQ(ads::AdsSyncReadReq(&silent, 0x4020, 0, 4, buffer), ads::kErrClientSyncTimeout);
    // The same read with only the fault lifted: its success ties the timeout to the silence, not
    // to the address or group, and shows that the client still works after a timeout.
    controller->ChangeFaults([](sim::Faults& f) { f.silent = false; });
    EXPECT_EQ(ads::AdsSyncReadReq(&silent, 0x4020, 0, 4, buffer), ads::kNoError) << "positive control";
}

}  // namespace
