// The firmware download on the Windows side of the platform, byte for byte.

#include "ads/AmsFrame.h"
#include "firmware/DownloadFirmware.h"
#include "firmware/FirmwareImage.h"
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

using Bytes = std::vector<std::uint8_t>;

Bytes Frame(const ads::AmsNetId& target, const ads::AmsNetId& source, std::uint16_t command, const Bytes& data,
            std::uint32_t invoke)
{
    Bytes f;
    ads::AppendU16(f, 0);
    ads::AppendU32(f, static_cast<std::uint32_t>(32 + data.size()));
    f.insert(f.end(), target.b, target.b + 6);
    ads::AppendU16(f, 800);
    f.insert(f.end(), source.b, source.b + 6);
    ads::AppendU16(f, 32779);
    ads::AppendU16(f, command);
    ads::AppendU16(f, 0);
    ads::AppendU32(f, static_cast<std::uint32_t>(data.size()));
    ads::AppendU32(f, 0);
    ads::AppendU32(f, invoke);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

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
    const platform::IPv4 host = sent.front().peer;
    const ads::AmsNetId source{{host[0], host[1], host[2], host[3], 1, 1}};
    const ads::AmsNetId target = controller->NetId();
    std::vector<Bytes> expected = {
        Frame(target, source, 0x5001, {0x01, 0x04, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1),
        Frame(target, source, 0x5001, {0xCA}, 2),
        Frame(target, source, 0x5001, {0x11}, 3),
        Frame(target, source, 0x5001, {0x0E}, 4),
        Frame(target, source, 0x5001, {0xCE, 0x01, 0x00, 0x00}, 5),
    };
    const auto image = firmware::FirmwareImage::Embedded();
    for (std::size_t k = 0; k < image.RecordCount(); ++k) {
        const auto record = image.Record(k);
        expected.push_back(Frame(target, source, 0x5006, Bytes(record.begin(), record.end()), 0));
    }
    expected.push_back(Frame(target, source, 0x5001, {0x14, 0x00, 0x00}, 6));
    expected.push_back(Frame(target, source, 0x5001, {0xD4}, 7));
    expected.push_back(Frame(target, source, 0x5001, {0xC4}, 8));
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
