// The firmware download on the Windows side of the platform, byte for byte.

#include "firmware/DownloadFirmware.h"
#include "tests/firmware/ExpectedFrames.h"
#include "tests/firmware/RecordingClock.h"
#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace solvane;
using namespace std::chrono_literals;

namespace {

TEST(DownloadOnWindows, SendsTheImageByteForByteAndTheControllerTakesIt)
{
    sim::ControllerOptions options;
    options.bootDelay = 5ms;
    auto controller = test::StartSim(options);
    const auto ip = controller->AddressBytes();
    std::vector<std::string> timeline;
    test::RecordingClock clock(timeline);
    ASSERT_EQ(firmware::DownloadFirmware(ip[0], ip[1], ip[2], ip[3], clock), firmware::kDownloadDone);

    const auto sent = controller->DownloadFrames();
    ASSERT_EQ(sent.size(), 55u);
    const auto expected = test::ExpectedFrames(controller->NetId(), sent.front().peer);
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].bytes, expected[i]) << "frame " << i + 1;

    EXPECT_EQ(controller->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
    ASSERT_TRUE(test::WaitUntil([&] { return controller->Restarts() == 1; }));
    EXPECT_TRUE(controller->LastDownload().accepted) << controller->LastDownload().reason;
    EXPECT_EQ(controller->FirmwareMinor(), 3u);
}

TEST(DownloadOnWindows, NobodyListeningFailsTheConnect)
{
    std::vector<std::string> timeline;
    test::RecordingClock clock(timeline);
    EXPECT_EQ(firmware::DownloadFirmware(127, 254, 253, 251, clock), firmware::kDownloadConnectFailed);
}

}  // namespace
