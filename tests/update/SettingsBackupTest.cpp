// The settings backup file: what it holds, how it is written, and that a
// damaged one is refused.

#include "tests/support/NumericLocale.h"
#include "update/BackupStore.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace solvane;
using namespace solvane::update;
namespace fs = std::filesystem;

namespace {

SettingsBackup Example()
{
    SettingsBackup b;
    b.address = {192, 168, 1, 10};
    b.hardwareNumber = 3600;
    b.firmwareBefore = 3.99f;
    b.time = "2026-12-15T15:40:00.123Z";
    b.values = {{0, 1.5f}, {2, 0.1f}, {3, -0.75f}, {4, 3600}, {5, 12.5f}, {6, 3.125f}, {7, 1e-7f}, {8, 0.25f},
                {11, 16777216}};
    return b;
}

class BackupFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "backup-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name;
    }
    void TearDown() override
    {
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    std::string Read(const fs::path& file)
    {
        std::ifstream in(file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root_;
};

TEST(SettingsBackup, ReadsBackExactlyWhatWasWritten)
{
    const SettingsBackup b = Example();
    const std::string text = b.Text();
    EXPECT_NE(text.find("address: 192.168.1.10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("parameter 2: 0.1\n"), std::string::npos) << "the fewest digits that read back the same";
    EXPECT_NE(text.find("parameter 11: 16777216\n"), std::string::npos);
    EXPECT_NE(text.find("status: unfinished\n"), std::string::npos);

    const ParsedBackup parsed = ParseBackup(text);
    ASSERT_TRUE(parsed.backup) << parsed.error;
    EXPECT_EQ(parsed.backup->address, b.address);
    EXPECT_EQ(parsed.backup->hardwareNumber, 3600);
    EXPECT_EQ(parsed.backup->firmwareBefore, 3.99f);
    EXPECT_EQ(parsed.backup->values, b.values);
    EXPECT_FALSE(parsed.backup->completed);
}

// A Qt program runs under the user's number locale; the file is the same
// under every one, so a backup written on a German PC reads back anywhere.
TEST(SettingsBackup, IsWrittenAndReadTheSameUnderADecimalCommaLocale)
{
    const SettingsBackup b = Example();
    const std::string written = b.Text();
    const test::NumericLocale comma("de_DE.UTF-8");
    ASSERT_TRUE(comma.Active()) << "the locale de_DE.UTF-8 is not installed (scripts/setup-deps.sh generates it)";
    EXPECT_EQ(b.Text(), written);
    EXPECT_NE(written.find("firmware-before: 3.990\n"), std::string::npos) << written;
    const ParsedBackup parsed = ParseBackup(written);
    ASSERT_TRUE(parsed.backup) << parsed.error;
    EXPECT_EQ(parsed.backup->values, b.values);
    EXPECT_EQ(parsed.backup->firmwareBefore, 3.99f);
}

TEST(SettingsBackup, RefusesADamagedOrIncompleteFile)
{
    const std::string good = Example().Text();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    SettingsBackup missing = Example();
    missing.values.erase(8);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a changed digit", replaced("parameter 5: 12.5", "parameter 5: 12.6")},
        {"cut short", good.substr(0, good.size() / 2)},
        {"no checksum", good.substr(0, good.find("checksum:"))},
        {"a kept value missing", missing.Text()},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        const ParsedBackup parsed = ParseBackup(c.text);
        EXPECT_FALSE(parsed.backup) << c.what;
        EXPECT_FALSE(parsed.error.empty()) << c.what;
    }
}

TEST_F(BackupFolder, SavesInOneStepAndFindsTheUnfinishedOnesOfAnAddress)
{
    const BackupStore store(root_ / "solvane-fwupdate");
    std::string error;
    SettingsBackup b = Example();
    const auto first = store.NewUpdate(b.address, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(fs::status(store.Directory()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(BackupStore::Save(first->backup, b, &error)) << error;
    // Nothing but the backup itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.Directory()), fs::directory_iterator()), 1);

    const auto second = store.NewUpdate(b.address, &error);
    ASSERT_TRUE(second);
    ASSERT_NE(second->backup, first->backup);
    b.hardwareNumber = 3700;
    ASSERT_TRUE(BackupStore::Save(second->backup, b, &error));
    // Another instrument's backup, and a completed one, are not offered.
    SettingsBackup other = Example();
    other.address = {192, 168, 1, 100};
    const auto third = store.NewUpdate(other.address, &error);
    ASSERT_TRUE(BackupStore::Save(third->backup, other, &error));
    SettingsBackup done = Example();
    done.completed = true;
    const auto fourth = store.NewUpdate(done.address, &error);
    ASSERT_TRUE(BackupStore::Save(fourth->backup, done, &error));

    const auto found = store.UnfinishedFor({192, 168, 1, 10});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].file, second->backup) << "newest first";
    EXPECT_EQ(found[0].parsed.backup->hardwareNumber, 3700);
    EXPECT_EQ(found[1].file, first->backup);

    // A damaged one is found too, with the reason it is refused.
    std::ofstream(first->backup, std::ios::app) << "parameter 9: 1\n";
    const auto again = store.UnfinishedFor({192, 168, 1, 10});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[1].parsed.backup);
    EXPECT_FALSE(again[1].parsed.error.empty());
}

TEST_F(BackupFolder, KeepsTheLastCompletedOnesAndEveryUnfinishedOne)
{
    const BackupStore store(root_);
    std::string error;
    std::vector<fs::path> completed;
    for (std::size_t i = 0; i < BackupStore::kHistory + 5; ++i) {
        SettingsBackup b = Example();
        b.completed = i != 0;  // the oldest is unfinished
        const fs::path file = root_ / ("update-2026121" + std::to_string(1000 + i) + "-192.168.1.10.settings");
        ASSERT_TRUE(BackupStore::Save(file, b, &error)) << error;
        std::ofstream(fs::path(file).replace_extension(".log")) << "journal\n";
        if (b.completed)
            completed.push_back(file);
    }
    store.Prune();
    EXPECT_TRUE(fs::exists(root_ / "update-20261211000-192.168.1.10.settings")) << "unfinished ones stay";
    for (std::size_t i = 0; i < completed.size(); ++i) {
        const bool kept = i >= completed.size() - BackupStore::kHistory;
        EXPECT_EQ(fs::exists(completed[i]), kept) << completed[i];
        EXPECT_EQ(fs::exists(fs::path(completed[i]).replace_extension(".log")), kept);
    }
}

TEST_F(BackupFolder, AFolderThatCannotBeMadeOrWrittenIsReported)
{
    // A file where the folder should be: what a read-only or full disk does
    // to the update too, and it fails for root as well.
    std::ofstream(root_ / "solvane-fwupdate") << "in the way\n";
    const BackupStore store(root_ / "solvane-fwupdate");
    std::string error;
    EXPECT_FALSE(store.NewUpdate({10, 0, 0, 1}, &error));
    EXPECT_NE(error.find(store.Directory().string()), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(BackupStore::Save(root_ / "solvane-fwupdate" / "update-x.settings", Example(), &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
