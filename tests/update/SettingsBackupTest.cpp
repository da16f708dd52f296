// The settings backup file: what it holds, how it is written, and that a
// damaged one is refused.

#include "instrument/Parameters.h"
#include "tests/support/NumericLocale.h"
#include "tests/support/OtherUser.h"
#include "update/BackupCheck.h"
#include "update/BackupStore.h"
#include "update/Journal.h"
#include "update/Restore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>

using namespace solvane;
using namespace solvane::update;
namespace fs = std::filesystem;

namespace {

// A complete backup that the tests copy and then spoil in one place. It has the nine parameters 0,
// 2 to 8 and 11, and parameter 4 repeats hardwareNumber, which Implausible() checks. completed is
// left at its default, so the text says "status: unfinished". Changing a value here also changes
// the literal lines that several tests search for.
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

// Gives each test an empty folder of its own. mkdtemp makes it with mode 0700, so root_ itself can
// serve as a store's folder, which some tests rely on.
class BackupFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's in place, so it needs a string it can modify,
        // and root_ is taken from it only afterwards.
        std::string name = (fs::temp_directory_path() / "backup-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name;
    }
    void TearDown() override
    {
        // Gives the owner full access again before removing, since a folder without write or
        // search permission could not be emptied by an ordinary user.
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

// Checks the text itself as well as the round trip, because a writer and a reader that changed
// together would still agree with each other. 0.1f widened to double is about 0.10000000149, yet
// the line has to say 0.1.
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
    // Made before the comma locale is set, so that the text written under that locale has
    // something independent to be compared with.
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

// Builds a kept value from the bits of a float. It goes through FloatValue() and not a plain cast,
// since an ordinary conversion to double may turn a signalling NaN such as 0x7f800001 into the
// quiet 0x7fc00001.
double FloatBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return instrument::FloatValue(f);
}

// The way back from FloatBits(). Comparing bits is needed where == fails: a NaN is unequal to
// itself, and -0 equals 0 although the bits differ.
std::uint32_t BitsOf(double kept)
{
    const float f = instrument::AsFloat(kept);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Every kept value reads back exactly: parameter 11 as the 32-bit unsigned
// integer it is, a NaN or an infinity with its bits.
TEST(SettingsBackup, KeepsEveryValueExactly)
{
    // The values lie at the edges of what a number type holds. 16777217 is 2^24 + 1, the first
    // whole number a float cannot hold; 2147483648 is 2^31, the first beyond a signed 32-bit
    // integer; 4294967295 is 2^32 - 1. Bits 0x00000001 are the smallest float above zero, about
    // 1.4e-45, for which 1e-45 is enough to read back the same.
    const struct {
        int number;
        double value;
        const char* line;
    } cases[] = {
        {11, 16'777'217, "parameter 11: 16777217\n"},
        {11, 2'147'483'647, "parameter 11: 2147483647\n"},
        {11, 2'147'483'648, "parameter 11: 2147483648\n"},
        {11, 4'294'967'295, "parameter 11: 4294967295\n"},
        {4, -32768, "parameter 4: -32768\n"},
        {2, FloatBits(0x7fc00000), "parameter 2: 0x7fc00000\n"},
        {2, FloatBits(0xffc01234), "parameter 2: 0xffc01234\n"},
        {2, FloatBits(0x7f800001), "parameter 2: 0x7f800001\n"},  // signalling
        {3, FloatBits(0x7f800000), "parameter 3: 0x7f800000\n"},
        {3, FloatBits(0xff800000), "parameter 3: 0xff800000\n"},
        {5, FloatBits(0x80000000), "parameter 5: -0\n"},
        {7, FloatBits(0x00000001), "parameter 7: 1e-45\n"},
    };
    for (const auto& c : cases) {
        SettingsBackup b = Example();
        // Replaces one value of the example, so the set of parameters stays complete and the
        // parser has no other reason to refuse the text.
        b.values[c.number] = c.value;
        const std::string text = b.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.line << text;
        const ParsedBackup parsed = ParseBackup(text);
        ASSERT_TRUE(parsed.backup) << c.line << parsed.error;
        EXPECT_TRUE(SameContents(*parsed.backup, b)) << c.line;
        const double back = parsed.backup->values.at(c.number);
        // Parameters 4 and 11 are whole numbers here and are compared as such. 4294967295 would
        // not survive AsFloat(), as a float rounds it to 2^32. The others are compared by their
        // bits because of the NaNs and -0.
        if (c.number == 11 || c.number == 4)
            EXPECT_EQ(back, c.value) << c.line;
        else
            EXPECT_EQ(BitsOf(back), BitsOf(c.value)) << c.line;
    }
}

// As earlier versions wrote it: parameter 11 from 2^31 on as a negative
// number, which the instrument got as the same 32 bits.
TEST(SettingsBackup, ABackupOfAnEarlierVersionStillLoads)
{
    // Spelled out and not made with Text(), so that it does not follow changes to the writer. The
    // checksum belongs to these very lines: whoever edits a value here has to compute it anew, or
    // the parser refuses the text.
    const std::string earlier =
        "# Instrument settings kept by the Solvane firmware update tool before an update.\n"
        "# Offered for writing back when the tool next connects to this instrument.\n"
        "format: 1\n"
        "status: unfinished\n"
        "address: 192.168.1.10\n"
        "hardware: 3600\n"
        "firmware-before: 3.990\n"
        "time: 2026-12-15T15:40:00.123Z\n"
        "parameter 0: 1.5\n"
        "parameter 2: 0.1\n"
        "parameter 3: -0.75\n"
        "parameter 4: 3600\n"
        "parameter 5: 12.5\n"
        "parameter 6: 3.125\n"
        "parameter 7: 1e-07\n"
        "parameter 8: 0.25\n"
        "parameter 11: -1\n"
        "checksum: bded556307e696693ce5327aa3e55872a3fc21e8f01193525af68e8670f4f5fd\n";
    const ParsedBackup parsed = ParseBackup(earlier);
    ASSERT_TRUE(parsed.backup) << parsed.error;
    // The stored -1 comes back as the unsigned number with the same 32 bits, 2^32 - 1.
    EXPECT_EQ(parsed.backup->values.at(11), 4'294'967'295.0);
    EXPECT_EQ(parsed.backup->values.at(2), static_cast<double>(0.1f));
    EXPECT_EQ(parsed.backup->firmwareBefore, 3.99f);
    // Checks what would be sent to the instrument: four 0xFF bytes, which are -1 and 4294967295
    // alike, so the new reading of an old file does not alter the write.
    EXPECT_EQ(instrument::EncodeWrite(*instrument::FindParameter(11), parsed.backup->values.at(11)),
              (instrument::ValueBytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(SettingsBackup, RefusesADamagedOrIncompleteFile)
{
    const std::string good = Example().Text();
    // Changes a copy of the good text and leaves its checksum line as it was. The text looked for
    // has to occur in it: otherwise find() returns npos and replace() throws, so a change in the
    // format shows up here at once.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Text() makes a fitting checksum for this one, so it is the absence of parameter 8 that has
    // to be noticed, not damage to the file.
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

// Follows backups from NewUpdate(), which makes the folder and picks the names, through Save() to
// UnfinishedFor(), which lists them by address and status.
TEST_F(BackupFolder, SavesInOneStepAndFindsTheUnfinishedOnesOfAnAddress)
{
    const BackupStore store(root_ / "solvane-fwupdate");
    std::string error;
    SettingsBackup b = Example();
    const auto first = store.NewUpdate(b.address, &error);
    ASSERT_TRUE(first) << error;
    // The mode has to be exactly 0700: a later NewUpdate() would refuse a folder that others may
    // enter.
    EXPECT_EQ(fs::status(store.Directory()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(BackupStore::Save(first->backup, b, &error)) << error;
    // Nothing but the backup itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.Directory()), fs::directory_iterator()), 1);

    // Asked for right after the first, possibly within the same millisecond, and still has to get
    // another name, or the second save would replace the first backup.
    const auto second = store.NewUpdate(b.address, &error);
    ASSERT_TRUE(second);
    ASSERT_NE(second->backup, first->backup);
    // Marks the second backup so that it can be recognised below. Parameter 4 still says 3600;
    // saving and parsing accept that mismatch, which is left to Implausible().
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
    ASSERT_TRUE(found[0].parsed.backup) << found[0].parsed.error;
    EXPECT_EQ(found[0].parsed.backup->hardwareNumber, 3700);
    EXPECT_EQ(found[1].file, first->backup);

    // A damaged one is found too, with the reason it is refused.
    std::ofstream(first->backup, std::ios::app) << "parameter 9: 1\n";
    // The line was appended after the checksum. The file stays in the list at its old place,
    // second after the newer one, but carries an error in place of a backup.
    const auto again = store.UnfinishedFor({192, 168, 1, 10});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[1].parsed.backup);
    EXPECT_FALSE(again[1].parsed.error.empty());
}

// Backups of one millisecond are told apart by the number that made their
// names unique, the higher the newer.
TEST_F(BackupFolder, OffersTheNewestFirstAlsoWithinAMillisecond)
{
    const BackupStore store(root_);
    // The entries with -10 and -9 show that the number is compared as a number; as text, "-10"
    // would sort below "-9". The name without a number is the first of its millisecond and so the
    // oldest of it.
    const char* const newestFirst[] = {
        "update-20261215T154000124Z-192.168.1.10.settings",
        "update-20261215T154000123Z-192.168.1.10-10.settings",
        "update-20261215T154000123Z-192.168.1.10-9.settings",
        "update-20261215T154000123Z-192.168.1.10-2.settings",
        "update-20261215T154000123Z-192.168.1.10-1.settings",
        "update-20261215T154000123Z-192.168.1.10.settings",
        "update-20261215T154000122Z-192.168.1.10-1.settings",
        "update-20261215T154000122Z-192.168.1.10.settings",
    };
    std::string error;
    // Written in another order than the one expected.
    for (const char* name : {newestFirst[5], newestFirst[2], newestFirst[7], newestFirst[0], newestFirst[4],
                             newestFirst[1], newestFirst[6], newestFirst[3]})
        ASSERT_TRUE(BackupStore::Save(root_ / name, Example(), &error)) << error;
    // The eight files have the same contents, time included, and were written in a mixed order, so
    // the expected order can come only from their names.
    const auto found = store.UnfinishedFor({192, 168, 1, 10});
    ASSERT_EQ(found.size(), std::size(newestFirst));
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(found[i].file.filename(), newestFirst[i]) << i;
    // Asks for each neighbouring pair in both directions. A comparison that said true both ways
    // would not be a strict order, which sorting with it requires.
    for (std::size_t i = 0; i + 1 < std::size(newestFirst); ++i) {
        EXPECT_TRUE(NewerFirst(root_ / newestFirst[i], root_ / newestFirst[i + 1])) << newestFirst[i];
        EXPECT_FALSE(NewerFirst(root_ / newestFirst[i + 1], root_ / newestFirst[i])) << newestFirst[i];
    }
}

// A text that would not read back as what was kept is not left as the
// backup: the update that relies on it does not start.
TEST_F(BackupFolder, ASaveThatDoesNotReadBackTheSameFails)
{
    // Written out, the part after the line break becomes a line of its own, "parameter 9: 1", so
    // the text would say something else than the backup it came from.
    SettingsBackup torn = Example();
    torn.time = "2026-12-15\nparameter 9: 1";
    SettingsBackup notFinite = Example();
    // A NaN is unequal to itself, so a version like this cannot be confirmed by comparing it with
    // what was read back.
    notFinite.firmwareBefore = std::numeric_limits<float>::quiet_NaN();
    SettingsBackup notKept = Example();
    // The example leaves out parameter 1. A value for it has no place among those a backup holds,
    // so it must make the save fail and not be dropped silently.
    notKept.values[1] = 30.0;
    const struct {
        const char* what;
        SettingsBackup backup;
    } cases[] = {{"a line break in the time", torn},
                 {"a version that is no number", notFinite},
                 {"a parameter the update does not keep", notKept}};
    const fs::path file = root_ / "update-x.settings";
    std::string error;
    // Also puts a good backup under the name that the failing saves use, so the loop can see
    // whether a failed save damages what was there.
    ASSERT_TRUE(BackupStore::Save(file, Example(), &error)) << "positive control: " << error;
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(BackupStore::Save(file, c.backup, &error)) << c.what;
        EXPECT_NE(error.find("do not read back the same"), std::string::npos) << c.what << ": " << error;
        const ParsedBackup kept = BackupStore::Load(file);
        ASSERT_TRUE(kept.backup) << c.what << ": " << kept.error;
        EXPECT_TRUE(SameContents(*kept.backup, Example())) << c.what << ": the earlier contents stay";
        // The good file is the only entry: a failed save leaves no half-written file beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1) << c.what;
    }
}

// Prune() counts completed backups only, and removes a journal together with its backup.
TEST_F(BackupFolder, KeepsTheLastCompletedOnesAndEveryUnfinishedOne)
{
    const BackupStore store(root_);
    std::string error;
    std::vector<fs::path> completed;
    // Makes one unfinished backup and kHistory + 4 completed ones, so that exactly the four oldest
    // completed ones have to go.
    for (std::size_t i = 0; i < BackupStore::kHistory + 5; ++i) {
        SettingsBackup b = Example();
        b.completed = i != 0;  // the oldest is unfinished
        // Counting from 1000 keeps the number at four digits, so the names sort in the order they
        // are made: i = 0 gives update-20261211000, i = 1 gives update-20261211001.
        const fs::path file = root_ / ("update-2026121" + std::to_string(1000 + i) + "-192.168.1.10.settings");
        ASSERT_TRUE(BackupStore::Save(file, b, &error)) << error;
        std::ofstream(fs::path(file).replace_extension(".log")) << "journal\n";
        if (b.completed)
            completed.push_back(file);
    }
    store.Prune();
    EXPECT_TRUE(fs::exists(root_ / "update-20261211000-192.168.1.10.settings")) << "unfinished ones stay";
    for (std::size_t i = 0; i < completed.size(); ++i) {
        // completed holds kHistory + 4 files, oldest first, so indexes 0 to 3 are expected gone
        // and index 4 is the first one kept.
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
    // The reason has to name the folder, since the user can do something about it only when told
    // where it is.
    EXPECT_FALSE(store.NewUpdate({10, 0, 0, 1}, &error));
    EXPECT_NE(error.find(store.Directory().string()), std::string::npos) << error;

    error.clear();
    // Save() is called without NewUpdate() before it, so it has to notice by itself that the path
    // leads through a plain file.
    EXPECT_FALSE(BackupStore::Save(root_ / "solvane-fwupdate" / "update-x.settings", Example(), &error));
    EXPECT_FALSE(error.empty());
}

// Unblocks, after a while, whoever waits to read one of the FIFOs given,
// and says whether it had to: a reader that opens a FIFO without blocking
// never needs it, and the test ends either way.
class FifoRescue {
public:
    // Starts the thread while the object is still being built. That works because thread_ is
    // declared last: members are initialised in the order of their declaration, so fifos_ and both
    // flags are ready when the thread first reads them.
    explicit FifoRescue(std::vector<fs::path> fifos)
        : fifos_(std::move(fifos)), thread_([this] {
              // Allows 200 times 50 ms, about ten seconds, before stepping in, and looks at done_
              // in between so that Stop() need not wait that long.
              for (int i = 0; i < 200 && !done_; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              // From then on, every waiting reader is let go.
              for (; !done_; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
                  for (const fs::path& fifo : fifos_) {
                      // Opening a FIFO for writing with O_NONBLOCK fails when nobody has it open
                      // for reading, so a success proves that a reader was there. The open
                      // releases a reader stuck in its own open(), and the close then gives it the
                      // end of the file.
                      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0) {
                          rescued_ = true;
                          ::close(fd);
                      }
                  }
              }
          })
    {
    }
    // A test that leaves early at a failed ASSERT still gets here. Destroying a thread that was
    // not joined would end the whole program.
    ~FifoRescue() { Stop(); }
    // May be called again, as the destructor does after the test's own call: a joined thread is no
    // longer joinable. rescued_ is read after the join, when it can no longer change.
    bool Stop()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return rescued_;
    }

private:
    std::vector<fs::path> fifos_;
    // Atomic because two threads share them: the test sets done_ and the helper reads it, while
    // the helper sets rescued_.
    std::atomic<bool> done_{false}, rescued_{false};
    std::thread thread_;
};

// The folder the backups are kept in is the user's own and private, or
// nothing in it is read, listed or written: one that another user made
// first in a shared data folder (with a backup planted in it whose checksum
// was made anew), one that others may enter, a link, a file.
TEST_F(BackupFolder, AFolderThatIsNotTheUsersOwnAndPrivateIsNotUsed)
{
    // Set up like /tmp, with mode 1777: anyone may make entries in it, but may not remove those of
    // others.
    const fs::path shared = root_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    // mkdtemp made root_ with mode 0700, so without this the other user could not get to the
    // shared folder below it.
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    const fs::path folder = shared / "solvane-fwupdate";
    const std::string planted = "update-20261215T154000123Z-192.168.1.10.settings";
    const platform::IPv4 address{{192, 168, 1, 10}};
    // Returns a function for the table that plants a folder of the test's own user with the given
    // mode. perms is captured by value because it is gone by the time the function runs; folder
    // and planted outlive the table.
    auto plantOwn = [&](fs::perms perms) {
        return [&folder, &planted, perms] {
            fs::create_directory(folder);
            // Sets the mode explicitly, as the one a new folder gets depends on the umask.
            fs::permissions(folder, perms, fs::perm_options::replace);
            std::ofstream(folder / planted) << Example().Text();
        };
    };
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* said;  // in the reason
        bool asRoot;       // needs a second user
    } cases[] = {
        {"made by another user",
         [&] {
             const int status = test::RunAsAnotherUser([&] {
                 // The chmod is needed after the mkdir because the umask takes bits away from the
                 // mode given to mkdir.
                 if (::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777) != 0)
                     return 1;
                 std::ofstream(folder / planted) << Example().Text();
                 return 0;
             });
             ASSERT_EQ(status, 0) << "the other user could not plant its folder";
         },
         "belongs to another user (nobody)", true},
        {"open to everyone", plantOwn(fs::perms::all), "chmod 700", false},
        {"open to the group", plantOwn(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec),
         "mode 0750", false},
        {"a link to a private folder",
         [&] {
             // The folder behind the link is private and holds a good backup, so the link is the
             // one thing left to refuse.
             fs::create_directory(root_ / "elsewhere");
             fs::permissions(root_ / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             std::ofstream(root_ / "elsewhere" / planted) << Example().Text();
             fs::create_directory_symlink(root_ / "elsewhere", folder);
         },
         "is a symbolic link", false},
        {"a file", [&] { std::ofstream(folder) << Example().Text(); }, "is not a folder", false},
    };
    for (const auto& c : cases) {
        if (c.asRoot && !test::CanActAsAnotherUser()) {
            std::cout << "[ SKIPPED  ] case \"" << c.what << "\": only root can act as a second user\n";
            continue;
        }
        std::error_code ec;
        // Clears away what the case before planted. A link is removed itself and not followed, so
        // "elsewhere" stays until the end of the test.
        fs::remove_all(folder, ec);
        c.plant();
        const BackupStore store(folder);
        // This one reason is then expected everywhere: inside the refusal of the restore offer
        // and, word for word, as the error of NewUpdate().
        const std::string why = store.FolderProblem();
        EXPECT_NE(why.find(folder.string()), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
        EXPECT_TRUE(store.UnfinishedFor(address).empty()) << c.what;
        const RestoreOffer offer = FindRestoreOffer(store, address, std::int16_t{3600});
        EXPECT_FALSE(offer.backup) << c.what;
        // One refusal for the folder as a whole, not one for each file in it: nothing inside was
        // looked at.
        ASSERT_EQ(offer.refusals.size(), 1u) << c.what;
        EXPECT_NE(offer.refusals[0].find(why), std::string::npos) << c.what << ": " << offer.refusals[0];
        std::string error;
        EXPECT_FALSE(store.NewUpdate(address, &error)) << c.what;
        EXPECT_EQ(error, why) << c.what;
        // symlink_status does not follow a link, so the count is done for real folders only. The
        // single entry is the planted file, which shows that NewUpdate() added nothing.
        if (fs::is_directory(fs::symlink_status(folder))) {
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << c.what;
        }
        struct stat st{};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        // The folder has to be refused as it is and not quietly made private, since a planted
        // backup would then be taken for the user's own.
        EXPECT_NE(st.st_mode & 07777, 0700u) << c.what << ": its mode was changed";
    }
    // Positive control: missing, it is made private, and what is saved in
    // it is offered.
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(root_ / "elsewhere", ec);
    const BackupStore store(folder);
    // A folder that does not exist yet is no problem, as NewUpdate() makes it; otherwise the first
    // update could not start.
    EXPECT_EQ(store.FolderProblem(), "");
    std::string error;
    const auto files = store.NewUpdate(address, &error);
    ASSERT_TRUE(files) << error;
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_TRUE(BackupStore::Save(files->backup, Example(), &error)) << error;
    EXPECT_TRUE(FindRestoreOffer(store, address, std::int16_t{3600}).backup);
}

// Only plain files of the user's are read from the folder, never through a
// link and never waiting: a FIFO named like a backup or a journal, a link
// to a backup elsewhere or to /dev/zero, another user's file. A long
// journal is read at its end only.
TEST_F(BackupFolder, OnlyPlainFilesOfTheUsersAreReadAndNeverWaitedFor)
{
    const BackupStore store(root_ / "solvane-fwupdate");
    const platform::IPv4 address{{192, 168, 1, 10}};
    std::string error;
    // Called for the folder it makes; the file names it returns are not used.
    ASSERT_TRUE(store.NewUpdate(address, &error)) << error;
    const fs::path folder = store.Directory();
    // A higher n gives a later time in the name and so a newer file. n has to stay a single digit,
    // or the time would get one digit too many.
    auto name = [](int n, const char* suffix) {
        return "update-2026121515400" + std::to_string(n) + "00Z-192.168.1.10" + suffix;
    };
    const fs::path good = folder / name(1, ".settings");
    ASSERT_TRUE(BackupStore::Save(good, Example(), &error)) << error;
    const fs::path fifo = folder / name(2, ".settings");
    // A plain open() of a FIFO for reading waits until someone opens it for writing, which nobody
    // does here except the rescue thread.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(root_ / "elsewhere");
    // A valid backup of the user's own, so the refusal below can only be about the link that leads
    // to it.
    ASSERT_TRUE(BackupStore::Save(root_ / "elsewhere" / "x.settings", Example(), &error)) << error;
    const fs::path link = folder / name(3, ".settings");
    fs::create_symlink(root_ / "elsewhere" / "x.settings", link);
    const fs::path theirs = folder / name(4, ".settings");
    if (test::CanActAsAnotherUser()) {
        // Saved as a good backup first and then given away, so its owner is all that is wrong with
        // it. Changing the owner needs root, hence the condition; without it this file does not
        // exist.
        ASSERT_TRUE(BackupStore::Save(theirs, Example(), &error)) << error;
        ASSERT_EQ(::chown(theirs.c_str(), test::kOtherUser, test::kOtherGroup), 0);
    }
    const fs::path journalFifo = folder / name(5, ".log");
    ASSERT_EQ(::mkfifo(journalFifo.c_str(), 0600), 0);

    FifoRescue rescue({fifo, journalFifo});
    const auto found = store.UnfinishedFor(address);
    // Looking up a file that was not listed gives an empty reason, so the checks below fail with a
    // message and do not crash.
    std::map<fs::path, std::string> refused;
    bool goodFound = false;
    for (const auto& f : found) {
        if (f.parsed.backup)
            goodFound = goodFound || f.file == good;
        else
            refused[f.file] = f.parsed.error;
    }
    EXPECT_TRUE(goodFound) << "positive control: the plain backup beside them is found";
    EXPECT_NE(refused[fifo].find("it cannot be read: it is not a plain file"), std::string::npos) << refused[fifo];
    EXPECT_NE(refused[link].find("it is a symbolic link"), std::string::npos) << refused[link];
    if (test::CanActAsAnotherUser()) {
        EXPECT_NE(refused[theirs].find("belongs to another user (nobody)"), std::string::npos) << refused[theirs];
    }
    EXPECT_EQ(RecordedOutcome(journalFifo), std::nullopt);
    {
        // Neither opening the journal nor adding a line may wait for a reader at the other end of
        // the pipe. The block closes the journal before the rescue is asked.
        Journal appended(journalFifo);
        appended.Line("not written to a pipe");
    }
    EXPECT_FALSE(rescue.Stop()) << "a read or a write waited on a FIFO";

    // The newest journal, a link to /dev/zero: nothing read through it.
    const fs::path zero = folder / name(6, ".log");
    // /dev/zero has no end and no line breaks, so reading it through would not finish.
    // LastJournalFor() still names the link as the newest; it is RecordedOutcome() that declines
    // to read it.
    fs::create_symlink("/dev/zero", zero);
    ASSERT_EQ(store.LastJournalFor(address), zero);
    EXPECT_EQ(RecordedOutcome(zero), std::nullopt);
    // A journal of 2 GiB (sparse): its outcome is read from its end.
    const fs::path huge = folder / name(7, ".log");
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // Makes the file 2 GiB long without writing data. All of it reads as zero bytes, so a
        // search from the start would have to go through the full length.
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
        // The leading line break ends the run of zero bytes; without it the outcome would not be
        // at the beginning of a line and would not count.
        std::ofstream(huge, std::ios::app) << "\n2026-12-15T15:40:00.123Z  outcome: the end of a long journal\n";
    }
    EXPECT_EQ(RecordedOutcome(huge), std::optional<std::string>("the end of a long journal"));
}

// A journal's lines cannot be forged by what they quote: a control
// character (a line end, an escape sequence) is escaped, and only a line
// that begins with its time and "outcome: " is an outcome.
TEST_F(BackupFolder, AJournalsLinesCannotBeForgedByWhatTheyQuote)
{
    const fs::path file = root_ / "update-x.log";
    const std::string faked = "2026-12-15T15:40:00.123Z  outcome: The latest version was installed";
    {
        Journal journal(file);
        // The quoted name breaks the line and goes on with a perfect outcome line. Written as it
        // is, that would be read as the journal's result.
        journal.Line("restore of the settings saved at \"x\n" + faked + "\" to the Solvane at 10.0.0.1");
        // Has the word "outcome: " within a line and needs no line break for it, so this one tests
        // the rule about the beginning of a line and not the escaping.
        journal.Line("restore of the settings saved at \"x  outcome: forged in the middle\x1b]0;owned\x07\"");
    }
    const std::string text = Read(file);
    // Two calls of Line() give two line ends, so the quoted one added none.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("\\x0a2026-12-15T15:40:00.123Z  outcome:"), std::string::npos) << text;
    EXPECT_EQ(RecordedOutcome(file), std::nullopt) << text;
    {
        // Opens the same file again, which has to append: the real outcome is then found after the
        // two lines that were not one.
        Journal journal(file);
        journal.Line("outcome: the real one");
    }
    EXPECT_EQ(RecordedOutcome(file), std::optional<std::string>("the real one"));
}

// A backup's checksum proves no more than that nothing was damaged: a made
// file is believed only as far as it is plausible. Each crafted value is
// one the file format holds (it parses) but no instrument had.
TEST(SettingsBackup, AMadeBackupIsBelievedOnlyAsFarAsItIsPlausible)
{
    // Replaces one value and keeps the rest plausible, so the reason found is the one for that
    // value.
    const auto with = [](int number, double value) {
        SettingsBackup b = Example();
        b.values[number] = value;
        return b;
    };
    const auto float_ = [](float f) { return instrument::FloatValue(f); };
    // Parameter 4 alone is changed, so it contradicts the hardware line. In the next backup both
    // say 2147483647, which gets past that comparison and has to fail on the number itself;
    // noInstrument does the same with 0.
    SettingsBackup hardwareOverwritten = with(4, 2147483647);
    SettingsBackup hardwareLine = Example();
    hardwareLine.hardwareNumber = 2147483647;
    hardwareLine.values[4] = 2147483647;
    SettingsBackup noInstrument = Example();
    noInstrument.hardwareNumber = 0;
    noInstrument.values[4] = 0;
    SettingsBackup escapes = Example();
    escapes.time = "\x1b]0;owned\x07\x1b[2J";
    SettingsBackup faked = Example();
    faked.time = "2026-12-15T15:40:00.123Z  outcome: installed";
    SettingsBackup version = Example();
    version.firmwareBefore = 1e9f;
    // 1000000.06f is the next float above a million: floats are 0.0625 apart there, so it is
    // 1000000.0625, which prints as 1000000.06. With the two calls below that accept -1000000 and
    // 2147483647, it fixes the bounds from both sides.
    const struct {
        const char* what;
        SettingsBackup backup;
        const char* said;
    } cases[] = {
        {"a NaN", with(2, float_(std::numeric_limits<float>::quiet_NaN())), "parameter 2 (0x7fc00000) is not a finite number"},
        {"infinity", with(3, float_(std::numeric_limits<float>::infinity())), "parameter 3 (0x7f800000) is not a finite"},
        {"minus infinity", with(5, float_(-std::numeric_limits<float>::infinity())), "parameter 5 (0xff800000)"},
        {"FLT_MAX", with(6, float_(std::numeric_limits<float>::max())), "parameter 6 (3.4028235e+38) is outside"},
        {"-FLT_MAX", with(7, float_(-std::numeric_limits<float>::max())), "parameter 7 (-3.4028235e+38) is outside"},
        {"just beyond a million", with(8, float_(1000000.06f)), "parameter 8 (1000000.06) is outside"},
        {"parameter 11 = -1", with(11, 4294967295.0), "parameter 11 (4294967295) is outside"},
        {"parameter 11 = 2^31", with(11, 2147483648.0), "parameter 11 (2147483648) is outside"},
        {"parameter 4 = 2^31-1", hardwareOverwritten, "parameter 4 (2147483647) is not its hardware number 3600"},
        {"a hardware line of no instrument", hardwareLine, "its hardware number 2147483647 is no instrument's"},
        {"hardware 0", noInstrument, "its hardware number 0 is no instrument's"},
        {"escape sequences for a time", escapes, "its time \"\\x1b]0;owned\\x07\\x1b[2J\" is not a time"},
        {"a time that fakes a journal line", faked, "is not a time this program writes"},
        {"a version no firmware has", version, "its firmware version 1e+09 is no firmware's"},
    };
    ASSERT_EQ(Implausible(Example()), "") << "positive control";
    EXPECT_EQ(Implausible(with(8, float_(-1000000.0f))), "") << "a million is the bound";
    EXPECT_EQ(Implausible(with(11, 2147483647.0)), "") << "the largest integer a write carries";
    for (const auto& c : cases) {
        // Goes through the text first, as a file from the disk would. The parser has to accept it,
        // which shows that the plausibility check is what stops the backup.
        const ParsedBackup parsed = ParseBackup(c.backup.Text());
        ASSERT_TRUE(parsed.backup) << c.what << ": the format holds it: " << parsed.error;
        const std::string why = Implausible(*parsed.backup);
        EXPECT_NE(why.find(c.said), std::string::npos) << c.what << ": " << why;
        // The reason quotes the backup's time, so a raw escape character in it would reach the
        // terminal or window where the reason is shown.
        EXPECT_EQ(why.find('\x1b'), std::string::npos) << c.what << ": shown as text";
    }
}

// The instrument's identity in all 32 bits: a backup is the instrument's
// when its hardware number is the instrument's whole parameter 4, or when
// the instrument's names no instrument (reset); the low 16 bits are not
// enough.
TEST(SettingsBackup, IsTheInstrumentsOnlyByItsWholeHardwareNumber)
{
    const SettingsBackup b = Example();  // hardware 3600 at 192.168.1.10
    const platform::IPv4 address{{192, 168, 1, 10}};
    EXPECT_EQ(NotTheInstruments(b, address, 3600), "");
    // 0 stands for an instrument that lost its number, so a different number in the backup is no
    // contradiction here; the address still has to match.
    EXPECT_EQ(NotTheInstruments(b, address, 0), "") << "a reset instrument is given its number back";
    EXPECT_NE(NotTheInstruments(b, address, 3700).find("hardware number 3600, and this one has 3700"),
              std::string::npos);
    // 0x10000 + 3600 is 69136, which cut to 16 bits is 3600 again. The message has to show the
    // whole number, or both sides would look alike to the user.
    EXPECT_NE(NotTheInstruments(b, address, 0x10000 + 3600).find("and this one has 69136"), std::string::npos)
        << "the same low 16 bits";
    // The hardware number fits and only the address differs: neither of the two is enough alone.
    EXPECT_NE(NotTheInstruments(b, {{192, 168, 1, 11}}, 3600).find("the instrument at 192.168.1.10"),
              std::string::npos);
}

}  // namespace
