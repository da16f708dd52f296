// The update procedure against the simulated instrument: the values it keeps,
// saves and writes back, when it closes a backup, and that it does not start
// without its lock.

#include "tests/support/LogindStandIn.h"
#include "tests/support/NoDescriptorLeft.h"
#include "tests/support/ScopedEnvironment.h"
#include "instrument/Parameters.h"
#include "link/DeviceDriver.h"
#include "tests/support/SimHelpers.h"
#include "update/BackupStore.h"
#include "platform/SingleInstance.h"
#include "update/Restore.h"
#include "update/WriteBack.h"
#include "update/UpdateEngine.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace solvane;
using namespace solvane::update;
namespace fs = std::filesystem;

namespace {

class NoReport : public UpdateReporter {
public:
    void Progress(int) override {}
};

double FloatBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return instrument::FloatValue(f);
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class UpdateEngineTest : public ::testing::Test {
protected:
    explicit UpdateEngineTest(double clockFactor = 20.0) : clock_(clockFactor) {}

    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "engine-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        root_ = name;
        store_.emplace(root_ / "store");
    }
    void TearDown() override
    {
        driver_.Disconnect();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    bool Connect(const sim::SimulatedController& controller)
    {
        const auto b = controller.AddressBytes();
        return driver_.Connect(b[0], b[1], b[2], b[3]) == link::kSucceeded;
    }

    UpdateResult Run(const sim::SimulatedController& controller, DownloadSeam download = {})
    {
        UpdateSeams seams;
        seams.clock = &clock_;
        seams.ping = [](const std::string&, std::uint32_t) { return true; };
        seams.download = std::move(download);
        UpdateEngine engine(driver_, seams, reporter_, &*store_);
        return engine.Run(platform::IPv4{controller.AddressBytes()});
    }

    // The value bytes of the last write of a parameter the controller got.
    static std::optional<instrument::ValueBytes> LastWrite(const sim::SimulatedController& controller, int number)
    {
        std::optional<instrument::ValueBytes> last;
        for (const auto& c : controller.Commands())
            if (c.code == instrument::kWriteParameter && c.parameter == number)
                last = instrument::ValueBytes{c.bytes[12], c.bytes[13], c.bytes[14], c.bytes[15]};
        return last;
    }

    static int Writes(const sim::SimulatedController& controller)
    {
        int n = 0;
        for (const auto& c : controller.Commands())
            n += c.code == instrument::kWriteParameter ? 1 : 0;
        return n;
    }

    // What an earlier update of the instrument at address kept, other than
    // what the simulator holds, saved and left open; the files it went to.
    auto SaveEarlierSettings(const platform::IPv4& address)
    {
        SettingsBackup saved;
        saved.address = address;
        saved.hardwareNumber = 3600;
        saved.firmwareBefore = 4.2f;
        saved.time = TimeStamp();
        saved.values = {{0, 9.5}, {2, 7.5}, {3, 0.25}, {4, 3600}, {5, 12.5}, {6, 3.125}, {7, 1.0}, {8, 0.25}, {11, 4711}};
        std::string error;
        const auto files = store_->NewUpdate(address, &error);
        EXPECT_TRUE(files) << error;
        if (files) {
            EXPECT_TRUE(BackupStore::Save(files->backup, saved, &error)) << error;
        }
        return files;
    }

    fs::path root_;
    std::optional<BackupStore> store_;
    platform::ScaledClock clock_;
    link::DeviceDriver driver_{clock_};
    NoReport reporter_;
};

instrument::ValueBytes Bytes(std::uint32_t u)
{
    instrument::ValueBytes v;
    std::memcpy(v.data(), &u, 4);
    return v;
}

// Each value the instrument reported goes back as it was: parameter 11 as
// the 32-bit integer, a NaN and an infinity with their bits.
TEST_F(UpdateEngineTest, KeptValuesAreSavedAndWrittenBackExactly)
{
    for (const std::uint32_t eleven : {16'777'217u, 2'147'483'647u, 4'294'967'295u}) {
        SCOPED_TRACE(eleven);
        sim::ControllerOptions options;
        options.parameters[11] = eleven;
        options.parameters[2] = FloatBits(0x7fc01234);  // a quiet NaN with a payload
        options.parameters[3] = FloatBits(0xff800000);  // -infinity
        auto controller = test::StartSim(options);
        ASSERT_TRUE(Connect(*controller));
        const UpdateResult result = Run(*controller);
        ASSERT_EQ(result.outcome, Outcome::Installed) << result.message;

        const std::string text = ReadFile(result.files.backup);
        EXPECT_NE(text.find("parameter 11: " + std::to_string(eleven) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("parameter 2: 0x7fc01234\n"), std::string::npos) << text;
        EXPECT_NE(text.find("parameter 3: 0xff800000\n"), std::string::npos) << text;
        const ParsedBackup saved = BackupStore::Load(result.files.backup);
        ASSERT_TRUE(saved.backup) << saved.error;
        EXPECT_EQ(saved.backup->values.at(11), static_cast<double>(eleven));
        EXPECT_TRUE(instrument::SameFloatBits(saved.backup->values.at(2), FloatBits(0x7fc01234)));
        EXPECT_TRUE(saved.backup->completed);

        // The restarted controller had its factory values; what it got back:
        const auto written11 = LastWrite(*controller, 11);
        ASSERT_TRUE(written11.has_value());
        EXPECT_EQ(*written11, Bytes(eleven));
        const auto written2 = LastWrite(*controller, 2);
        ASSERT_TRUE(written2.has_value());
        EXPECT_EQ(*written2, Bytes(0x7fc01234));
        const auto written3 = LastWrite(*controller, 3);
        ASSERT_TRUE(written3.has_value());
        EXPECT_EQ(*written3, Bytes(0xff800000));
        EXPECT_EQ(controller->Parameter(11), static_cast<double>(eleven));
        driver_.Disconnect();
        store_.emplace(root_ / ("store-" + std::to_string(eleven)));
    }
}

// The hardware number is kept whole: an instrument whose parameter 4 has
// more than the 16 bits the record keeps gets back all 32, and its backup
// names it by all 32.
TEST_F(UpdateEngineTest, TheHardwareNumberIsKeptWithAllItsBits)
{
    sim::ControllerOptions options;
    options.hardwareNumber = 0x10000 + 3600;  // the record keeps 3600
    auto controller = test::StartSim(options);
    ASSERT_TRUE(Connect(*controller));
    ASSERT_EQ(driver_.Link().CopyParameters().hardwareNumber, 3600);
    ASSERT_EQ(driver_.Link().FullHardwareNumber(), 69136);
    const UpdateResult result = Run(*controller);
    ASSERT_EQ(result.outcome, Outcome::Installed) << result.message;
    const std::string text = ReadFile(result.files.backup);
    EXPECT_NE(text.find("hardware: 69136\n"), std::string::npos) << text;
    EXPECT_NE(text.find("parameter 4: 69136\n"), std::string::npos) << text;
    const auto written = LastWrite(*controller, 4);
    if (written) {
        EXPECT_EQ(*written, Bytes(69136)) << "written back whole, or not at all";
    }
    EXPECT_EQ(controller->Parameter(4), 69136.0);
}

// A download that got no reply does not prove the controller kept its
// settings: the backup stays open. When the instrument, connected next,
// holds every saved value, the backup is closed without a write; when a value
// differs, it is offered.
class NoReplyTest : public UpdateEngineTest {
protected:
    // Fifteen downloads of twenty reconnect tries each, quickly.
    NoReplyTest() : UpdateEngineTest(100.0) {}

    // Runs an update whose controller goes away at the download; the backup.
    fs::path UpdateWithoutReply(sim::ControllerOptions& options)
    {
        auto controller = test::StartSim(options);
        options.address = controller->Address();
        EXPECT_TRUE(Connect(*controller));
        const UpdateResult result = Run(*controller, [&controller](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
            controller->Stop();
            return DownloadResult{firmware::kDownloadDone, false};
        });
        EXPECT_EQ(result.outcome, Outcome::Failed) << result.message;
        const auto open = store_->UnfinishedFor(platform::IPv4{controller->AddressBytes()});
        EXPECT_EQ(open.size(), 1u) << "the backup stays open";
        EXPECT_EQ(result.files.backup.empty() || open.empty() ? fs::path() : open[0].file, result.files.backup);
        return result.files.backup;
    }
};

TEST_F(NoReplyTest, TheNextConnectClosesTheBackupWhenTheInstrumentHoldsItsValues)
{
    sim::ControllerOptions options;
    options.parameters[11] = 4'294'967'295.0;
    const fs::path backup = UpdateWithoutReply(options);
    ASSERT_FALSE(backup.empty());

    auto again = test::StartSim(options);  // the same instrument, same values
    ASSERT_TRUE(Connect(*again));
    const platform::IPv4 address{again->AddressBytes()};
    const RestoreOffer offer = FindRestoreOffer(*store_, address, driver_.Link().CopyParameters());
    EXPECT_FALSE(offer.backup.has_value());
    EXPECT_TRUE(offer.refusals.empty());
    const ParsedBackup closed = BackupStore::Load(backup);
    ASSERT_TRUE(closed.backup) << closed.error;
    EXPECT_TRUE(closed.backup->completed);
    EXPECT_TRUE(store_->UnfinishedFor(address).empty());
    EXPECT_EQ(Writes(*again), 0);
}

TEST_F(NoReplyTest, AValueChangedSinceIsOfferedAndARestoreOfHeldValuesWritesNothing)
{
    sim::ControllerOptions options;
    const fs::path backup = UpdateWithoutReply(options);
    ASSERT_FALSE(backup.empty());

    options.parameters[8] = 0.5;  // changed on the instrument meanwhile
    auto again = test::StartSim(options);
    ASSERT_TRUE(Connect(*again));
    const platform::IPv4 address{again->AddressBytes()};
    const RestoreOffer offer = FindRestoreOffer(*store_, address, driver_.Link().CopyParameters());
    ASSERT_TRUE(offer.backup.has_value());
    EXPECT_EQ(offer.backup->file, backup);
    ASSERT_TRUE(BackupStore::Load(backup).backup);
    EXPECT_FALSE(BackupStore::Load(backup).backup->completed);

    // The value set back as saved: a restore now writes nothing and closes it.
    again->SetParameter(8, 0.25);
    driver_.Disconnect();
    ASSERT_TRUE(Connect(*again));
    again->ClearRecords();
    const RestoreResult restored = RestoreSettings(driver_, address, backup, clock_);
    EXPECT_TRUE(restored.restored) << restored.message;
    EXPECT_EQ(Writes(*again), 0);
    ASSERT_TRUE(BackupStore::Load(backup).backup);
    EXPECT_TRUE(BackupStore::Load(backup).backup->completed);
}

// What a write-back gives besides the kept values, parameter 13 from the
// kept parameter 0 and parameter 15 zero below firmware 4.0, is part of
// "written back": a controller that answers such a write without taking it
// leaves the settings not restored and the backup open, and the next
// connect offers it instead of closing it as held.
TEST_F(UpdateEngineTest, ADerivedValueNotTakenLeavesTheSettingsNotRestoredAndOffered)
{
    struct Case {
        const char* what;
        int parameter;
        std::uint8_t minorBefore, majorBefore;
    };
    for (const Case c : {Case{"parameter 13", 13, 2, 4}, Case{"parameter 15 below 4.0", 15, 9, 3}}) {
        SCOPED_TRACE(c.what);
        sim::ControllerOptions options;
        options.firmwareMajor = c.majorBefore;
        options.firmwareMinor = c.minorBefore;
        options.factoryParameters[15] = 3;  // so that the zero must be written
        auto controller = test::StartSim(options);
        controller->ChangeFaults([&](sim::Faults& f) { f.ignoredParameterWrite = c.parameter; });
        ASSERT_TRUE(Connect(*controller));
        const platform::IPv4 address{controller->AddressBytes()};
        const UpdateResult result = Run(*controller);
        EXPECT_EQ(result.outcome, Outcome::InstalledSettingsNotRestored) << result.message;
        ASSERT_EQ(store_->UnfinishedFor(address).size(), 1u) << "the backup stays open";
        EXPECT_NE(ReadFile(result.files.journal).find("read back: the Solvane does not hold every value written"),
                  std::string::npos);

        // Every kept value is on it; what it lacks is derived: still offered.
        driver_.Disconnect();
        ASSERT_TRUE(Connect(*controller));
        {
            const platform::SingleInstanceLock lock(InstrumentLockName(address));
            ASSERT_TRUE(lock.Held());
            const RestoreOffer offer = FindRestoreOffer(*store_, address, driver_.Link().CopyParameters());
            ASSERT_TRUE(offer.backup.has_value());
            EXPECT_EQ(offer.backup->file, result.files.backup);
        }
        // Taken now: the restore writes it, and the backup is closed.
        controller->ChangeFaults([](sim::Faults& f) { f.ignoredParameterWrite = -1; });
        const RestoreResult restored = RestoreSettings(driver_, address, result.files.backup, clock_);
        EXPECT_TRUE(restored.restored) << restored.message;
        EXPECT_EQ(controller->Parameter(13), options.parameters[0]);
        EXPECT_EQ(controller->Parameter(15), c.majorBefore < 4 ? 0.0 : options.factoryParameters[15]);
        EXPECT_TRUE(store_->UnfinishedFor(address).empty());
        driver_.Disconnect();
        store_.emplace(root_ / ("store-" + std::to_string(c.parameter)));
    }
}

// A write the instrument answers with a refusal is refused, in the journal
// and in the outcome, not confirmed and then found missing.
TEST_F(UpdateEngineTest, ARefusedWriteIsJournaledAndCountedAsRefused)
{
    auto controller = test::StartSim();
    controller->ChangeFaults([](sim::Faults& f) { f.refusedParameterWrite = 6; });
    ASSERT_TRUE(Connect(*controller));
    const UpdateResult result = Run(*controller);
    EXPECT_EQ(result.outcome, Outcome::InstalledSettingsNotRestored) << result.message;
    const std::string journal = ReadFile(result.files.journal);
    EXPECT_NE(journal.find("write parameter 6 = 3.125: refused by the Solvane (result 1)"), std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("write parameter 6 = 3.125: confirmed"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("read back:"), std::string::npos) << "nothing to read back after a refusal";
    EXPECT_NE(journal.find("write parameter 5 = 12.5: confirmed"), std::string::npos) << "the others still go";
}

// The backup of an update under way is open, and the instrument still holds
// its values until that update stops it: a second program that finds it
// must not close it as held, nor write it, without the instrument's lock.
TEST_F(NoReplyTest, ABackupIsNotLookedAtWhileAnotherProgramHoldsTheInstrumentsLock)
{
    sim::ControllerOptions options;
    const fs::path backup = UpdateWithoutReply(options);
    ASSERT_FALSE(backup.empty());
    auto again = test::StartSim(options);  // holds every saved value
    ASSERT_TRUE(Connect(*again));
    const platform::IPv4 address{again->AddressBytes()};
    auto yes = [](const std::string&) { return true; };
    {
        const platform::SingleInstanceLock other(InstrumentLockName(address));
        ASSERT_TRUE(other.Held());
        const EarlierSettings earlier = GiveBackEarlierSettings(driver_, *store_, address, yes, clock_);
        EXPECT_EQ(earlier.state, EarlierSettings::State::Busy);
        EXPECT_NE(earlier.message.find("another update of this Solvane is under way"), std::string::npos)
            << earlier.message;
        ASSERT_TRUE(BackupStore::Load(backup).backup);
        EXPECT_FALSE(BackupStore::Load(backup).backup->completed);
        const RestoreResult restore = RestoreSettings(driver_, address, backup, clock_);
        EXPECT_FALSE(restore.restored);
        EXPECT_TRUE(restore.lockRefused);
        EXPECT_EQ(Writes(*again), 0);
    }
    // Positive control: with the lock free, the same call closes it as held.
    const EarlierSettings earlier = GiveBackEarlierSettings(driver_, *store_, address, yes, clock_);
    EXPECT_EQ(earlier.state, EarlierSettings::State::None);
    ASSERT_TRUE(BackupStore::Load(backup).backup);
    EXPECT_TRUE(BackupStore::Load(backup).backup->completed);
    EXPECT_EQ(Writes(*again), 0);
}

// Settings an unfinished earlier update saved go back before an update
// begins: while the front-end declines them, or a value is not taken, the
// update does not start; once they are back, it goes on.
TEST_F(UpdateEngineTest, AnUpdateStartsOnlyOnceTheEarlierSettingsAreBack)
{
    class Answers : public UpdateReporter {
    public:
        explicit Answers(bool yes) : yes_(yes) {}
        void Progress(int) override {}
        bool AskRestore(const std::string&) override
        {
            ++asked;
            return yes_;
        }
        int asked = 0;

    private:
        bool yes_;
    };
    struct Case {
        const char* what;
        bool yes;
        int ignoredWrite;  // -1: none
        Outcome outcome;
    };
    const Case cases[] = {
        {"declined", false, -1, Outcome::NotStarted},
        {"a value not taken", true, 2, Outcome::RestoreFailed},
        {"given back", true, -1, Outcome::Installed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_.emplace(root_ / c.what);
        auto controller = test::StartSim();
        if (c.ignoredWrite >= 0)
            controller->ChangeFaults([&](sim::Faults& f) { f.ignoredParameterWrite = c.ignoredWrite; });
        ASSERT_TRUE(Connect(*controller));
        const platform::IPv4 address{controller->AddressBytes()};
        const auto files = SaveEarlierSettings(address);
        ASSERT_TRUE(files);

        Answers answers(c.yes);
        UpdateSeams seams;
        seams.clock = &clock_;
        seams.ping = [](const std::string&, std::uint32_t) { return true; };
        UpdateEngine engine(driver_, seams, answers, &*store_);
        UpdateResult result = engine.Run(address);
        result.Reported();
        EXPECT_EQ(result.outcome, c.outcome) << result.message;
        EXPECT_EQ(answers.asked, 1);
        const ParsedBackup earlier = BackupStore::Load(files->backup);
        ASSERT_TRUE(earlier.backup) << earlier.error;
        if (c.outcome == Outcome::Installed) {
            EXPECT_TRUE(earlier.backup->completed);
            EXPECT_EQ(controller->FirmwareMinor(), 3u);
        } else {
            EXPECT_FALSE(earlier.backup->completed);
            EXPECT_EQ(controller->FirmwareMinor(), 2u) << "the update started";
            EXPECT_NE(result.message.find("not started"), std::string::npos) << result.message;
        }
        if (!c.yes) {
            EXPECT_EQ(Writes(*controller), 0);
        }
        driver_.Disconnect();
    }
}

using Environment = solvane::test::ScopedEnvironment;

// Without the lock another update of the instrument could run unseen:
// neither an update nor a restore starts, and nothing is sent. The lock is
// the machine's and needs no folder; here it cannot be made because the
// process has no descriptor left for a moment (nothing else of the test
// opens one meanwhile: the link and the simulator keep the ones they have).
TEST_F(UpdateEngineTest, NothingStartsWhenTheLockCannotBeTaken)
{
    auto controller = test::StartSim();
    ASSERT_TRUE(Connect(*controller));
    const platform::IPv4 address{controller->AddressBytes()};
    const auto files = SaveEarlierSettings(address);
    ASSERT_TRUE(files);
    controller->ClearRecords();
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    int downloads = 0;
    std::optional<UpdateResult> result;
    std::optional<RestoreResult> restore;
    if (test::LeaveNoDescriptor()) {
        result = Run(*controller, [&downloads](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
            ++downloads;
            return DownloadResult{firmware::kDownloadDone, true};
        });
        restore = RestoreSettings(driver_, address, files->backup, clock_);
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(result && restore) << "the descriptors could not be used up";
    EXPECT_EQ(result->outcome, Outcome::NotStarted);
    EXPECT_NE(result->message.find("lock"), std::string::npos) << result->message;
    EXPECT_NE(result->message.find("@solvane-fwupdate-" + platform::FormatIPv4(address)), std::string::npos)
        << result->message;
    EXPECT_NE(result->message.find("Nothing on the Solvane was changed"), std::string::npos) << result->message;
    EXPECT_EQ(downloads, 0);
    EXPECT_TRUE(result->files.backup.empty()) << "no backup is begun";
    EXPECT_FALSE(restore->restored);
    EXPECT_NE(restore->message.find("lock"), std::string::npos) << restore->message;
    EXPECT_TRUE(controller->Commands().empty()) << "the link was not even closed, nothing written";
    // Positive control: with the lock the same restore writes.
    const RestoreResult again = RestoreSettings(driver_, address, files->backup, clock_);
    EXPECT_TRUE(again.restored) << again.message;
    EXPECT_GT(Writes(*controller), 0);
}

// The computer is kept from sleeping from the stop request to the end of
// the write-back, by logind (its stand-in on a D-Bus of the test's own);
// without logind the update goes on and says so once, in its journal too.
TEST_F(UpdateEngineTest, TheComputerIsKeptAwakeFromTheStopToTheEndOfTheWriteBack)
{
    // How many inhibitors logind holds at each point of the update.
    class Watching : public UpdateReporter {
    public:
        explicit Watching(const test::LogindStandIn* logind) : logind_(logind) {}
        void Progress(int position) override
        {
            if (position > kProgressEnd - 10 && position < kProgressEnd)  // the settings going back
                duringWriteBack = Held();
        }
        void SettingsSaved(const fs::path&) override { beforeStop = Held(); }
        void Notice(const std::string& text) override { notices.push_back(text); }
        std::size_t Held() const { return logind_ != nullptr ? logind_->Inhibitors().size() : 0; }
        std::size_t beforeStop = 99, duringWriteBack = 99;
        std::vector<std::string> notices;

    private:
        const test::LogindStandIn* logind_;
    };
    for (const bool withLogind : {true, false}) {
        SCOPED_TRACE(withLogind ? "logind" : "no logind");
        test::LogindStandIn logind(withLogind);
        ASSERT_TRUE(logind.Ready());
        const test::ScopedEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", logind.Address().c_str());
        store_.emplace(root_ / (withLogind ? "logind" : "none"));
        auto controller = test::StartSim();
        ASSERT_TRUE(Connect(*controller));
        Watching watching(withLogind ? &logind : nullptr);
        std::size_t duringDownload = 99;
        UpdateSeams seams;
        seams.clock = &clock_;
        seams.ping = [](const std::string&, std::uint32_t) { return true; };
        const DownloadSeam real = WithDefaults(UpdateSeams{}).download;
        seams.download = [&](const platform::IPv4& address) {
            duringDownload = watching.Held();
            return real(address);
        };
        UpdateEngine engine(driver_, seams, watching, &*store_);
        const UpdateResult result = engine.Run(platform::IPv4{controller->AddressBytes()});
        EXPECT_EQ(result.outcome, Outcome::Installed) << result.message;
        const std::string journal = ReadFile(result.files.journal);
        if (withLogind) {
            EXPECT_EQ(watching.beforeStop, 0u) << "held before the stop";
            EXPECT_EQ(duringDownload, 1u);
            EXPECT_EQ(watching.duringWriteBack, 1u);
            EXPECT_TRUE(test::WaitUntil([&] { return logind.Inhibitors().empty(); }, std::chrono::seconds(30)))
                << "still held after the update";
            EXPECT_TRUE(watching.notices.empty());
            EXPECT_EQ(journal.find("going to sleep"), std::string::npos) << journal;
        } else {
            ASSERT_EQ(watching.notices.size(), 1u);
            EXPECT_NE(journal.find(watching.notices[0]), std::string::npos) << journal;
        }
    }
}

}  // namespace
