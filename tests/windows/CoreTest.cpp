// The core on the Windows side of the platform: the ADS client against the
// simulated controller in this process, the firmware download byte for byte,
// and the settings backups in the user's folder.

#include "ads/AdsLib.h"
#include "ads/AmsFrame.h"
#include "firmware/DownloadFirmware.h"
#include "firmware/FirmwareImage.h"
#include "tests/firmware/RecordingClock.h"
#include "tests/support/SimHelpers.h"
#include "update/BackupStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>

using namespace solvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AdsClientOnWindows, ReadsWritesAndChangesTheRunState)
{
    auto controller = test::StartSim();
    test::AdsPortGuard port;
    const ads::AmsAddr addr = test::ControllerAddr(*controller);
    const std::uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(ads::AdsSyncWriteReq(&addr, 0x4020, 10, 4, data), ads::kNoError);
    std::uint8_t back[4] = {};
    ASSERT_EQ(ads::AdsSyncReadReq(&addr, 0x4020, 10, 4, back), ads::kNoError);
    EXPECT_EQ(Bytes(back, back + 4), Bytes(data, data + 4));

    // Null data with length 0 sends the state change without a payload. The order of the two
    // matters, since the simulator's list is compared in sequence.
    ASSERT_EQ(ads::AdsSyncWriteControlReq(&addr, ads::kAdsStateStop, 0, 0, nullptr), ads::kNoError);
    ASSERT_EQ(ads::AdsSyncWriteControlReq(&addr, ads::kAdsStateRun, 0, 0, nullptr), ads::kNoError);
    EXPECT_EQ(controller->WriteControlStates(),
              (std::vector<std::uint16_t>{ads::kAdsStateStop, ads::kAdsStateRun}));
    EXPECT_EQ(controller->ConnectionsAccepted(), 1) << "one connection carries every request";
}

TEST(AdsClientOnWindows, NobodyListeningAndNoAnswerAreTheirOwnCodes)
{
    test::AdsPortGuard port(300);
    // A loopback address of no simulator: refused at once.
    const ads::AmsAddr nobody{ads::AmsNetId{{127, 254, 253, 252, 1, 1}}, instrument::kControllerAdsPort};
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(ads::AdsSyncReadReq(&nobody, 0x4020, 0, 4, buffer), ads::kErrTargetMachineNotFound);

    auto controller = test::StartSim();
    controller->SetSilent(true);
    const ads::AmsAddr silent = test::ControllerAddr(*controller);
    // The connection stands but no reply comes, so the request ends with the time-out code; where
    // nobody listens, the connection itself fails and gives the other code.
    EXPECT_EQ(ads::AdsSyncReadReq(&silent, 0x4020, 0, 4, buffer), ads::kErrClientSyncTimeout);
    controller->SetSilent(false);
    EXPECT_EQ(ads::AdsSyncReadReq(&silent, 0x4020, 0, 4, buffer), ads::kNoError) << "positive control";
}

// Builds the frame the controller should receive: a 6-byte prefix, a 32-byte header and the data.
// The header holds the two net IDs with their ports, the command, the data length and the invoke
// number. It is written out field by field here, so a change in what the download sends shows as a
// difference.
Bytes Frame(const ads::AmsNetId& target, const ads::AmsNetId& source, std::uint16_t command, const Bytes& data,
            std::uint32_t invoke)
{
    Bytes f;
    ads::AppendU16(f, 0);
    // The length counts what follows it: a one-byte command gives 33 in a frame of 39 bytes.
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
    // Five frames open the download and three close it, which leaves 47 for the image records. An
    // embedded image with another record count changes this number. The assertion also keeps
    // front() below from an empty list.
    ASSERT_EQ(sent.size(), 55u);
    const platform::IPv4 host = sent.front().peer;
    // The host's own address depends on the machine, so the source net ID is built from the peer
    // the controller saw, followed by 1 and 1.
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
    // Each record travels unchanged in a frame of its own under command 0x5006 with invoke number
    // 0. The numbered commands carry on after them, so the closing three are 6 to 8.
    for (std::size_t k = 0; k < image.RecordCount(); ++k) {
        const auto record = image.Record(k);
        expected.push_back(Frame(target, source, 0x5006, Bytes(record.begin(), record.end()), 0));
    }
    expected.push_back(Frame(target, source, 0x5001, {0x14, 0x00, 0x00}, 6));
    expected.push_back(Frame(target, source, 0x5001, {0xD4}, 7));
    expected.push_back(Frame(target, source, 0x5001, {0xC4}, 8));
    // The loop below indexes both lists by the same i, so their lengths have to match first.
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].bytes, expected[i]) << "frame " << i + 1;

    EXPECT_EQ(controller->WriteControlStates(), (std::vector<std::uint16_t>{6, 5}));
    // The controller restarts in its own time, so the test waits for the restart to be counted
    // before it reads the verdict and the new version.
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

update::SettingsBackup SomeBackup(const platform::IPv4& address)
{
    update::SettingsBackup b;
    b.address = address;
    b.hardwareNumber = 3600;
    b.firmwareBefore = 4.2f;
    b.time = update::TimeStamp();
    // The keys have gaps (1, 9 and 10 are absent). Some values, such as 0.1, have no exact float,
    // and 16777216 is 2 to the 24th, the end of the range where a float holds every whole number.
    // The completed mark stays at its default, which the store counts as unfinished.
    b.values = {{0, 1.5f}, {2, 0.1f}, {3, -0.75f}, {4, 3600}, {5, 12.5f}, {6, 3.125f}, {7, 1e-7f}, {8, 0.25f},
                {11, 16777216}};
    return b;
}

TEST(BackupStoreOnWindows, LivesInTheUsersLocalAppData)
{
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    const update::BackupStore store = update::BackupStore::ForUser();
    EXPECT_EQ(store.Directory(), fs::path(local) / "solvane-fwupdate");
}

TEST(BackupStoreOnWindows, SavesReplacesFindsAndCompletes)
{
    // The counts below, one unfinished backup and one directory entry, hold if this folder starts
    // out empty.
    const fs::path folder = fs::path(::_wgetenv(L"LOCALAPPDATA")) / "store-test";
    const update::BackupStore store(folder);
    const platform::IPv4 address{{127, 0, 0, 9}};
    std::string error;
    // The store decides the file names, and after this call the folder exists; Save then writes to
    // the path it returned.
    const auto files = store.NewUpdate(address, &error);
    ASSERT_TRUE(files.has_value()) << error;
    EXPECT_TRUE(fs::is_directory(folder));

    update::SettingsBackup backup = SomeBackup(address);
    ASSERT_TRUE(update::BackupStore::Save(files->backup, backup, &error)) << error;
    auto found = store.UnfinishedFor(address);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, files->backup);
    ASSERT_TRUE(found[0].parsed.backup.has_value()) << found[0].parsed.error;

    // Saved again over the first: replaced in one step, nothing left beside it.
    backup.completed = true;
    ASSERT_TRUE(update::BackupStore::Save(files->backup, backup, &error)) << error;
    const auto loaded = update::BackupStore::Load(files->backup);
    ASSERT_TRUE(loaded.backup.has_value()) << loaded.error;
    EXPECT_TRUE(loaded.backup->completed);
    // The file is still there, but its completed mark keeps it out of the unfinished ones.
    EXPECT_TRUE(store.UnfinishedFor(address).empty());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file stays behind";
}

TEST(BackupStoreOnWindows, AFolderThatIsNotThereFailsTheSaveWithItsName)
{
    const fs::path file = fs::path(::_wgetenv(L"LOCALAPPDATA")) / "no-such-folder" / "x.settings";
    std::string error;
    // Save does not make the missing folder: it fails, and the error names the file.
    EXPECT_FALSE(update::BackupStore::Save(file, SomeBackup(platform::IPv4{{127, 0, 0, 9}}), &error));
    EXPECT_NE(error.find("x.settings"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
