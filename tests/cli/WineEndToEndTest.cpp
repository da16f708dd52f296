// The Windows programs against the Linux ones, through Wine: fwupdate.exe
// updates the Linux simulator (in this process, on its own 127.x address,
// so every frame and write it received can be checked), and the Linux
// fwupdate updates solvane-sim.exe. One Wine prefix serves the whole suite;
// its user's %LOCALAPPDATA% is where fwupdate.exe keeps backups and journals.

#include "cli/CommandLine.h"
#include "link/DeviceBlocks.h"
#include "platform/Interruptions.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SearchNetwork.h"
#include "tests/support/SimHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/WinePrefix.h"
#include "update/BackupStore.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <fstream>
#include <sstream>

using namespace solvane;
using namespace solvane::cli;
using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";
// The Windows user of the tests' prefix.
constexpr const char* kWindowsUser = "J\u00fcrgen";
const fs::path kWindowsBuild = SOLVANE_WINDOWS_BUILD;
const fs::path kFwupdateExe = kWindowsBuild / "cli" / "fwupdate.exe";
const fs::path kSimExe = kWindowsBuild / "sim" / "solvane-sim.exe";

// The suite's Wine prefix (tests/support/WinePrefix.h): made once, its
// server kept running between the programs, ended at the end. The Windows
// user is "J\u00fcrgen": every path of the user's files is one outside ASCII.
test::WinePrefix& Prefix()
{
    return test::WinePrefix::Shared({.user = kWindowsUser, .display = false});
}

class WineEnvironment : public ::testing::Environment {
public:
    void TearDown() override { test::WinePrefix::EndShared(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WineEnvironment);

struct Outcome {
    int status = -1;
    std::string out, err;
};

class WineEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kFwupdateExe) || !fs::exists(kSimExe)) {
            if (std::getenv("SOLVANE_REQUIRE_WINDOWS_BUILD") != nullptr)
                FAIL() << "no Windows build in " << kWindowsBuild << " (cmake --workflow --preset windows)";
            GTEST_SKIP() << "no Windows build in " << kWindowsBuild << "; cmake --workflow --preset windows makes it";
        }
        ASSERT_TRUE(fs::exists(kWine)) << "wine64 is not installed (scripts/setup-deps.sh)";
        ASSERT_TRUE(Prefix().Ready()) << "no Wine prefix could be made: " << Prefix().Why();
        ASSERT_FALSE(home_.Path().empty());
    }

    // fwupdate.exe under Wine, standard input closed.
    static Outcome Windows(const std::vector<std::string>& arguments, std::chrono::seconds limit = 180s)
    {
        std::vector<std::string> all = {kFwupdateExe.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const test::ProgramRun run = test::RunProgram(kWine, all, Prefix().Environment(), limit);
        return {run.status, run.out, run.err};
    }

    // The Linux fwupdate, its user's files in a folder of the test's own.
    Outcome Linux(const std::vector<std::string>& arguments, std::chrono::seconds limit = 180s) const
    {
        const test::ProgramRun run = test::RunProgram(
            SOLVANE_FWUPDATE, arguments,
            {{"XDG_DATA_HOME", home_.FilePath("data")}, {"XDG_RUNTIME_DIR", home_.Path().string()},
             {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
            limit);
        return {run.status, run.out, run.err};
    }

    // A Windows program in the background, its output to a file; its process.
    static pid_t StartUnderWine(const std::vector<std::string>& arguments, const std::string& outputFile)
    {
        test::SpawnVectors vectors(kWine, arguments, Prefix().Environment());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, kWine, &actions, nullptr, vectors.Argv(), vectors.Envp());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    static std::string Read(const std::string& file)
    {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The Linux processes of fwupdate.exe's update workers in the suite's
    // prefix (other prefixes' are not ours to look at).
    static std::vector<pid_t> Workers()
    {
        std::vector<pid_t> pids;
        const std::string ours = "WINEPREFIX=" + Prefix().Path().string();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            if (Read((entry.path() / "cmdline").string()).find("--solvane-worker") == std::string::npos)
                continue;
            std::istringstream environment(Read((entry.path() / "environ").string()));
            for (std::string variable; std::getline(environment, variable, '\0');)
                if (variable == ours)
                    pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return pids;
    }

    static std::set<fs::path> Journals()
    {
        std::set<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Prefix().BackupFolder(), ec))
            if (entry.path().extension() == ".log")
                found.insert(entry.path());
        return found;
    }

    // The instrument holds the settings it had before, and no unfinished
    // backup of it is left in the Wine user's folder.
    static void ExpectItsOwnSettingsAndNoBackupLeft(const sim::SimulatedController& controller)
    {
        for (int number : {0, 2, 3, 5, 6, 7, 8, 11})
            EXPECT_EQ(controller.Parameter(number),
                      sim::ControllerOptions{}.parameters[static_cast<std::size_t>(number)])
                << number;
        // The folder is there (an update saved into it): an empty list from
        // a folder not found would prove nothing.
        const fs::path folder = Prefix().BackupFolder();
        ASSERT_FALSE(folder.empty()) << "no user folder in the Wine prefix";
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        bool anyBackup = false;
        for (const auto& entry : fs::directory_iterator(folder))
            anyBackup |= entry.path().extension() == ".settings";
        EXPECT_TRUE(anyBackup) << "no backup at all in " << folder;
        const update::BackupStore store(folder);
        EXPECT_TRUE(store.UnfinishedFor(platform::IPv4{controller.AddressBytes()}).empty());
    }

    // Until the instrument is stopped and its image is going in, the
    // terminal read meanwhile; false when that never came.
    static bool DownloadBegun(test::PseudoTerminal& terminal, const sim::SimulatedController& controller)
    {
        return test::WaitUntil(
            [&] {
                terminal.Drain(10ms);
                return !controller.DownloadFrames().empty();
            },
            120s);
    }

    // The new firmware runs with every kept setting back.
    static bool UpdatedWithItsSettings(const sim::SimulatedController& controller)
    {
        for (int number : {0, 2, 3, 5, 6, 7, 8, 11})
            if (controller.Parameter(number) != sim::ControllerOptions{}.parameters[static_cast<std::size_t>(number)])
                return false;
        return controller.FirmwareMinor() == 3 && controller.Restarts() == 1;
    }

    // What the console shows without its blanks and line ends: it wraps
    // lines at its width wherever the bar ended.
    static std::string Unwrapped(const std::string& shown)
    {
        std::string text;
        for (const char c : shown)
            if (c != ' ' && c != '\r' && c != '\n')
                text += c;
        return text;
    }

    test::TempDir home_;
};

TEST_F(WineEndToEndTest, TheWindowsProgramUpdatesTheLinuxSimulator)
{
    sim::ControllerOptions options;
    options.parameters = {1.5, 30.0, 2.25, 0.75, 0, 12.5, 3.125, 0.5, 0.25, 1, 0, 16777217, 0, 5.5, 0, 3};
    options.bootDelay = 500ms;
    auto controller = test::StartSim(options);

    const Outcome r = Windows({"--address", controller->Address(), "--yes", "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.out << r.err;
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    EXPECT_EQ(result["outcome"], "installed");
    EXPECT_EQ(result["exitStatus"], 0);
    EXPECT_EQ(result["firmwareBefore"], "4.200");
    EXPECT_EQ(result["address"], controller->Address());
    EXPECT_NE(r.err.find("downloading the firmware"), std::string::npos) << "progress goes to standard error";

    // The simulator takes only an image that arrived byte for byte.
    const sim::DownloadVerdict download = controller->LastDownload();
    EXPECT_TRUE(download.complete);
    EXPECT_TRUE(download.accepted) << download.reason;
    EXPECT_EQ(controller->FirmwareMajor(), 4);
    EXPECT_EQ(controller->FirmwareMinor(), 3);

    // Written back in the procedure's order (as the Linux build does); 11
    // goes back as the integer it was (no float holds 16777217), and 15
    // stays as it is from 4.2 on.
    const std::vector<std::pair<int, double>> writes = {
        {0, 1.5}, {13, 1.5}, {2, 2.25}, {3, 0.75}, {6, 3.125}, {5, 12.5},
        {7, 0.5}, {8, 0.25}, {11, 16777217.0}};
    EXPECT_EQ(test::ParameterWrites(*controller), writes);

    // Backup and journal in the Wine user's %LOCALAPPDATA%\solvane-fwupdate.
    const fs::path folder = Prefix().BackupFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path backupFile = Prefix().FromWindows(result.value("backup", std::string()));
    const fs::path journalFile = Prefix().FromWindows(result.value("journal", std::string()));
    EXPECT_EQ(backupFile.parent_path(), folder) << result.dump();
    const auto backup = update::BackupStore::Load(backupFile).backup;
    ASSERT_TRUE(backup.has_value()) << backupFile;
    EXPECT_TRUE(backup->completed);
    EXPECT_EQ(backup->address, platform::IPv4{controller->AddressBytes()});
    const std::string journal = Read(journalFile.string());
    EXPECT_NE(journal.find("update of the Solvane at " + controller->Address()), std::string::npos) << journal;
}

TEST_F(WineEndToEndTest, EachOutcomeHasItsExitStatus)
{
    auto controller = test::StartSim();
    const std::string at = controller->Address();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* said;  // in standard output or error
    } cases[] = {
        {{}, kExitNoDisplay, "this build has no window"},
        {{"--help"}, kExitInstalled, "Usage: fwupdate"},
        // The files' folder as Windows names it.
        {{"--help"}, kExitInstalled, "  %LOCALAPPDATA%\\solvane-fwupdate ("},
        {{"--version"}, kExitInstalled, "Firmware carried: 4.3"},
        {{"--address", "300.1.1.1"}, kExitBadArguments, "fwupdate --help"},
        {{"--info", "--address", at}, kExitInstalled, "firmware         4.200"},
        {{"--address", at}, kExitNotConfirmed, "--yes"},
        // Nobody listens there: a loopback address of no simulator.
        {{"--address", "127.254.253.252", "--yes"}, kExitUnreachable, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.arguments)
            line += a + " ";
        SCOPED_TRACE(line);
        const Outcome r = Windows(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(controller->FirmwareMinor(), 2u) << "nothing of that installed anything";
    for (const auto& c : controller->Commands())
        EXPECT_NE(c.code, link::kWriteParameter);

    const Outcome info = Windows({"--info", "--address", at, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json parsed = Json::parse(info.out, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << info.out;
    EXPECT_EQ(parsed["firmware"], "4.200");
    EXPECT_EQ(parsed["hardwareNumber"], 3600);
}

// The process that updates (the worker) ended outright, as Task Manager or a
// power cut ends it: the settings wait in their backup for the next run.
TEST_F(WineEndToEndTest, KilledAfterTheStopTheNextRunGivesTheSettingsBack)
{
    sim::ControllerOptions options;
    options.bootDelay = 3s;
    auto controller = test::StartSim(options);
    const pid_t update =
        StartUnderWine({kFwupdateExe.string(), "--address", controller->Address(), "--yes"}, home_.FilePath("out"));
    ASSERT_GT(update, 0);
    // The image is in and the controller told to run: it restarts now, with
    // its factory settings.
    ASSERT_TRUE(test::WaitUntil([&] { return controller->LastDownload().complete; }, 120s));
    const std::vector<pid_t> workers = Workers();
    ASSERT_EQ(workers.size(), 1u);
    ::kill(workers.front(), SIGKILL);
    int status = 0;
    ::waitpid(update, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the console's process ends with its worker";
    ASSERT_TRUE(test::WaitUntil([&] { return controller->Restarts() == 1; }, 30s));
    EXPECT_EQ(controller->Parameter(2), 0.0) << "factory value";

    // --restore writes the settings back and starts no update.
    const Outcome again = Windows({"--address", controller->Address(), "--yes", "--restore"});
    EXPECT_EQ(again.status, kExitRestored) << again.out << again.err;
    EXPECT_NE(again.out.find("The saved settings were written back to the Solvane."), std::string::npos) << again.out;
    ExpectItsOwnSettingsAndNoBackupLeft(*controller);
}

// Ctrl-C typed on fwupdate.exe's console (Wine's console on a terminal of
// the test's own, as a person types it): at the preconditions' question it
// ends the program with 130 and nothing sent; in the middle of the download
// it is held, said once, and the update finishes with its own status.
TEST_F(WineEndToEndTest, CtrlCOnItsConsoleEndsAtOnceBeforeTheStopAndIsHeldAfterIt)
{
    {
        auto controller = test::StartSim();
        test::PseudoTerminal terminal(kWine, {kFwupdateExe.string(), "--address", controller->Address()},
                                      Prefix().Environment());
        ASSERT_TRUE(terminal.WaitForShown("Confirmed? [y/N]", 120s)) << terminal.Shown();
        terminal.Type("\x03");
        const auto status = terminal.Wait(60s);
        ASSERT_TRUE(status.has_value()) << "still running after Ctrl-C: " << terminal.Shown();
        EXPECT_EQ(*status, platform::kExitInterrupted) << terminal.Shown();
        EXPECT_EQ(controller->ConnectionsAccepted(), 0);
        EXPECT_TRUE(controller->WriteControlStates().empty());
    }
    auto controller = test::StartSim();
    test::PseudoTerminal terminal(kWine, {kFwupdateExe.string(), "--address", controller->Address(), "--yes"},
                                  Prefix().Environment());
    ASSERT_TRUE(DownloadBegun(terminal, *controller)) << terminal.Shown();
    // The console showing the update: the terminal is the console's now
    // (before, Ctrl-C would be the terminal's own interrupt, not the
    // console's event).
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            terminal.Drain(10ms);
            return Unwrapped(terminal.Shown()).find("Updatingto") != std::string::npos;
        },
        60s))
        << terminal.Shown();
    terminal.Type("\x03");
    // Said once.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            terminal.Drain(10ms);
            return Unwrapped(terminal.Shown()).find("finishesitfirst") != std::string::npos;
        },
        60s))
        << terminal.Shown();
    const auto status = terminal.Wait(180s);
    ASSERT_TRUE(status.has_value()) << terminal.Shown();
    EXPECT_EQ(*status, kExitInstalled) << terminal.Shown();
    EXPECT_EQ(controller->FirmwareMinor(), 3u);
    ExpectItsOwnSettingsAndNoBackupLeft(*controller);
}

// The console takes no output for a while once the download has begun (on
// Windows: a person selects text in it, or drags its scroll bar; here its
// terminal's reader stops reading): the update goes on in its worker behind
// it, an interruption is held and said, and everything arrives once the
// console takes output again.
TEST_F(WineEndToEndTest, AConsoleThatTakesNoOutputHoldsNothingOfTheUpdate)
{
    auto controller = test::StartSim();
    test::PseudoTerminal terminal(kWine, {kFwupdateExe.string(), "--address", controller->Address(), "--yes"},
                                  Prefix().Environment());
    ASSERT_TRUE(DownloadBegun(terminal, *controller)) << terminal.Shown();
    ASSERT_TRUE(terminal.StopReading());
    terminal.Type("\x03");
    ASSERT_TRUE(test::WaitUntil([&] { return UpdatedWithItsSettings(*controller); }, 180s))
        << "the update did not finish while its console took nothing";
    EXPECT_TRUE(terminal.Running()) << "ended before what it said was written";
    const auto status = terminal.Wait(180s);
    ASSERT_TRUE(status.has_value()) << terminal.Shown();
    EXPECT_EQ(*status, kExitInstalled) << terminal.Shown();
    const std::string text = Unwrapped(terminal.Shown());
    std::size_t at = 0;
    for (const char* said : {"settingssavedin", "finishesitfirst", "100%", "successfullyinstalled"}) {
        const std::size_t found = text.find(said, at);
        EXPECT_NE(found, std::string::npos) << said << " missing or out of order: " << terminal.Shown();
        at = found == std::string::npos ? at : found;
    }
    ExpectItsOwnSettingsAndNoBackupLeft(*controller);
}

// A fleet whose console takes no output once every instrument is stopped:
// each update goes on behind it, and the summary comes once the console
// takes output again.
TEST_F(WineEndToEndTest, AFleetWhoseConsoleTakesNoOutputHoldsNoneOfItsUpdates)
{
    std::vector<std::unique_ptr<sim::SimulatedController>> controllers;
    std::vector<std::string> arguments{kFwupdateExe.string(), "--yes"};
    for (int i = 0; i < 2; ++i) {
        controllers.push_back(test::StartSim());
        arguments.insert(arguments.end(), {"--address", controllers.back()->Address()});
    }
    test::PseudoTerminal terminal(kWine, arguments, Prefix().Environment());
    for (const auto& c : controllers)
        ASSERT_TRUE(DownloadBegun(terminal, *c)) << terminal.Shown();
    ASSERT_TRUE(terminal.StopReading());
    for (const auto& c : controllers)
        ASSERT_TRUE(test::WaitUntil([&] { return UpdatedWithItsSettings(*c); }, 180s))
            << "an update did not finish while its console took nothing";
    EXPECT_TRUE(terminal.Running()) << "ended before what it said was written";
    const auto status = terminal.Wait(180s);
    ASSERT_TRUE(status.has_value()) << terminal.Shown();
    EXPECT_EQ(*status, kExitInstalled) << terminal.Shown();
    EXPECT_NE(terminal.Shown().find("Instrument"), std::string::npos) << terminal.Shown();
    for (const auto& c : controllers)
        ExpectItsOwnSettingsAndNoBackupLeft(*c);
}

// Windows ends a console program 5 s after its console is closed, and at
// log-off; Wine does not, so the console's process is ended outright here,
// which is what Windows does then. In the middle of the download the worker
// finishes the update on its own, and the next --info tells how it ended.
TEST_F(WineEndToEndTest, TheConsolesProcessEndedInTheDownloadTheUpdateStillFinishes)
{
    auto controller = test::StartSim();
    const std::set<fs::path> before = Journals();
    const pid_t console =
        StartUnderWine({kFwupdateExe.string(), "--address", controller->Address(), "--yes"}, home_.FilePath("out"));
    ASSERT_GT(console, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return !controller->DownloadFrames().empty(); }, 120s))
        << Read(home_.FilePath("out"));
    ASSERT_EQ(Workers().size(), 1u);
    ::kill(console, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(console, &status, 0), console);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_LT(controller->Restarts(), 1) << "ended while the image was still going in";

    ASSERT_TRUE(test::WaitUntil([&] { return Workers().empty(); }, 180s)) << "the worker never ended";
    EXPECT_EQ(controller->FirmwareMajor(), 4);
    EXPECT_EQ(controller->FirmwareMinor(), 3);
    ExpectItsOwnSettingsAndNoBackupLeft(*controller);

    std::set<fs::path> added;
    for (const fs::path& journal : Journals())
        if (!before.contains(journal))
            added.insert(journal);
    ASSERT_EQ(added.size(), 1u);
    const std::string journal = Read(added.begin()->string());
    EXPECT_NE(journal.find("interrupted during the update; the update was finished first"), std::string::npos)
        << "the worker took the console's end for an interruption, and held it\n" << journal;
    const std::string installed = "The latest version of the Solvane firmware has been successfully installed.";
    EXPECT_NE(journal.find("outcome: " + installed), std::string::npos) << journal;

    const Outcome info = Windows({"--info", "--address", controller->Address()});
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("last update      " + installed), std::string::npos) << info.out;
}

// Ended before the stop request (here while the worker waits for the answer
// to its restore question, asked on the console): the worker ends too,
// without writing or stopping anything.
TEST_F(WineEndToEndTest, TheConsolesProcessEndedBeforeTheStopNothingChanges)
{
    auto controller = test::StartSim();
    update::SettingsBackup saved;
    saved.address = platform::IPv4{controller->AddressBytes()};
    saved.hardwareNumber = 3600;
    saved.firmwareBefore = 4.2f;
    saved.time = update::TimeStamp();
    saved.values = {{0, 1.5}, {2, 7.5}, {3, 0.25}, {4, 3600}, {5, 12.5}, {6, 3.125}, {7, 1.0}, {8, 0.25}, {11, 4711}};
    const update::BackupStore store(Prefix().BackupFolder());
    const auto files = store.NewUpdate(saved.address, nullptr);
    ASSERT_TRUE(files.has_value());
    std::string why;
    ASSERT_TRUE(update::BackupStore::Save(files->backup, saved, &why)) << why;

    test::PseudoTerminal terminal(kWine, {kFwupdateExe.string(), "--address", controller->Address()},
                                  Prefix().Environment());
    ASSERT_TRUE(terminal.WaitForShown("Confirmed? [y/N]", 120s)) << terminal.Shown();
    EXPECT_TRUE(Workers().empty()) << "the preconditions are asked before the worker starts";
    ASSERT_TRUE(terminal.WaitForRawInput(30s)) << "the console never read its answer";
    terminal.Type("y\r");
    // The worker asks; the question is shown on the console.
    ASSERT_TRUE(terminal.WaitForShown("Write them back to the instrument now? [y/N]", 120s)) << terminal.Shown();
    ASSERT_EQ(Workers().size(), 1u);
    EXPECT_GE(controller->ConnectionsAccepted(), 1) << "the worker is connected";
    ::kill(terminal.Pid(), SIGKILL);
    const auto status = terminal.Wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGKILL);

    ASSERT_TRUE(test::WaitUntil([&] { return Workers().empty(); }, 60s)) << "a worker is left behind";
    EXPECT_TRUE(test::ParameterWrites(*controller).empty()) << "the saved settings were not written";
    EXPECT_TRUE(controller->WriteControlStates().empty()) << "nothing stopped";
    EXPECT_TRUE(controller->DownloadFrames().empty());
    EXPECT_EQ(controller->Parameter(2), 2.25);
    const auto unfinished = store.UnfinishedFor(saved.address);
    ASSERT_EQ(unfinished.size(), 1u) << "the backup still waits to be written back";
    EXPECT_EQ(unfinished.front().file, files->backup);
    fs::remove(files->backup);  // another test's simulator may get this address
}

TEST_F(WineEndToEndTest, TheLinuxProgramUpdatesTheWindowsSimulator)
{
    const unsigned pid = static_cast<unsigned>(::getpid());
    const std::string at = "127." + std::to_string(160 + pid % 30) + ".77." + std::to_string(1 + pid % 250);
    const std::string simOutput = home_.FilePath("sim-out");
    const pid_t simulator = StartUnderWine({kSimExe.string(), "--address", at, "--boot-delay-ms", "500"}, simOutput);
    ASSERT_GT(simulator, 0);
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{simulator};
    ASSERT_TRUE(test::WaitUntil([&] { return Read(simOutput).find("controller " + at) != std::string::npos; }, 120s))
        << Read(simOutput);

    const Outcome r = Linux({"--address", at, "--yes", "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.out << r.err;
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    EXPECT_EQ(result["outcome"], "installed");
    EXPECT_EQ(result["firmwareBefore"], "4.200");
    // The simulator says so when it took the image: only a correct one.
    ASSERT_TRUE(test::WaitUntil([&] { return Read(simOutput).find("restarted with") != std::string::npos; }, 30s));
    EXPECT_NE(Read(simOutput).find("restarted with firmware 4.3"), std::string::npos) << Read(simOutput);
    EXPECT_EQ(Read(simOutput).find("image refused"), std::string::npos) << Read(simOutput);

    // What the Windows simulator holds now: the new firmware, the old settings.
    const Outcome info = Linux({"--info", "--address", at, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json now = Json::parse(info.out, nullptr, false);
    ASSERT_TRUE(now.is_object()) << info.out;
    EXPECT_EQ(now["firmware"], "4.300");
    EXPECT_EQ(now["parameters"]["2"].get<double>(), 2.25);
    EXPECT_EQ(now["parameters"]["11"].get<double>(), 4711);
}

// The Windows user is named outside ASCII ("Jürgen"): the program's paths
// are UTF-8 inside, so the backup lands in that user's folder and the JSON
// result names it as it is.
TEST_F(WineEndToEndTest, AUserFolderNamedOutsideAsciiHoldsTheBackup)
{
    auto controller = test::StartSim();
    const fs::path local = Prefix().Path() / "drive_c" / "users" / kWindowsUser / "AppData" / "Local";
    ASSERT_TRUE(fs::is_directory(local)) << "the prefix's user is not " << kWindowsUser;
    const Outcome r = Windows({"--address", controller->Address(), "--yes", "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.out << r.err;
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    const std::string backup = result.value("backup", std::string());
    EXPECT_NE(backup.find(kWindowsUser), std::string::npos) << backup;
    const fs::path file = Prefix().FromWindows(backup);
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(file.parent_path(), local / "solvane-fwupdate");
    const auto saved = update::BackupStore::Load(file).backup;
    ASSERT_TRUE(saved.has_value()) << file;
    EXPECT_TRUE(saved->completed);
}

// fwupdate.exe --find on Windows' sockets: the controllers of a loopback
// network of the test's own listed with only reads, and a failed connect's
// reason in its JSON.
TEST_F(WineEndToEndTest, TheWindowsProgramFindsTheControllersAndSaysWhyAConnectFailed)
{
    test::OwnNetwork net;
    sim::ControllerOptions running, other;
    running.address = net.HostText(10);
    other.address = net.HostText(11);
    other.netId = ads::AmsNetId{{10, 9, 8, 7, 1, 1}};
    auto a = test::StartSim(running);
    auto b = test::StartSim(other);
    test::PlainListener web(net.Host(20));

    const Outcome r = Windows({"--find", "--network", net.Text(), "--json"});
    ASSERT_EQ(r.status, kExitInstalled) << r.out << r.err;
    const Json result = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << r.out;
    ASSERT_EQ(result["controllers"].size(), 2u) << r.out;
    EXPECT_EQ(result["controllers"][0].value("address", ""), net.HostText(10));
    EXPECT_EQ(result["controllers"][0].value("condition", ""), "running");
    EXPECT_EQ(result["controllers"][1].value("address", ""), net.HostText(11));
    EXPECT_EQ(result["controllers"][1].value("answersAsNetId", true), false);
    for (const auto* c : {a.get(), b.get()}) {
        EXPECT_FALSE(c->Requests().empty()) << c->Address() << " was not asked";
        for (const sim::RequestRecord& q : c->Requests())
            EXPECT_TRUE(q.command == ads::kCmdReadDeviceInfo || q.command == ads::kCmdReadState ||
                        q.command == ads::kCmdRead)
                << c->Address() << ": command " << q.command;
    }

    const Outcome refused = Windows({"--info", "--address", net.HostText(11), "--json"});
    EXPECT_EQ(refused.status, kExitUnreachable) << refused.out << refused.err;
    const Json why = Json::parse(refused.out, nullptr, false);
    ASSERT_TRUE(why.is_object()) << refused.out;
    EXPECT_EQ(why.value("failure", ""), "other-netid");
    EXPECT_EQ(why.value("reason", ""), "An ADS device answers there, but it is not set up as " + net.HostText(11) + ".1.1.");
}

}  // namespace
