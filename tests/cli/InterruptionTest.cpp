// The real program interrupted as people and systems interrupt it: Ctrl-C
// typed on its terminal, a request to end, a hang-up with its output gone, a
// parent that dies under a fleet. Before the instrument is stopped it ends
// at once and changes nothing; from the stop request on it finishes first,
// so the instrument ends with the new firmware and its own settings.

#include "instrument/Parameters.h"
#include "platform/Interruptions.h"
#include "tests/cli/ProgramFixture.h"
#include "tests/support/ActAtMarker.h"
#include "tests/support/PseudoTerminal.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <thread>

using namespace solvane;
using namespace solvane::cli;
using solvane::test::CommandLineTest;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class InterruptionTest : public CommandLineTest {
protected:
    // The controller has stopped for the download and the frames are going in.
    static bool InTheMiddle(const sim::SimulatedController& c)
    {
        const auto states = c.WriteControlStates();
        return !states.empty() && states.front() == ads::kAdsStateStop && !c.DownloadFrames().empty();
    }

    // The update ended as if nothing had happened.
    void ExpectInstalledWithItsSettings(const sim::SimulatedController& c)
    {
        EXPECT_EQ(c.FirmwareMinor(), 3u);
        EXPECT_EQ(c.WriteControlStates(), (std::vector<std::uint16_t>{ads::kAdsStateStop, ads::kAdsStateRun}));
        for (const instrument::ParameterInfo& row : instrument::kParameterTable) {
            if (row.kept && row.number != 10) {
                const sim::ControllerOptions before;
                EXPECT_EQ(c.Parameter(row.number),
                          row.number == 4 ? before.hardwareNumber : before.parameters[row.number])
                    << row.number;
            }
        }
        EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{c.AddressBytes()}).empty());
        const std::string journal = NewestJournal();
        EXPECT_NE(journal.find("outcome: The latest version of the Solvane firmware has been successfully installed."),
                  std::string::npos)
            << journal;
        EXPECT_NE(journal.find("interrupted during the update; the update was finished first"), std::string::npos);
    }

    std::string NewestJournal() const
    {
        std::filesystem::path newest;
        for (const auto& entry : std::filesystem::directory_iterator(Store().Directory()))
            if (entry.path().extension() == ".log" && entry.path() > newest)
                newest = entry.path();
        std::ifstream in(newest);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The real program with its output on pipes this test holds.
    struct Piped {
        pid_t pid = -1;
        int out = -1;  // read ends
        int err = -1;
    };
    Piped StartPiped(const std::vector<std::string>& arguments) const
    {
        Piped p;
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return p;
        test::SpawnVectors vectors(SOLVANE_FWUPDATE, arguments, Environment());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&p.pid, SOLVANE_FWUPDATE, &actions, nullptr, vectors.Argv(), vectors.Envp()) != 0)
            p.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        p.out = out[0];
        p.err = err[0];
        return p;
    }

    static std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds limit)
    {
        std::optional<int> result;
        test::WaitUntil(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid)
                    return false;
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        return result;
    }

    // Takes what is waiting on a pipe without waiting for more.
    static void Drain(int fd, std::string& into)
    {
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            into.append(buffer, static_cast<std::size_t>(n));
    }

    struct Ended {
        std::optional<int> status;  // none: still running at the limit
        bool exited = false;        // by exit, not killed by a signal
        int signalsSent = 0;
        int sentAfterIt = 0;        // of them, once after had become true
        std::string out, err;
    };
    // Sends signal to the program again and again until it has ended,
    // reading its output meanwhile.
    static Ended SignalUntilItEnds(Piped& program, int signal, const std::function<bool()>& after,
                                   std::chrono::seconds limit = 120s)
    {
        Ended e;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(program.pid, &status, WNOHANG) == program.pid) {
                e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                e.exited = WIFEXITED(status);
                break;
            }
            const bool later = after();
            if (::kill(program.pid, signal) == 0) {
                ++e.signalsSent;
                e.sentAfterIt += later ? 1 : 0;
            }
            Drain(program.out, e.out);
            Drain(program.err, e.err);
            std::this_thread::sleep_for(20ms);
        }
        Drain(program.out, e.out);
        Drain(program.err, e.err);
        return e;
    }

    static bool WritesSeen(const sim::SimulatedController& c)
    {
        for (const auto& command : c.Commands())
            if (command.code == instrument::kWriteParameter)
                return true;
        return false;
    }

    static std::size_t Count(const std::string& text, std::string_view what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// At the preconditions' question nothing has been sent: Ctrl-C ends the
// program there and then.
TEST_F(InterruptionTest, CtrlCBeforeTheInstrumentIsStoppedEndsAtOnceAndChangesNothing)
{
    auto controller = test::StartSim();
    test::PseudoTerminal terminal(SOLVANE_FWUPDATE, {"--address", At(*controller)}, Environment());
    ASSERT_TRUE(terminal.WaitFor("Confirmed? [y/N]", 30s)) << terminal.Screen();
    terminal.Type("\x03");
    const auto status = terminal.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "still running after Ctrl-C: " << terminal.Screen();
    EXPECT_EQ(*status, platform::kExitInterrupted);
    EXPECT_TRUE(terminal.Exited()) << "ended by SIGINT itself, not by its handler";
    EXPECT_EQ(controller->ConnectionsAccepted(), 0);
    EXPECT_TRUE(controller->WriteControlStates().empty());
}

// Ctrl-C typed twice in the middle of the download: said once, the update
// finishes, the program ends with the update's own status.
TEST_F(InterruptionTest, CtrlCTypedDuringTheDownloadIsHeldUntilTheUpdateHasEnded)
{
    auto controller = test::StartSim();
    test::PseudoTerminal terminal(SOLVANE_FWUPDATE, {"--address", At(*controller), "--yes"}, Environment());
    ASSERT_TRUE(terminal.WaitFor("settings saved in " + Store().Directory().string(), 60s)) << terminal.Screen();
    ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*controller); }, 60s));
    terminal.Type("\x03");
    ASSERT_TRUE(terminal.WaitFor("finishes it first", 30s)) << terminal.Screen();
    terminal.Type("\x03");
    const auto status = terminal.Wait(120s);
    ASSERT_TRUE(status.has_value()) << terminal.Screen();
    EXPECT_EQ(*status, kExitInstalled) << terminal.Screen();
    EXPECT_EQ(Count(terminal.Screen(), "finishes it first"), 1u) << terminal.Screen();
    ExpectInstalledWithItsSettings(*controller);
}

// A request to end, and a hang-up after the terminal (here: the pipes) went
// away: the program is signalled itself, finishes, and its writes to the
// closed output never end it.
TEST_F(InterruptionTest, EndRequestsAndHangUpsDuringTheDownloadAreHeldUntilTheUpdateHasEnded)
{
    struct Case {
        const char* what;
        int signal;
        bool closeOutput;
    };
    for (const Case c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGHUP, output closed", SIGHUP, true}}) {
        SCOPED_TRACE(c.what);
        auto controller = test::StartSim();
        Piped program = StartPiped({"--address", At(*controller), "--yes"});
        ASSERT_GT(program.pid, 0);
        ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*controller); }, 60s));
        if (c.closeOutput) {
            ::close(program.out);
            ::close(program.err);
            program.out = program.err = -1;
        }
        ASSERT_EQ(::kill(program.pid, c.signal), 0);
        // Drained meanwhile where still open, so the program never waits on a full pipe.
        std::string said;
        const auto status = WaitFor(program.pid, 120s);
        if (program.err >= 0) {
            char buffer[65536];
            for (ssize_t n; (n = ::read(program.err, buffer, sizeof buffer)) > 0;)
                said.append(buffer, static_cast<std::size_t>(n));
            ::close(program.out);
            ::close(program.err);
        }
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, kExitInstalled) << said;
        if (!c.closeOutput) {
            EXPECT_EQ(Count(said, "finishes it first"), 1u) << said;
        }
        ExpectInstalledWithItsSettings(*controller);
    }
}

// The parent of a fleet dies in the middle: each child finishes its own
// instrument, though nobody reads what it says any more.
TEST_F(InterruptionTest, ChildrenOfAFleetWhoseParentDiedFinishTheirUpdates)
{
    std::vector<std::unique_ptr<sim::SimulatedController>> controllers;
    std::vector<std::string> arguments{"--yes"};
    for (int i = 0; i < 2; ++i) {
        controllers.push_back(test::StartSim());
        arguments.insert(arguments.end(), {"--address", At(*controllers.back())});
    }
    Piped parent = StartPiped(arguments);
    ASSERT_GT(parent.pid, 0);
    for (const auto& c : controllers)
        ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*c); }, 60s));
    ASSERT_EQ(::kill(parent.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor(parent.pid, 10s).has_value());
    ::close(parent.out);
    ::close(parent.err);
    for (const auto& c : controllers) {
        EXPECT_TRUE(test::WaitUntil([&] { return c->FirmwareMinor() == 3 && c->Restarts() == 1; }, 120s));
        // The last write back is parameter 4; the children end soon after.
        EXPECT_TRUE(test::WaitUntil([&] { return Store().UnfinishedFor(platform::IPv4{c->AddressBytes()}).empty(); },
                                    120s));
        for (const int number : {0, 2, 3, 5, 6, 7, 8, 11})
            EXPECT_EQ(c->Parameter(number), sim::ControllerOptions{}.parameters[static_cast<std::size_t>(number)])
                << number;
    }
}

// Ctrl-C typed on the terminal of a fleet: the children under way finish,
// and the parent says what each of them did.
TEST_F(InterruptionTest, CtrlCOnAFleetLetsTheUpdatesUnderWayFinishAndSaysWhatEachDid)
{
    std::vector<std::unique_ptr<sim::SimulatedController>> controllers;
    std::vector<std::string> arguments{"--yes"};
    for (int i = 0; i < 2; ++i) {
        controllers.push_back(test::StartSim());
        arguments.insert(arguments.end(), {"--address", At(*controllers.back())});
    }
    test::PseudoTerminal terminal(SOLVANE_FWUPDATE, arguments, Environment());
    for (const auto& c : controllers)
        ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*c); }, 60s));
    terminal.Type("\x03");
    const auto status = terminal.Wait(180s);
    ASSERT_TRUE(status.has_value()) << terminal.Screen();
    EXPECT_EQ(*status, kExitInstalled) << terminal.Screen();
    for (const auto& c : controllers) {
        EXPECT_EQ(c->FirmwareMinor(), 3u);
        EXPECT_NE(terminal.Screen().find(c->Address() + "   "), std::string::npos) << terminal.Screen();
    }
    EXPECT_NE(terminal.Screen().find("Instrument        Result"), std::string::npos) << terminal.Screen();
    EXPECT_EQ(Count(terminal.Screen(), "installed"), 2u) << terminal.Screen();
}

// Signals from the write-back to the very end, the write-back slowed so
// that many land in it, the first of them there: every one is held, the
// outcome is saved and reported before the program ends, and it ends with
// the update's own status.
TEST_F(InterruptionTest, SignalsFromTheWriteBackToTheEndAreAllHeldUntilTheResultIsReported)
{
    auto controller = test::StartSim();
    controller->ChangeFaults([](sim::Faults& f) { f.writeAnswerDelay = 150ms; });
    Piped program = StartPiped({"--address", At(*controller), "--yes", "--json"});
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*controller) && WritesSeen(*controller); }, 120s));
    const Ended e = SignalUntilItEnds(program, SIGTERM, [&] { return controller->Parameter(11) == sim::ControllerOptions{}.parameters[11]; });
    ::close(program.out);
    ::close(program.err);
    ASSERT_TRUE(e.status.has_value()) << "still running";
    EXPECT_TRUE(e.exited) << "killed by a signal";
    EXPECT_EQ(*e.status, kExitInstalled) << e.err;
    EXPECT_GT(e.signalsSent, 3);
    EXPECT_GT(e.sentAfterIt, 0) << "no signal came after the last value written (parameter 11)";
    const Json result = Json::parse(e.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << "no JSON result: " << e.out;
    EXPECT_EQ(result.value("outcome", ""), "installed");
    EXPECT_EQ(Count(e.err, "finishes it first"), 1u) << e.err;
    ExpectInstalledWithItsSettings(*controller);
}

// A first Ctrl-C in the moment after the settings are written back and
// before the outcome is reported (the write-back's end reported, or the
// result printed; nothing was interrupted before): the program is in its
// own process, here forked off this test, and the signal arrives at exactly
// that point. It is held like one in the download: the program reports the
// outcome, closes the backup and ends with the update's own status.
TEST_F(InterruptionTest, AFirstCtrlCBetweenTheWriteBackAndTheReportIsHeld)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The child of a process with threads runs the whole update; the
    // sanitizer's runtime can be left with its own locks held by the threads
    // that stayed behind, and hang it. The plain build runs it.
    GTEST_SKIP() << "forks a process with threads, which a sanitizer's runtime does not survive";
#endif
    struct Case {
        const char* what;
        bool onTheResult;  // standard output's JSON, or the progress on standard error
        const char* marker;
    };
    for (const Case c : {Case{"the write-back's end reported", false, "100 %"},
                         Case{"the result printed", true, "{\"address\""}}) {
        SCOPED_TRACE(c.what);
        sim::ControllerOptions options;
        options.bootDelay = 0ms;  // back within the fast clock's reconnect tries
        auto controller = test::StartSim(options);
        // Read before the fork: the simulator's threads stay behind with its locks.
        const std::string address = At(*controller);
        const std::string noticeFile = home_.FilePath(std::string("notice-") + (c.onTheResult ? "1" : "2"));
        const std::string outFile = noticeFile + ".out";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The program, holding none of this test's sockets (the
            // simulator's listening one would outlive its restart): what
            // the handler says goes to its standard error.
            ::close_range(3, ~0U, 0);
            const int notice = ::open(noticeFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (notice < 0 || ::dup2(notice, STDERR_FILENO) < 0)
                ::_exit(101);
            platform::InstallInterruptionHandling();
            std::string outText, errText;
            test::ActAtMarker outSignal(c.onTheResult ? c.marker : "\x01never", outText, [] { ::raise(SIGINT); });
            test::ActAtMarker errSignal(c.onTheResult ? "\x01never" : c.marker, errText, [] { ::raise(SIGINT); });
            std::ostream out(&outSignal), err(&errSignal);
            std::istringstream in;
            Terminal terminal{out, err, in, false, false};
            platform::ScaledClock clock(100.0);
            CommandLineContext context{{}, Store(), {}};
            context.seams.clock = &clock;
            Options o;
            o.addresses = {address};
            o.yes = true;
            o.json = true;
            const int status = RunCommandLine(o, terminal, context);
            std::ofstream(outFile) << outText;
            ::_exit(status);
        }
        const auto status = WaitFor(child, 120s);
        if (!status)
            ::kill(child, SIGKILL);
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_EQ(*status, kExitInstalled) << "ended by the signal (130), or failed";
        std::ifstream noticeIn(noticeFile);
        const std::string said{std::istreambuf_iterator<char>(noticeIn), std::istreambuf_iterator<char>()};
        EXPECT_EQ(Count(said, "finishes it first"), 1u) << "the signal never arrived: " << said;
        std::ifstream outIn(outFile);
        const std::string printed{std::istreambuf_iterator<char>(outIn), std::istreambuf_iterator<char>()};
        const Json result = Json::parse(printed, nullptr, false);
        ASSERT_TRUE(result.is_object()) << "no JSON result: " << printed;
        EXPECT_EQ(result.value("outcome", ""), "installed");
        EXPECT_EQ(controller->FirmwareMinor(), 3u);
        EXPECT_EQ(controller->Parameter(2), sim::ControllerOptions{}.parameters[2]);
        EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()}).empty())
            << "the backup was left open";
        EXPECT_NE(NewestJournal().find("outcome: The latest version of the Solvane firmware has been successfully "
                                       "installed."),
                  std::string::npos)
            << NewestJournal();
    }
}

// Interrupted while the settings an earlier update saved go back before an
// update: they are written back whole, and then the program ends without
// stopping the instrument, with a status that says so.
TEST_F(InterruptionTest, AnInterruptionDuringTheRestoreBeforeAnUpdateEndsOnceTheSettingsAreBack)
{
    auto controller = test::StartSim();
    const std::filesystem::path backup = SaveUnfinished(*controller);
    ASSERT_FALSE(backup.empty());
    controller->ChangeFaults([](sim::Faults& f) { f.writeAnswerDelay = 200ms; });
    Piped program = StartPiped({"--address", At(*controller), "--yes", "--json"});
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return WritesSeen(*controller); }, 60s));
    const Ended e = SignalUntilItEnds(program, SIGINT, [] { return true; });
    ::close(program.out);
    ::close(program.err);
    ASSERT_TRUE(e.status.has_value()) << "still running";
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(*e.status, kExitInterruptedAfterRestore) << e.err;
    const Json result = Json::parse(e.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << "no JSON result: " << e.out;
    EXPECT_EQ(result.value("outcome", ""), "interrupted-after-restore");
    EXPECT_TRUE(controller->WriteControlStates().empty()) << "the instrument was stopped";
    EXPECT_TRUE(controller->DownloadFrames().empty());
    EXPECT_EQ(controller->Parameter(0), 9.5);
    EXPECT_EQ(controller->Parameter(11), 4711.0);
    EXPECT_TRUE(Store().UnfinishedFor(platform::IPv4{controller->AddressBytes()}).empty());
}

// A fleet started with Ctrl-C ignored (a script's background job) hands that
// to its children: an end request to it still reaches each of them, so the
// one that has not stopped its instrument ends at once and leaves it as it
// is, while the one under way finishes.
TEST_F(InterruptionTest, AnEndRequestToAFleetThatIgnoresCtrlCReachesEveryChild)
{
    auto fast = test::StartSim();
    auto slow = test::StartSim();
    slow->ChangeFaults([](sim::Faults& f) { f.replyDelay = 300ms; });  // still connecting when the other is stopped
    struct sigaction before{}, ignore{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &before), 0);
    Piped parent = StartPiped({"--yes", "--json", "--address", At(*fast), "--address", At(*slow)});
    ::sigaction(SIGINT, &before, nullptr);
    ASSERT_GT(parent.pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*fast); }, 60s));
    ASSERT_TRUE(slow->WriteControlStates().empty()) << "the slow instrument was stopped before the request";
    ASSERT_EQ(::kill(parent.pid, SIGTERM), 0);
    std::string out, err;
    std::optional<int> status;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            Drain(parent.out, out);
            Drain(parent.err, err);
            int st = 0;
            if (::waitpid(parent.pid, &st, WNOHANG) != parent.pid)
                return false;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return true;
        },
        180s));
    Drain(parent.out, out);
    ::close(parent.out);
    ::close(parent.err);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, kExitSomeFailed) << err;
    EXPECT_TRUE(slow->WriteControlStates().empty()) << "stopped after the end request";
    EXPECT_EQ(fast->FirmwareMinor(), 3u);
    const Json results = Json::parse(out, nullptr, false);
    ASSERT_TRUE(results.is_array()) << out;
    ASSERT_EQ(results.size(), 2u) << out;
    EXPECT_EQ(results[0].value("outcome", ""), "installed") << out;
    EXPECT_EQ(results[1].value("outcome", ""), "interrupted") << out;
    EXPECT_EQ(results[1].value("exitStatus", -1), platform::kExitInterrupted) << out;
}

// A second program of the same instrument while an update runs (here in its
// pause after the settings were saved) must not close the running update's
// backup, though the instrument still holds those values: killed after the
// stop, the first update leaves the instrument with factory values, and
// that backup is what gives them back.
TEST_F(InterruptionTest, ASecondProgramDuringAnUpdateLeavesItsBackupOpen)
{
    sim::ControllerOptions options;
    options.bootDelay = 3s;
    auto controller = test::StartSim(options);
    const platform::IPv4 address{controller->AddressBytes()};
    Piped first = StartPiped({"--address", At(*controller), "--yes"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return !Store().UnfinishedFor(address).empty(); }, 60s));

    const test::Outcome second = Program({"--restore", "--address", At(*controller), "--yes", "--json"});
    EXPECT_EQ(second.status, kExitNotStarted) << second.out << second.err;
    EXPECT_NE(second.out.find("another update of this Solvane is under way"), std::string::npos) << second.out;
    ASSERT_EQ(Store().UnfinishedFor(address).size(), 1u) << "the running update's backup was closed";

    ASSERT_TRUE(test::WaitUntil([&] { return controller->LastDownload().complete; }, 120s));
    ASSERT_EQ(::kill(first.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitFor(first.pid, 30s).has_value());
    ::close(first.out);
    ::close(first.err);
    ASSERT_TRUE(test::WaitUntil([&] { return controller->Restarts() == 1; }, 30s));
    ASSERT_EQ(controller->Parameter(2), 0.0) << "factory value";

    const test::Outcome restore = Program({"--restore", "--address", At(*controller), "--yes"});
    EXPECT_EQ(restore.status, kExitRestored) << restore.out << restore.err;
    EXPECT_EQ(controller->Parameter(2), sim::ControllerOptions{}.parameters[2]);
    EXPECT_TRUE(Store().UnfinishedFor(address).empty());
}

}  // namespace
