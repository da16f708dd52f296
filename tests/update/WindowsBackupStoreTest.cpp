// The settings backups in the Windows user's folder.

#include "tests/support/SimHelpers.h"
#include "update/BackupStore.h"
#include "update/Journal.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace solvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

update::SettingsBackup SomeBackup(const platform::IPv4& address)
{
    update::SettingsBackup b;
    b.address = address;
    b.hardwareNumber = 3600;
    b.firmwareBefore = 4.2f;
    b.time = update::TimeStamp();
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
    const fs::path folder = fs::path(::_wgetenv(L"LOCALAPPDATA")) / "store-test";
    const update::BackupStore store(folder);
    const platform::IPv4 address{{127, 0, 0, 9}};
    std::string error;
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
    const auto unfinished = store.UnfinishedFor(address);
    EXPECT_TRUE(unfinished.empty()) << (unfinished.empty() ? std::string() : unfinished[0].parsed.error);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file stays behind";
}

TEST(BackupStoreOnWindows, AFolderThatIsNotThereFailsTheSaveWithItsName)
{
    const fs::path file = fs::path(::_wgetenv(L"LOCALAPPDATA")) / "no-such-folder" / "x.settings";
    std::string error;
    EXPECT_FALSE(update::BackupStore::Save(file, SomeBackup(platform::IPv4{{127, 0, 0, 9}}), &error));
    EXPECT_NE(error.find("x.settings"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(file));
}

// The program's folder is the user's own: one made by the program lets no
// other account in; one that lets every account read it (as a folder made
// without an access list of its own does here), or that is a file, is not
// used, and the reason names it. Only plain files of the user's are read.
TEST(BackupStoreOnWindows, AFolderOtherAccountsMayUseIsNotUsed)
{
    const fs::path local(::_wgetenv(L"LOCALAPPDATA"));
    const platform::IPv4 address{{127, 0, 0, 9}};
    const fs::path open = local / "open-store";
    fs::create_directory(open);
    const update::BackupStore openStore(open);
    std::ofstream(open / "update-20261215T154000123Z-127.0.0.9.settings") << SomeBackup(address).Text();
    const std::string why = openStore.FolderProblem();
    EXPECT_NE(why.find("open-store"), std::string::npos) << why;
    EXPECT_NE(why.find("may be used by other accounts"), std::string::npos) << why;
    EXPECT_TRUE(openStore.UnfinishedFor(address).empty());
    std::string error;
    EXPECT_FALSE(openStore.NewUpdate(address, &error));
    EXPECT_EQ(error, why);

    std::ofstream(local / "file-store") << "in the way\n";
    EXPECT_NE(update::BackupStore(local / "file-store").FolderProblem().find("is not a folder"), std::string::npos);

    // Positive control: the program's own folder.
    const fs::path own = local / "own-store";
    const update::BackupStore store(own);
    const auto files = store.NewUpdate(address, &error);
    ASSERT_TRUE(files) << error;
    EXPECT_EQ(store.FolderProblem(), "");
    ASSERT_TRUE(update::BackupStore::Save(files->backup, SomeBackup(address), &error)) << error;
    EXPECT_EQ(store.UnfinishedFor(address).size(), 1u);

    // A folder where a backup's name is: no plain file, not read.
    const fs::path folderFile = own / "update-20261215T154000123Z-127.0.0.9.settings";
    fs::create_directory(folderFile);
    const update::ParsedBackup parsed = update::BackupStore::Load(folderFile);
    EXPECT_FALSE(parsed.backup);
    EXPECT_TRUE(parsed.unreadable) << parsed.error;
    EXPECT_EQ(update::RecordedOutcome(folderFile), std::nullopt);
}

// Another program (an antivirus scanner, a backup or sync tool) holds the
// backup open without sharing its deletion, as such programs do with a file
// just written.
class HeldBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        files_ = store_.NewUpdate(address_, &error);
        ASSERT_TRUE(files_.has_value()) << error;
        ASSERT_TRUE(update::BackupStore::Save(files_->backup, backup_, &error)) << error;
    }
    HANDLE Hold() const
    {
        return ::CreateFileW(files_->backup.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // The save's new text beside the backup, before it takes its place.
    bool ScratchThere() const
    {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec))
            if (e.path().filename().wstring().front() == L'.')
                return true;
        return false;
    }
    int Entries() const
    {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_))
            ++n;
        return n;
    }

    const fs::path folder_ = fs::path(::_wgetenv(L"LOCALAPPDATA")) / ("held-" + std::to_string(::GetTickCount64()));
    const update::BackupStore store_{folder_};
    const platform::IPv4 address_{{127, 0, 0, 9}};
    update::SettingsBackup backup_ = SomeBackup(address_);
    std::optional<update::UpdateFiles> files_;
};

// Held for 200 ms while the update closes its backup: the save waits for
// it, the backup is completed, nothing stays beside it.
TEST_F(HeldBackupTest, AFileHeldOpenForAMomentIsWaitedFor)
{
    const HANDLE held = Hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Positive control: held so, it cannot be replaced at once.
    const fs::path other = folder_ / "other.txt";
    std::ofstream(other) << "other";
    ASSERT_FALSE(::MoveFileExW(other.c_str(), files_->backup.c_str(), MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(::DeleteFileW(other.c_str()));
    std::thread release([&] {
        test::WaitUntil([&] { return ScratchThere(); }, 60s);
        std::this_thread::sleep_for(200ms);
        ::CloseHandle(held);
    });
    backup_.completed = true;
    std::string error;
    const bool saved = update::BackupStore::Save(files_->backup, backup_, &error);
    release.join();
    ASSERT_TRUE(saved) << error;
    const auto loaded = update::BackupStore::Load(files_->backup);
    ASSERT_TRUE(loaded.backup.has_value()) << loaded.error;
    EXPECT_TRUE(loaded.backup->completed);
    EXPECT_EQ(Entries(), 1) << "the save's scratch file stayed behind";
}

// Held for good: the save fails after its brief wait, names the file, and
// leaves the old backup as it was, open and offered again.
TEST_F(HeldBackupTest, AFileHeldForGoodFailsTheSaveAndKeepsTheOldOne)
{
    const HANDLE held = Hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    backup_.completed = true;
    std::string error;
    const bool saved = update::BackupStore::Save(files_->backup, backup_, &error);
    ::CloseHandle(held);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(files_->backup.filename().string()), std::string::npos) << error;
    EXPECT_EQ(store_.UnfinishedFor(address_).size(), 1u);
    EXPECT_EQ(Entries(), 1) << "the save's scratch file stayed behind";
}

}  // namespace
