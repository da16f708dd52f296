// fwupdate's command line: the real program against simulated instruments
// for what a script sees (exit statuses, --info, --json, bad arguments, a
// crash in the middle of an update, several instruments at once), and the
// same code in this process on the fast clock for the long failure paths.

#include "firmware/DownloadFirmware.h"
#include "instrument/Parameters.h"
#include "tests/cli/ProgramFixture.h"
#include "tests/support/NumericLocale.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PseudoTerminal.h"
#include "update/Journal.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>

using namespace solvane;
using namespace solvane::cli;
using solvane::test::CommandLineTest;
using solvane::test::Outcome;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A user's number locale with a decimal comma, which a Qt program takes up.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

TEST_F(CommandLineTest, WithoutADisplayTheWindowIsNotTriedButTheCommandLineWorks)
{
    Outcome r = Program({});
    EXPECT_EQ(r.status, kExitNoDisplay);
    EXPECT_NE(r.err.find("needs a display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--address"), std::string::npos);

    r = Program({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Firmware carried: 4.3"), std::string::npos) << r.out;
    r = Program({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos);
}

TEST_F(CommandLineTest, BadArgumentsSendNothing)
{
    auto controller = test::StartSim();
    const std::string ok = At(*controller);
    const std::vector<std::string> cases[] = {
        {"--address", "300.1.2.3", "--address", ok}, {"--address", "10.0.0", "--address", ok},
        {"--address", ok, "--frobnicate"},           {"--address"},
        {"--yes"},                                   {"--address", ok, "--address", ok},
        {"--info", "--address", ok, "--restore"},    {"--address=" + ok + "x"},
        {"--find", "--network", "\x1b]0;x\x07/24"},  {"--address", "\x1b[2J1.2.3.4"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const Outcome r = Program(arguments);
        EXPECT_EQ(r.status, kExitBadArguments) << ::testing::PrintToString(arguments);
        EXPECT_NE(r.err.find("fwupdate: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "an argument's escape reached the terminal: " << r.err;
    }
    // A script that asked for JSON reads why from it too; a fleet's
    // unconfirmed preconditions likewise, one entry per instrument.
    const std::vector<std::string> jsonCases[] = {
        {"--address", "1.2.3", "--json"},
        {"--json", "--address", ok, "--frobnicate"},
        {"--address", ok, "--address", "127.0.0.1", "--json"},
    };
    for (const std::vector<std::string>& arguments : jsonCases) {
        const Outcome r = Program(arguments);
        const bool fleet = arguments.size() == 5;
        EXPECT_EQ(r.status, fleet ? kExitNotConfirmed : kExitBadArguments) << ::testing::PrintToString(arguments);
        const Json result = Json::parse(r.out, nullptr, false);
        const Json& first = fleet && result.is_array() && !result.empty() ? result[0] : result;
        ASSERT_TRUE(first.is_object()) << ::testing::PrintToString(arguments) << ": " << r.out;
        EXPECT_EQ(first.value("exitStatus", -1), fleet ? kExitNotConfirmed : kExitBadArguments);
        EXPECT_EQ(first.value("outcome", ""), fleet ? "not-confirmed" : "bad-arguments");
        EXPECT_FALSE(first.value("message", "").empty());
        if (fleet) {
            EXPECT_EQ(result.size(), 2u) << r.out;
        }
    }
    EXPECT_EQ(controller->ConnectionsAccepted(), 0);
}

// A data folder whose name is not UTF-8 (a Latin-1 home folder): the update
// is reported in JSON all the same, the bytes that are no UTF-8 replaced.
TEST_F(CommandLineTest, AJsonResultSurvivesAFolderNameThatIsNotUtf8)
{
    dataFolder_ = "donn\xe9" "es";  // "données" in Latin-1
    auto controller = test::StartSim();
    const Outcome r = Program({"--address", At(*controller), "--yes", "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.err;
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    EXPECT_EQ(result.value("outcome", ""), "installed");
    EXPECT_NE(result.value("backup", "").find("donn\xef\xbf\xbd" "es"), std::string::npos) << result.dump();
    std::size_t settings = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Store().Directory()))
        settings += entry.path().extension() == ".settings" ? 1 : 0;
    EXPECT_EQ(settings, 1u) << "the backup is in the folder as named";
    EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()}).empty());
}

// Two unfinished updates left settings: each is asked about on its own, and
// a yes to the first is no answer to the second.
TEST_F(CommandLineTest, EachRestoreQuestionIsAskedOnItsOwn)
{
    auto controller = test::StartSim();
    const std::filesystem::path older = SaveUnfinished(*controller, 8.5);
    const std::filesystem::path newer = SaveUnfinished(*controller, 9.5);
    ASSERT_FALSE(older.empty());
    ASSERT_FALSE(newer.empty());
    test::PseudoTerminal terminal(SOLVANE_FWUPDATE, {"--address", At(*controller)}, Environment());
    ASSERT_TRUE(terminal.WaitFor("Confirmed? [y/N]", 30s)) << terminal.Screen();
    terminal.Type("y\n");
    ASSERT_TRUE(terminal.WaitFor(newer.string(), 30s)) << terminal.Screen();
    terminal.Type("y\n");
    ASSERT_TRUE(terminal.WaitFor(older.string(), 30s)) << "the second question was not asked: " << terminal.Screen();
    terminal.Type("n\n");
    const auto status = terminal.Wait(30s);
    ASSERT_TRUE(status.has_value()) << terminal.Screen();
    EXPECT_EQ(*status, kExitNotStarted) << terminal.Screen();
    EXPECT_EQ(controller->Parameter(0), 9.5) << "the first was written back";
    EXPECT_TRUE(controller->WriteControlStates().empty()) << "an update started";
}

TEST_F(CommandLineTest, EachRefusalHasItsOwnStatusAndChangesNothing)
{
    struct Case {
        const char* what;
        std::uint8_t minor;
        std::int32_t hardware;
        int status;
        const char* told;
    };
    const Case cases[] = {
        {"up to date", 3, 3600, kExitUpToDate, "The Solvane is already using this firmware version!"},
        {"newer", 31, 3600, kExitNewer, "The Solvane is already using a newer firmware version!"},
        {"another hardware", 2, 3499, kExitNotCompatible, "The Solvane is not compatible to this Firmware Version!"},
    };
    for (const Case& c : cases) {
        sim::ControllerOptions options;
        options.firmwareMinor = c.minor;
        options.hardwareNumber = c.hardware;
        auto controller = test::StartSim(options);
        const Outcome r = Program({"--address", At(*controller), "--yes"});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.told), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(controller->WriteControlStates().empty()) << c.what;
    }

    const Outcome unreachable = Program({"--address", "127.251.0.7", "--yes"});  // nobody listens there
    EXPECT_EQ(unreachable.status, kExitUnreachable);

    auto controller = test::StartSim();
    const Outcome unconfirmed = Program({"--address", At(*controller)});
    EXPECT_EQ(unconfirmed.status, kExitNotConfirmed);
    EXPECT_NE(unconfirmed.err.find("--yes"), std::string::npos);
    EXPECT_EQ(controller->ConnectionsAccepted(), 0);
}

TEST_F(CommandLineTest, InfoReadsWithoutWriting)
{
    ASSERT_TRUE(test::NumericLocale(kCommaLocale).Active()) << "scripts/setup-deps.sh generates " << kCommaLocale;
    auto controller = test::StartSim();
    for (const char* locale : {"", kCommaLocale}) {
        SCOPED_TRACE(locale);
        locale_ = locale;
        Outcome r = Program({"--info", "--address", At(*controller)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("firmware         4.200"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("hardware number  3600"), std::string::npos);

        r = Program({"--info", "--address", At(*controller), "--json"});
        ASSERT_EQ(r.status, 0);
        const Json info = Json::parse(r.out, nullptr, false);
        ASSERT_TRUE(info.is_object()) << r.out;
        EXPECT_EQ(info["firmware"], "4.200");
        EXPECT_EQ(info["hardwareNumber"], 3600);
        EXPECT_EQ(info["state"], 5);
        EXPECT_EQ(info["parameters"]["2"].get<double>(), 2.25);
        EXPECT_EQ(info["parameters"]["11"].get<double>(), 4711);
    }
    for (const auto& c : controller->Commands())
        EXPECT_NE(c.code, instrument::kWriteParameter);
    EXPECT_TRUE(controller->WriteControlStates().empty());
}

TEST_F(CommandLineTest, AnUpdateWithAJsonResult)
{
    // Run where numbers are written with a comma: the backup must still read back.
    ASSERT_TRUE(test::NumericLocale(kCommaLocale).Active()) << "scripts/setup-deps.sh generates " << kCommaLocale;
    locale_ = kCommaLocale;
    auto controller = test::StartSim();
    const Outcome r = Program({"--address", At(*controller), "--yes", "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.err;
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    EXPECT_EQ(result["outcome"], "installed");
    EXPECT_EQ(result["exitStatus"], 0);
    EXPECT_EQ(result["firmwareBefore"], "4.200");
    EXPECT_TRUE(std::filesystem::exists(result.value("journal", std::string())));
    const auto backup = update::BackupStore::Load(result.value("backup", std::string())).backup;
    ASSERT_TRUE(backup.has_value());
    EXPECT_TRUE(backup->completed);
    EXPECT_NE(r.err.find("downloading the firmware"), std::string::npos) << "progress goes to standard error";
    EXPECT_EQ(controller->FirmwareMinor(), 3u);
}

TEST_F(CommandLineTest, KilledWhileTheControllerRestartsTheNextRunGivesTheSettingsBack)
{
    sim::ControllerOptions options;
    options.bootDelay = 3s;
    auto controller = test::StartSim(options);
    const pid_t update = StartProgram({"--address", At(*controller), "--yes"});
    ASSERT_GT(update, 0);
    // The image is in and the controller told to run: it restarts now, with
    // its factory settings.
    ASSERT_TRUE(test::WaitUntil([&] { return controller->LastDownload().complete; }, 60s));
    kill(update, SIGKILL);
    int status = 0;
    waitpid(update, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(test::WaitUntil([&] { return controller->Restarts() == 1; }, 30s));
    EXPECT_EQ(controller->Parameter(2), 0.0) << "factory value";

    // --restore writes the settings back and starts no update.
    const Outcome again = Program({"--address", At(*controller), "--yes", "--restore"});
    EXPECT_EQ(again.status, kExitRestored) << again.out << again.err;
    EXPECT_NE(again.out.find("The saved settings were written back to the Solvane."), std::string::npos) << again.out;
    for (int number : {0, 2, 3, 5, 6, 7, 8, 11})
        EXPECT_EQ(controller->Parameter(number), sim::ControllerOptions{}.parameters[static_cast<std::size_t>(number)])
            << number;
    EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()}).empty());
}

TEST_F(CommandLineTest, FourInstrumentsAtOnce)
{
    std::vector<std::unique_ptr<sim::SimulatedController>> controllers;
    std::vector<std::string> arguments{"--yes", "--json"};
    for (int i = 0; i < 4; ++i) {
        sim::ControllerOptions options;
        options.parameters[2] = 10.0 + i;  // each its own settings
        controllers.push_back(test::StartSim(options));
        arguments.insert(arguments.end(), {"--address", At(*controllers.back())});
    }
    const Outcome r = Program(arguments, 300s);
    ASSERT_EQ(r.status, kExitInstalled) << r.out << r.err;
    const Json results = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(results.is_array()) << r.out;
    ASSERT_EQ(results.size(), 4u) << r.out;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[static_cast<std::size_t>(i)]["address"], At(*controllers[static_cast<std::size_t>(i)]));
        EXPECT_EQ(results[static_cast<std::size_t>(i)]["outcome"], "installed");
        EXPECT_EQ(controllers[static_cast<std::size_t>(i)]->FirmwareMinor(), 3u);
        EXPECT_EQ(controllers[static_cast<std::size_t>(i)]->Parameter(2), 10.0 + i);
    }
    // Each instrument's progress, named.
    EXPECT_NE(r.err.find("[" + controllers[3]->Address() + "]"), std::string::npos);
}

// The same code in this process, its waits on a clock a hundred times fast.
class CommandLineFastTest : public CommandLineTest {
protected:
    int RunIt(const Options& options, bool interactive = false)
    {
        Terminal terminal{out_, err_, in_, interactive, false};
        CommandLineContext context{seams_, Store(), {}};
        context.seams.clock = &clock_;
        return RunCommandLine(options, terminal, context);
    }
    Options For(const sim::SimulatedController& c)
    {
        Options o;
        o.addresses = {c.Address()};
        o.yes = true;
        return o;
    }

    // Settings saved by an update of this instrument that did not finish.
    std::filesystem::path SaveUnfinished(const sim::SimulatedController& c, std::int32_t hardwareNumber = 3600)
    {
        update::SettingsBackup saved;
        saved.address = platform::IPv4{c.AddressBytes()};
        saved.hardwareNumber = hardwareNumber;
        saved.firmwareBefore = 4.2f;
        saved.time = update::TimeStamp();
        saved.values = {{0, 1.5}, {2, 7.5}, {3, 0.25}, {4, hardwareNumber}, {5, 12.5},
                        {6, 3.125}, {7, 1.0}, {8, 0.25}, {11, 16777217}};
        const auto files = Store().NewUpdate(saved.address, nullptr);
        EXPECT_TRUE(files.has_value());
        std::string why;
        EXPECT_TRUE(files && update::BackupStore::Save(files->backup, saved, &why)) << why;
        return files ? files->backup : std::filesystem::path();
    }
    // A controller that came back from a power cut or new firmware reset:
    // hardware number 0 and factory values.
    static sim::ControllerOptions Reset()
    {
        sim::ControllerOptions options;
        options.hardwareNumber = 0;
        options.parameters = options.factoryParameters;
        options.bootDelay = 0ms;
        return options;
    }
    static void ExpectSavedValues(const sim::SimulatedController& c)
    {
        const std::map<int, double> saved = {{0, 1.5},   {2, 7.5}, {3, 0.25}, {4, 3600},      {5, 12.5},
                                             {6, 3.125}, {7, 1.0}, {8, 0.25}, {11, 16777217}};
        for (const auto& [number, value] : saved)
            EXPECT_EQ(c.Parameter(number), value) << number;
    }

    platform::ScaledClock clock_{100.0};
    update::UpdateSeams seams_;
    std::ostringstream out_, err_;
    std::istringstream in_;
};

TEST_F(CommandLineFastTest, AControllerThatNeverComesBackLeavesItsSettingsSaved)
{
    sim::ControllerOptions options;
    options.bootDelay = 0ms;
    auto controller = test::StartSim(options);
    controller->ChangeFaults([](sim::Faults& f) { f.neverComeBack = true; });
    seams_.ping = [](const std::string&, std::uint32_t) { return false; };
    seams_.download = [this](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        firmware::DownloadReport report;
        const auto code = firmware::DownloadFirmware(b0, b1, b2, b3, clock_, settings::kDownloadAccessCode, &report);
        return update::DownloadResult{code, report.controllerAnswered};
    };
    EXPECT_EQ(RunIt(For(*controller)), kExitNotRestored) << err_.str();
    EXPECT_NE(err_.str().find("could not be restored"), std::string::npos) << err_.str();
    const auto saved = Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(err_.str().find(saved[0].file.string()), std::string::npos) << "the message names the backup";
}

TEST_F(CommandLineFastTest, AnUpdateThatDoesNotTakeFailsWithTheSettingsKept)
{
    sim::ControllerOptions options;
    options.bootDelay = 0ms;  // restarts within the fast clock's reconnect tries
    auto controller = test::StartSim(options);
    controller->ChangeFaults([](sim::Faults& f) { f.keepOldVersion = true; });
    EXPECT_EQ(RunIt(For(*controller)), kExitFailed) << err_.str();
    EXPECT_EQ(controller->Parameter(2), options.parameters[2]);
}

// A download that got no answer does not prove the controller was never
// stopped: the backup stays open. The next connect finds the instrument
// holding every saved value, closes the backup without a write and offers
// nothing, so that these (by then old) values are never offered over newer.
TEST_F(CommandLineFastTest, AnUpdateThatNeverReachedTheControllerIsClosedWhenItsValuesAreFoundUnchanged)
{
    auto controller = test::StartSim();
    const platform::IPv4 address{controller->AddressBytes()};
    const std::string at = controller->Address();
    const Options options = For(*controller);
    seams_.ping = [](const std::string&, std::uint32_t) { return false; };
    // Gone silent once its settings were kept: no download, no reconnect.
    seams_.download = [&controller](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {
        controller.reset();
        return update::DownloadResult{firmware::kDownloadDone, false};
    };
    EXPECT_EQ(RunIt(options), kExitFailed) << err_.str();
    EXPECT_NE(err_.str().find("Firmware update failed due to unknown error!"), std::string::npos) << err_.str();
    const auto open = Store().UnfinishedFor(address);
    ASSERT_EQ(open.size(), 1u) << "no answer is no proof: the backup stays open";

    // Back, with the values it had and already the new firmware, and what a
    // write-back gives besides (parameter 13 from the kept parameter 0).
    sim::ControllerOptions back;
    back.address = at;
    back.firmwareMinor = 3;
    back.parameters[13] = back.parameters[0];
    controller = test::StartSim(back);
    out_.str({});
    err_.str({});
    EXPECT_EQ(RunIt(options), kExitUpToDate) << err_.str();
    EXPECT_EQ((out_.str() + err_.str()).find("Settings saved by an unfinished update"), std::string::npos)
        << out_.str() << err_.str();
    for (const auto& c : controller->Commands())
        EXPECT_NE(c.code, instrument::kWriteParameter) << "nothing is written";
    EXPECT_TRUE(Store().UnfinishedFor(address).empty());
    const update::ParsedBackup closed = update::BackupStore::Load(open[0].file);
    ASSERT_TRUE(closed.backup) << closed.error;
    EXPECT_TRUE(closed.backup->completed);
}

// Settings still to be given back come before any update: when they cannot
// be written, nothing is updated on top of them and the status says so.
TEST_F(CommandLineFastTest, ARestoreThatFailsEndsWithoutAnUpdate)
{
    auto controller = test::StartSim();
    const platform::IPv4 address{controller->AddressBytes()};
    update::SettingsBackup saved;
    saved.address = address;
    saved.hardwareNumber = 3600;
    saved.firmwareBefore = 4.2f;
    saved.time = update::TimeStamp();
    saved.values = {{0, 1.5f}, {2, 7.5f}, {3, 0.25f}, {4, 3600}, {5, 12.5f}, {6, 3.125f}, {7, 1.0f}, {8, 0.25f}, {11, 4711}};
    const auto files = Store().NewUpdate(address, nullptr);
    ASSERT_TRUE(files);
    ASSERT_TRUE(update::BackupStore::Save(files->backup, saved, nullptr));
    controller->ChangeFaults([](sim::Faults& f) { f.unansweredCode = instrument::kWriteParameter; });

    Options options = For(*controller);
    options.restore = true;
    EXPECT_EQ(RunIt(options), kExitNotRestored) << err_.str();
    EXPECT_NE(err_.str().find(files->backup.string()), std::string::npos) << "names the file: " << err_.str();
    EXPECT_TRUE(controller->WriteControlStates().empty()) << "no update was started";
    EXPECT_EQ(Store().UnfinishedFor(address).size(), 1u);
}

TEST_F(CommandLineFastTest, NoPlaceForTheSettingsMeansNoUpdate)
{
    auto controller = test::StartSim();
    std::filesystem::remove_all(home_.FilePath("data"));
    std::ofstream(home_.FilePath("data")).put('x');  // a file where the folder should be
    ASSERT_TRUE(std::filesystem::is_regular_file(home_.FilePath("data")));
    EXPECT_EQ(RunIt(For(*controller)), kExitNotStarted) << err_.str();
    EXPECT_TRUE(controller->WriteControlStates().empty());
}

// --restore writes the newest unfinished backup back and ends, with a status
// of its own; a reset instrument (hardware number 0) is given its settings
// back, one with another hardware number of its own is not.
TEST_F(CommandLineFastTest, RestoreOnItsOwnHasItsOwnStatuses)
{
    struct Case {
        const char* what;
        bool saved;
        std::int16_t savedHardware;
        bool yes;
        int status;
        bool written;
    };
    const Case cases[] = {
        {"nothing saved", false, 3600, true, kExitNothingToRestore, false},
        {"not confirmed, no terminal", true, 3600, false, kExitNotRestored, false},
        {"confirmed", true, 3600, true, kExitRestored, true},
        {"another instrument's", true, 0, true, kExitNothingToRestore, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Store().Directory());
        err_.str({});
        sim::ControllerOptions options = Reset();
        if (c.savedHardware == 0)
            options.hardwareNumber = 3700;  // an instrument's own, not the backup's
        auto controller = test::StartSim(options);
        std::filesystem::path file;
        if (c.saved)
            file = SaveUnfinished(*controller, c.savedHardware == 0 ? 3600 : c.savedHardware);
        Options o = For(*controller);
        o.yes = c.yes;
        o.restore = true;
        EXPECT_EQ(RunIt(o), c.status) << err_.str() << out_.str();
        EXPECT_TRUE(controller->WriteControlStates().empty()) << "no update";
        if (c.written) {
            ExpectSavedValues(*controller);
            EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()}).empty());
        } else {
            EXPECT_EQ(controller->Parameter(2), options.parameters[2]) << "nothing written";
            if (c.saved) {
                EXPECT_NE(err_.str().find(file.string()), std::string::npos) << err_.str();
            }
        }
    }
}

// A made backup whose checksum was computed anew is believed only as far as
// it is plausible: one with values no instrument has is refused with the
// reason, stays on disk, and nothing of it is written; the update then goes
// on with the instrument's own values.
TEST_F(CommandLineFastTest, CraftedValuesInABackupAreNeverWritten)
{
    const struct {
        const char* what;
        int number;
        double value;
        const char* said;
    } cases[] = {
        {"a NaN", 2, instrument::FloatValue(std::numeric_limits<float>::quiet_NaN()), "is not a finite number"},
        {"infinity", 3, instrument::FloatValue(std::numeric_limits<float>::infinity()), "is not a finite number"},
        {"FLT_MAX", 5, std::numeric_limits<float>::max(), "is outside the values of the instrument's settings"},
        {"parameter 11 = -1", 11, 4294967295.0, "parameter 11 (4294967295) is outside"},
        {"parameter 4 = 2147483647", 4, 2147483647.0, "is not its hardware number 3600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Store().Directory());
        err_.str({});
        out_.str({});
        sim::ControllerOptions options = Reset();
        options.hardwareNumber = 3600;  // factory values, its own number
        auto controller = test::StartSim(options);
        const std::filesystem::path file = SaveUnfinished(*controller);
        update::SettingsBackup crafted = *update::BackupStore::Load(file).backup;
        crafted.values[c.number] = c.value;
        std::string why;
        ASSERT_TRUE(update::BackupStore::Save(file, crafted, &why)) << why;
        const std::string onDisk = update::BackupStore::Load(file).backup->Text();

        Options restore = For(*controller);
        restore.restore = true;
        EXPECT_EQ(RunIt(restore), kExitNothingToRestore) << err_.str();
        EXPECT_NE(err_.str().find(file.string()), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find("they are not believed"), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
        for (const auto& command : controller->Commands())
            EXPECT_NE(command.code, instrument::kWriteParameter) << "a crafted value was written";

        EXPECT_EQ(RunIt(For(*controller)), kExitInstalled) << err_.str();
        EXPECT_EQ(out_.str().find("would be:"), std::string::npos) << "nothing was offered: " << out_.str();
        EXPECT_EQ(controller->Parameter(c.number == 4 ? 2 : c.number), options.parameters[c.number == 4 ? 2 : c.number])
            << "the instrument keeps its own values";
        EXPECT_EQ(controller->Parameter(4), 3600.0);
        const auto kept = update::BackupStore::Load(file);
        ASSERT_TRUE(kept.backup) << kept.error;
        EXPECT_EQ(kept.backup->Text(), onDisk) << "the refused backup stays as it was";
    }
}

// With --yes the question is printed as it would be asked: what is written
// back, from which backup, and to which instrument.
TEST_F(CommandLineFastTest, YesPrintsWhatItWritesBack)
{
    auto controller = test::StartSim(Reset());
    const std::filesystem::path file = SaveUnfinished(*controller);
    Options o = For(*controller);
    o.restore = true;
    ASSERT_EQ(RunIt(o), kExitRestored) << err_.str();
    const std::string said = out_.str();
    for (const std::string& want :
         {"are kept in " + file.string(), "Written back to the Solvane at " + At(*controller) +
          " (hardware number 3600) would be:", std::string("\n  parameter 0: 1.5\n"),
          std::string("\n  parameter 4: 3600\n"), std::string("\n  parameter 11: 16777217\n"),
          std::string("\n  parameter 13: 1.5\n"), std::string("Write them back to the instrument now? yes (--yes)")})
        EXPECT_NE(said.find(want), std::string::npos) << want << " in:\n" << said;
    EXPECT_EQ(said.find("parameter 15"), std::string::npos) << "firmware 4.2 before: 15 is not reset";
    EXPECT_EQ(said.find("older than the last update"), std::string::npos) << "no later update is recorded";
    ExpectSavedValues(*controller);
}

// A backup older than the last update of its instrument recorded here (its
// journal is newer) is offered saying so: what was set since would go.
TEST_F(CommandLineFastTest, TheQuestionSaysWhenTheBackupIsOlderThanTheLastUpdate)
{
    auto controller = test::StartSim(Reset());
    const std::filesystem::path file = SaveUnfinished(*controller);
    const auto later = Store().NewUpdate(platform::IPv4{controller->AddressBytes()}, nullptr);
    ASSERT_TRUE(later);
    ASSERT_TRUE(update::NewerFirst(later->journal, file));
    std::ofstream(later->journal) << "2026-12-15T15:40:00.123Z  outcome: installed by a later update\n";
    Options o = For(*controller);
    o.restore = true;
    ASSERT_EQ(RunIt(o), kExitRestored) << err_.str();
    EXPECT_NE(out_.str().find("They are older than the last update of this Solvane recorded here (" +
                              later->journal.filename().string() + ")"),
              std::string::npos)
        << out_.str();
}

// A controller that an unfinished update left stopped (its run request lost)
// is started by --restore, which then writes the settings back; one that this
// program has no record of stopping is told as stopped, at once, and left so.
TEST_F(CommandLineFastTest, RestoreStartsOnlyWhatAnUnfinishedUpdateLeftStopped)
{
    struct Case {
        const char* what;
        bool stopRecorded;
        int status;
    };
    for (const Case c : {Case{"left stopped by the update", true, kExitRestored},
                         Case{"stopped by someone else", false, kExitUnreachable}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Store().Directory());
        err_.str({});
        out_.str({});
        auto controller = test::StartSim(Reset());
        const std::filesystem::path file = SaveUnfinished(*controller);
        if (c.stopRecorded) {
            std::filesystem::path journal = file;
            update::Journal(journal.replace_extension(".log")).Line(update::StopRequestLine(1));
        }
        {
            const ads::AmsAddr addr = test::ControllerAddr(*controller);
            test::AdsPortGuard port;
            ASSERT_EQ(ads::AdsSyncWriteControlReq(&addr, ads::kAdsStateStop, 0, 0, nullptr), 0);
        }
        Options o = For(*controller);
        o.restore = true;
        EXPECT_EQ(RunIt(o), c.status) << err_.str() << out_.str();
        if (c.stopRecorded) {
            EXPECT_EQ(controller->AdsState(), ads::kAdsStateRun);
            ExpectSavedValues(*controller);
            EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()}).empty());
        } else {
            EXPECT_EQ(controller->AdsState(), ads::kAdsStateStop) << "not ours to start";
            EXPECT_EQ(controller->WriteControlStates(), std::vector<std::uint16_t>{ads::kAdsStateStop});
            EXPECT_EQ(controller->Parameter(2), Reset().parameters[2]) << "nothing written";
            EXPECT_EQ(test::CommandsOf(*controller, instrument::kReadParameter), 0) << "no read waited on it";
        }
    }
}

// An update never runs on top of settings still to be given back: asked on a
// terminal and declined, it does not start and names the file; with --yes
// they go back first, and the update keeps them, not the factory values.
TEST_F(CommandLineFastTest, AnUpdateOverAnUnfinishedBackupGivesTheSettingsBackFirst)
{
    {
        auto controller = test::StartSim(Reset());
        const std::filesystem::path file = SaveUnfinished(*controller);
        Options o = For(*controller);
        o.yes = false;
        in_.str("y\nn\n");  // the preconditions yes, the settings no
        EXPECT_EQ(RunIt(o, true), kExitNotStarted) << err_.str();
        EXPECT_NE(err_.str().find(file.string()), std::string::npos) << err_.str();
        EXPECT_NE(out_.str().find("now reports hardware number 0"), std::string::npos) << "the question names both";
        EXPECT_TRUE(controller->WriteControlStates().empty());
        EXPECT_EQ(controller->Parameter(2), 0.0);
    }
    std::filesystem::remove_all(Store().Directory());
    sim::ControllerOptions options = Reset();
    options.hardwareNumber = 3600;  // reset values, its own number
    auto controller = test::StartSim(options);
    const std::filesystem::path earlier = SaveUnfinished(*controller);
    EXPECT_EQ(RunIt(For(*controller)), kExitInstalled) << err_.str();
    EXPECT_EQ(controller->FirmwareMinor(), 3u);
    ExpectSavedValues(*controller);
    const auto done = update::BackupStore::Load(earlier);
    ASSERT_TRUE(done.backup.has_value()) << done.error;
    EXPECT_TRUE(done.backup->completed);
    // The update's own backup holds what was given back.
    std::filesystem::path newest;
    for (const auto& entry : std::filesystem::directory_iterator(Store().Directory()))
        if (entry.path().extension() == ".settings" && entry.path() > newest)
            newest = entry.path();
    ASSERT_NE(newest, earlier);
    const auto kept = update::BackupStore::Load(newest);
    ASSERT_TRUE(kept.backup.has_value()) << kept.error;
    EXPECT_EQ(kept.backup->values.at(2), 7.5);
    EXPECT_EQ(kept.backup->values.at(11), 16777217);
}

TEST_F(CommandLineFastTest, InfoNamesAnUnfinishedBackup)
{
    auto controller = test::StartSim();
    Options o = For(*controller);
    o.info = true;
    ASSERT_EQ(RunIt(o), kExitInstalled) << err_.str();
    EXPECT_NE(out_.str().find("unfinished update none"), std::string::npos) << out_.str();

    const std::filesystem::path file = SaveUnfinished(*controller);
    out_.str({});
    o.json = true;
    ASSERT_EQ(RunIt(o), kExitInstalled) << err_.str();
    const Json info = Json::parse(out_.str(), nullptr, false);
    ASSERT_TRUE(info.is_object()) << out_.str();
    EXPECT_EQ(info.value("unfinishedBackup", std::string()), file.string());
    EXPECT_TRUE(controller->WriteControlStates().empty());

    // A hardware number beyond 16 bits is compared whole, as an update does:
    // the backup of that instrument is named, not refused by its low bits.
    sim::ControllerOptions wide;
    wide.hardwareNumber = 0x10000 + 3600;
    auto wider = test::StartSim(wide);
    const std::filesystem::path its = SaveUnfinished(*wider, wide.hardwareNumber);
    out_.str({});
    err_.str({});
    Options wideOptions = For(*wider);
    wideOptions.info = true;
    wideOptions.json = true;
    ASSERT_EQ(RunIt(wideOptions), kExitInstalled) << err_.str();
    const Json wideInfo = Json::parse(out_.str(), nullptr, false);
    ASSERT_TRUE(wideInfo.is_object()) << out_.str();
    EXPECT_EQ(wideInfo["unfinishedBackup"], Json(its.string())) << err_.str();
}

// Several instruments: each one's own status in the summary and the JSON,
// with the firmware read after its update; one status for all is theirs,
// several differ: 10.
TEST_F(CommandLineTest, AFleetNamesEachInstrumentsOwnStatus)
{
    sim::ControllerOptions current;
    current.firmwareMinor = 3;
    auto upToDate = test::StartSim(current);
    auto old = test::StartSim();
    const Outcome mixed = Program({"--yes", "--json", "--address", At(*upToDate), "--address", At(*old)}, 300s);
    EXPECT_EQ(mixed.status, kExitSomeFailed) << mixed.err;
    const Json results = Json::parse(mixed.out, nullptr, false);
    ASSERT_TRUE(results.is_array() && results.size() == 2) << mixed.out;
    EXPECT_EQ(results[0]["exitStatus"], kExitUpToDate);
    EXPECT_EQ(results[1]["exitStatus"], kExitInstalled);
    EXPECT_EQ(results[1]["firmwareAfter"], "4.300");

    auto alsoUpToDate = test::StartSim(current);
    const Outcome same = Program({"--yes", "--address", At(*upToDate), "--address", At(*alsoUpToDate)});
    EXPECT_EQ(same.status, kExitUpToDate) << same.out << same.err;
    std::size_t rows = 0;
    for (std::size_t at = same.out.find("up-to-date"); at != std::string::npos; at = same.out.find("up-to-date", at + 1))
        ++rows;
    EXPECT_EQ(rows, 2u) << same.out;
}

// Two users of one computer update the same instrument: the second is
// refused, told whose update runs, and changes nothing; the first finishes.
// Each keeps backups of their own.
TEST_F(CommandLineTest, TwoUsersOfOneComputerDoNotUpdateOneInstrumentAtOnce)
{
    if (!test::CanActAsAnotherUser())
        GTEST_SKIP() << "only root can run the program as a second user (CI runs as root)";
    sim::ControllerOptions options;
    options.bootDelay = 3s;
    auto controller = test::StartSim(options);
    // The other user's home, theirs alone.
    const std::filesystem::path theirs = home_.Path() / "nobody";
    std::filesystem::create_directories(theirs / "data");
    ASSERT_EQ(::chmod(home_.Path().c_str(), 0755), 0);
    for (const auto& folder : {theirs, theirs / "data"})
        ASSERT_EQ(::chown(folder.c_str(), test::kOtherUser, test::kOtherGroup), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    // The program where the other user can reach it: a build may lie in a
    // folder only this user may enter (a clone in a private temporary one).
    const std::filesystem::path program = home_.Path() / "bin" / "fwupdate";
    std::filesystem::create_directories(program.parent_path());
    ASSERT_EQ(::chmod(program.parent_path().c_str(), 0755), 0);
    std::filesystem::copy_file(SOLVANE_FWUPDATE, program);
    const std::string address = At(*controller);
    // All made before the fork: the child of a process with threads only
    // calls the system until it runs the program.
    const std::string env[] = {"HOME=" + theirs.string(), "XDG_DATA_HOME=" + (theirs / "data").string(),
                               "XDG_RUNTIME_DIR=" + theirs.string(), "PATH=/usr/bin:/bin"};
    const std::filesystem::path outputFile = theirs / "output";
    const char* argv[] = {program.c_str(), "--address", address.c_str(), "--yes", nullptr};
    const char* envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(), nullptr};
    const pid_t first = test::StartAsAnotherUser([&] {
        const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int input = ::open("/dev/null", O_RDONLY);
        if (output < 0 || input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0)
            return 126;
        ::execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
        return 127;
    });
    ASSERT_GT(first, 0);
    const auto said = [&] {
        std::ifstream file(outputFile);
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    };
    // Under way: the other user's backup is saved (the controller is
    // stopped soon after).
    // (Their folder is theirs: this user's program would not read it.)
    const std::filesystem::path theirStore = theirs / "data" / "solvane-fwupdate";
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            if (::waitpid(first, &status, WNOHANG) == first)
                return ended = true;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(theirStore, ec))
                if (entry.path().extension() == ".settings")
                    return true;
            return false;
        },
        60s));
    ASSERT_FALSE(ended) << "the other user's update ended before it saved its settings, status " << status << ": "
                        << said();

    const std::string whose = "another user of this computer (nobody) is updating";
    const Outcome second = Program({"--address", address, "--yes", "--json"});
    EXPECT_EQ(second.status, kExitNotStarted) << second.out << second.err;
    const Json result = Json::parse(second.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << second.out;
    EXPECT_NE(result.value("message", "").find(whose), std::string::npos) << second.out;
    const Outcome restore = Program({"--restore", "--address", address, "--yes"});
    EXPECT_EQ(restore.status, kExitNotStarted) << restore.out << restore.err;
    EXPECT_NE((restore.out + restore.err).find(whose), std::string::npos) << restore.out << restore.err;
    EXPECT_FALSE(std::filesystem::exists(Store().Directory()) &&
                 !std::filesystem::is_empty(Store().Directory()))
        << "this user's refused update saved nothing";

    ASSERT_TRUE(test::WaitUntil([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 180s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitInstalled) << status << ": " << said();
    EXPECT_EQ(controller->WriteControlStates(), (std::vector<std::uint16_t>{ads::kAdsStateStop, ads::kAdsStateRun}))
        << "one update, not two";
    EXPECT_EQ(controller->FirmwareMinor(), 3u);
}

// Another user of the computer makes the program's folder first in a shared
// data folder and plants a backup in it, its checksum made anew: nothing of
// it is offered or written, the update does not start, and the message
// names the folder and what to do. A FIFO named like a backup in the user's
// own folder does not hold --info.
TEST_F(CommandLineTest, AFolderPlantedByAnotherUserIsNeverReadAndAPipeNeverWaitedFor)
{
    if (!test::CanActAsAnotherUser())
        GTEST_SKIP() << "only root can act as a second user (CI runs as root)";
    auto controller = test::StartSim();
    dataFolder_ = "shared";
    const std::filesystem::path shared = home_.FilePath(dataFolder_);
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(home_.Path().c_str(), 0755), 0);
    const std::filesystem::path folder = shared / "solvane-fwupdate";
    update::SettingsBackup planted;
    planted.address = platform::IPv4{controller->AddressBytes()};
    planted.hardwareNumber = 3600;
    planted.firmwareBefore = 4.2f;
    planted.time = update::TimeStamp();
    planted.values = {{0, 99}, {2, 99}, {3, 99}, {4, 3600}, {5, 99}, {6, 99}, {7, 99}, {8, 99}, {11, 99}};
    const std::string name = "update-20261215T154000123Z-" + At(*controller) + ".settings";
    // Made before the fork: the child of a process with threads only calls
    // the system.
    const std::string text = planted.Text();
    const std::string plantedFile = (folder / name).string();
    ASSERT_EQ(test::RunAsAnotherUser([&] {
        if (::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777) != 0)
            return 1;
        const int fd = ::open(plantedFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return written ? 0 : 2;
    }), 0);

    const Outcome update = Program({"--address", At(*controller), "--yes", "--json"});
    EXPECT_EQ(update.status, kExitNotStarted) << update.out << update.err;
    const Json result = Json::parse(update.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << update.out;
    EXPECT_FALSE(result.contains("restore")) << update.out;
    const std::string message = result.value("message", "");
    EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
    EXPECT_NE(message.find("belongs to another user (nobody)"), std::string::npos) << message;
    EXPECT_NE(update.err.find("No saved settings are looked at"), std::string::npos) << update.err;
    EXPECT_TRUE(controller->WriteControlStates().empty());
    for (const auto& command : controller->Commands())
        EXPECT_NE(command.code, instrument::kWriteParameter) << "a planted value was written";
    EXPECT_EQ(controller->Parameter(2), sim::ControllerOptions{}.parameters[2]);

    // The user's own folder, with a FIFO named like a backup: --info ends.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
    const Outcome info = Program({"--info", "--address", At(*controller)}, 60s);
    EXPECT_EQ(info.status, kExitInstalled) << info.out << info.err;
    EXPECT_NE(info.err.find("it is not a plain file"), std::string::npos) << info.err;
}

// What --info reads back from a journal and the folder's names reach the
// terminal as text: escape sequences planted in them are shown, not obeyed.
TEST_F(CommandLineTest, InfoShowsWhatAJournalSaysAsText)
{
    auto controller = test::StartSim();
    const std::filesystem::path folder = Store().Directory();
    ASSERT_TRUE(Store().NewUpdate(platform::IPv4{controller->AddressBytes()}, nullptr));
    const std::string planted = "\x1b]0;owned\x07\x1b[2JInstalled\xc2\x9b" "2J";
    std::ofstream(folder / ("update-20261215T154000123Z-" + At(*controller) + ".log"))
        << "2026-12-15T15:40:00.123Z  outcome: " << planted << "\n";
    const Outcome info = Program({"--info", "--address", At(*controller)});
    ASSERT_EQ(info.status, kExitInstalled) << info.err;
    EXPECT_NE(info.out.find("last update      \\x1b]0;owned\\x07\\x1b[2JInstalled\\u009b2J (journal"),
              std::string::npos)
        << info.out;
    for (const std::string& said : {info.out, info.err}) {
        EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
        EXPECT_EQ(said.find("\xc2\x9b"), std::string::npos) << said;
        EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
    }
}

}  // namespace
