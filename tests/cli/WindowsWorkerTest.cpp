// The update's worker process on Windows: how it ends beside its console's
// process, that it has no console of its own, and what the console's
// process does with its console's events.

#include "cli/Worker.h"
#include "cli/WorkerProtocol.h"
#include "platform/Clock.h"
#include "platform/Interruptions.h"
#include "platform/Process.h"
#include "platform/windows/Worker.h"
#include "tests/support/ActAtMarker.h"
#include "tests/support/SimHelpers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

using namespace solvane;
using namespace std::chrono_literals;
namespace win = solvane::platform::windows;

namespace {

// A wait that ran out leaves a thread blocked for good: nothing can be
// cleaned up, so the program ends here, failed.
template <class T>
void EndFailedUnlessReady(std::future<T>& f, std::chrono::seconds limit, const std::function<std::string()>& what)
{
    if (f.wait_for(limit) == std::future_status::ready)
        return;
    std::cerr << "FAILED: " << what() << " within " << limit.count() << " s\n" << std::flush;
    ::ExitProcess(1);
}

struct PipePair {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    PipePair() { ::CreatePipe(&read, &write, nullptr, 0); }
};

std::string Number(HANDLE h)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(h));
}

// The worker's end, with this test as a console's process that keeps both of
// its ends open until the worker has gone (as the console's process did
// before it closed them on the exit message), and Windows' rule emulated
// that closing a handle waits for a read pending on it: the worker's write
// end closes right after its exit message, and it ends without waiting on
// anybody.
TEST(WorkerOnWindows, EndsWithoutWaitingForItsConsolesProcess)
{
    auto controller = test::StartSim();
    win::test_hooks::SerialiseCloseWithRead(true);
    PipePair toWorker, fromWorker;
    ASSERT_NE(toWorker.read, nullptr);
    ASSERT_NE(fromWorker.read, nullptr);
    auto worker = std::async(std::launch::async, [&] {
        return cli::WorkerMain({std::string(win::kWorkerOption), Number(toWorker.read), Number(fromWorker.write)});
    });
    win::PipeLines console(fromWorker.read, toWorker.write);
    cli::Options options;
    options.addresses = {controller->Address()};
    options.restore = true;  // nothing saved: a connect, and the end
    options.yes = true;
    ASSERT_TRUE(console.Write(cli::worker::Encode(cli::worker::Start{options, false, false})));

    struct Heard {
        std::optional<int> exit;
        std::string text;
    };
    std::atomic<bool> exitHeard{false};
    auto heard = std::async(std::launch::async, [&] {
        Heard h;
        while (const auto line = console.ReadLine()) {
            const auto message = cli::worker::Decode(*line);
            if (!message)
                continue;
            if (const auto* text = std::get_if<cli::worker::Text>(&*message))
                h.text += text->text;
            if (const auto* exit = std::get_if<cli::worker::Exit>(&*message)) {
                h.exit = exit->status;
                exitHeard = true;
            }
        }
        return h;
    });
    EndFailedUnlessReady(heard, 60s, [&] {
        return exitHeard ? "the worker's end of the pipe closed after its exit message"
                         : "the worker's exit message arrived";
    });
    const Heard h = heard.get();
    ASSERT_TRUE(h.exit.has_value()) << h.text;
    EXPECT_EQ(*h.exit, cli::kExitNothingToRestore) << h.text;
    EXPECT_NE(h.text.find("Connecting to the Solvane"), std::string::npos) << h.text;
    EndFailedUnlessReady(worker, 30s, [] { return "the worker ended"; });
    EXPECT_EQ(worker.get(), cli::kExitNothingToRestore);
    EXPECT_FALSE(console.Write("{}\n")) << "the worker's reader still holds its end of the pipe";
    EXPECT_GE(controller->ConnectionsAccepted(), 1);
    win::test_hooks::SerialiseCloseWithRead(false);
}

// A worker as it ended before: its exit message sent, its ends kept open
// and its reader blocked until the console's process closes its own.
TEST(WorkerProbe, EndsAsItUsedTo)
{
    const auto& argv = ::testing::internal::GetArgvs();
    for (std::size_t i = 0; i + 2 < argv.size(); ++i) {
        if (argv[i] != win::kWorkerOption)
            continue;
        const auto pipes = win::WorkerPipes(argv[i + 1], argv[i + 2]);
        if (!pipes || !pipes->ReadLine())
            std::_Exit(2);
        pipes->Write(cli::worker::Encode(cli::worker::Text{false, "done\n"}));
        pipes->Write(cli::worker::Encode(cli::worker::Exit{7}));
        while (pipes->ReadLine()) {
        }
        std::_Exit(0);
    }
}

// The console's process closes its ends as soon as the exit message
// arrives, so a worker whose reader still waits on them ends too.
TEST(WorkerOnWindows, TheConsolesProcessClosesItsEndsOnTheExitMessage)
{
    std::ostringstream out, err;
    std::istringstream in;
    cli::Terminal terminal{out, err, in, false, false};
    cli::Options options;
    options.addresses = {"127.0.0.1"};
    options.yes = true;
    cli::CommandLineContext context;
    context.program = platform::OwnProgramPath();
    ::_wputenv_s(L"GTEST_FILTER", L"WorkerProbe.EndsAsItUsedTo");
    auto ran = std::async(std::launch::async, [&] { return cli::RunInWorker(options, terminal, context); });
    EndFailedUnlessReady(ran, 60s, [] { return "the console's process came back from its worker"; });
    ::_wputenv(L"GTEST_FILTER=");
    const auto status = ran.get();
    ASSERT_TRUE(status.has_value()) << err.str();
    EXPECT_EQ(*status, 7) << err.str();
    EXPECT_EQ(out.str(), "done\n");
}

// Run by the test below: an update whose first interruption arrives once
// the write-back's end is reported; prints its result and what the
// simulator holds, and ends with the update's status.
TEST(WorkerProbe, UpdatesInterruptedAfterTheWriteBack)
{
    const auto& argv = ::testing::internal::GetArgvs();
    if (std::find(argv.begin(), argv.end(), "--interrupted-after-the-write-back") == argv.end())
        return;
    sim::ControllerOptions simOptions;
    simOptions.bootDelay = 0ms;  // back within the fast clock's reconnect tries
    auto controller = test::StartSim(simOptions);
    std::string outText, errText;
    std::ostringstream out;
    test::ActAtMarker errInterrupt("100 %", errText, [] { win::Interrupt(false); });
    std::ostream err(&errInterrupt);
    std::istringstream in;
    cli::Terminal terminal{out, err, in, false, false};
    platform::ScaledClock clock(100.0);
    cli::CommandLineContext context;
    context.seams.clock = &clock;
    cli::Options options;
    options.addresses = {controller->Address()};
    options.yes = true;
    options.json = true;
    const int status = cli::RunCommandLine(options, terminal, context);
    std::cout << out.str() << "firmware 4." << static_cast<int>(controller->FirmwareMinor()) << ", unfinished backups "
              << context.store.UnfinishedFor(platform::IPv4{controller->AddressBytes()}).size() << "\n"
              << std::flush;
    std::_Exit(status);
}

// The worker decides an interruption as the command line does: a first one
// after the write-back, before the result is reported, is held (said once,
// the result printed, the backup closed, the update's own status).
TEST(WorkerOnWindows, AFirstInterruptionBetweenTheWriteBackAndTheReportIsHeld)
{
    std::vector<std::string> said;
    auto ran = std::async(std::launch::async, [&] {
        return platform::RunSideBySide(
            platform::OwnProgramPath(),
            {{"--gtest_filter=WorkerProbe.UpdatesInterruptedAfterTheWriteBack", "--interrupted-after-the-write-back"}},
            [&](std::size_t, const std::string& line) { said.push_back(line); });
    });
    EndFailedUnlessReady(ran, 120s, [] { return "the interrupted update ended"; });
    const auto runs = ran.get();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].started) << runs[0].error;
    std::string notices;
    for (const std::string& line : said)
        notices += line + "\n";
    EXPECT_EQ(runs[0].exitStatus, cli::kExitInstalled) << "ended by the interruption (130), or failed\n" << notices;
    std::size_t held = 0;
    for (const std::string& line : said)
        held += line.find("finishes it first") != std::string::npos ? 1 : 0;
    EXPECT_EQ(held, 1u) << "the interruption never arrived, or was said more than once\n" << notices;
    EXPECT_NE(runs[0].out.find("\"outcome\":\"installed\""), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[0].out.find("firmware 4.3, unfinished backups 0"), std::string::npos) << runs[0].out;
}

// Run as the worker by the test below: the worker's own main.
TEST(WorkerProbe, UpdatesAsTheWorker)
{
    const auto& argv = ::testing::internal::GetArgvs();
    for (std::size_t i = 0; i + 2 < argv.size(); ++i)
        if (argv[i] == win::kWorkerOption)
            std::_Exit(*cli::WorkerMain({argv[i], argv[i + 1], argv[i + 2]}));
}

// The console's process reads nothing from its worker for as long as the
// update takes (its console suspends every write while a person selects
// text in it, and it writes on the thread that reads the worker's pipe):
// the pipe holds about 4 KB, far less than a progress bar's redraws, and
// the worker goes on regardless. An interruption in the middle is held and
// said; once the pipe is read again every line arrives, in order.
TEST(WorkerOnWindows, AConsolesProcessThatReadsNothingHoldsNothingOfTheUpdate)
{
    auto controller = test::StartSim();
    ::_wputenv_s(L"GTEST_FILTER", L"WorkerProbe.UpdatesAsTheWorker");
    win::StartedWorker started = win::StartWorker(platform::OwnProgramPath());
    ::_wputenv(L"GTEST_FILTER=");
    ASSERT_TRUE(started.lines) << started.error;
    cli::Options options;
    options.addresses = {controller->Address()};
    options.yes = true;
    options.preconditionsConfirmed = true;
    ASSERT_TRUE(started.lines->Write(cli::worker::Encode(cli::worker::Start{options, false, true})));
    const auto inTheMiddle = [&] {
        const auto states = controller->WriteControlStates();
        return !states.empty() && states.front() == ads::kAdsStateStop && !controller->DownloadFrames().empty();
    };
    ASSERT_TRUE(test::WaitUntil(inTheMiddle, 120s)) << "the worker waited for its pipe before the download";
    ASSERT_TRUE(started.lines->Write(cli::worker::Encode(cli::worker::Interrupt{})));
    const auto done = [&] {
        for (const int number : {0, 2, 3, 5, 6, 7, 8, 11})
            if (controller->Parameter(number) != sim::ControllerOptions{}.parameters[static_cast<std::size_t>(number)])
                return false;
        return controller->FirmwareMinor() == 3 && controller->Restarts() == 1;
    };
    ASSERT_TRUE(test::WaitUntil(done, 120s)) << "the update did not finish while nobody read its pipe";
    EXPECT_EQ(::WaitForSingleObject(started.process, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the worker ended before what it said was read";

    auto heard = std::async(std::launch::async, [&] {
        std::string text;
        std::optional<int> exit;
        while (const auto line = started.lines->ReadLine()) {
            const auto message = cli::worker::Decode(*line);
            if (const auto* t = message ? std::get_if<cli::worker::Text>(&*message) : nullptr)
                text += t->text;
            if (const auto* e = message ? std::get_if<cli::worker::Exit>(&*message) : nullptr) {
                exit = e->status;
                break;
            }
        }
        return std::make_pair(exit, text);
    });
    EndFailedUnlessReady(heard, 60s, [] { return "the worker's exit message arrived"; });
    const auto [exit, text] = heard.get();
    ASSERT_TRUE(exit.has_value()) << text;
    EXPECT_EQ(*exit, cli::kExitInstalled) << text;
    std::size_t at = 0;
    for (const char* said : {"Connecting to the Solvane", "Updating to 4.3", "settings saved in", "finishes it first",
                             "100 %", "The latest version of the Solvane firmware has been successfully installed."}) {
        const std::size_t found = text.find(said, at);
        EXPECT_NE(found, std::string::npos) << "\"" << said << "\" missing or out of order:\n" << text;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(win::ExitStatusOfProcess(started.process), cli::kExitInstalled);
    ::CloseHandle(started.process);
}

// What a worker started by StartWorker reports about itself (the probe below).
struct Probe {
    bool consoleWindow = true;
    DWORD consoleProcesses = 1;
};

// Run as the worker by the test below: says what console it has, and ends.
TEST(WorkerProbe, SaysWhatConsoleItHas)
{
    const auto& argv = ::testing::internal::GetArgvs();
    for (std::size_t i = 0; i + 2 < argv.size(); ++i) {
        if (argv[i] != win::kWorkerOption)
            continue;
        const auto pipes = win::WorkerPipes(argv[i + 1], argv[i + 2]);
        if (!pipes)
            std::_Exit(2);
        DWORD list[8];
        const DWORD attached = ::GetConsoleProcessList(list, 8);
        std::ostringstream line;
        line << (::GetConsoleWindow() != nullptr) << " " << attached << "\n";
        pipes->Write(line.str());
        std::_Exit(0);
    }
}

// Windows ends every process attached to a console 5 s after it is closed:
// the worker is attached to none (no console window, no console of which it
// is one of the processes), while this process, which started it, has one.
TEST(WorkerOnWindows, HasNoConsoleOfItsOwn)
{
    DWORD list[8];
    // Started without a terminal, Wine's console answers no question about
    // itself: a console of this process's own instead.
    if (::GetConsoleProcessList(list, 8) == 0 && ::FreeConsole())
        ::AllocConsole();
    ASSERT_GE(::GetConsoleProcessList(list, 8), 1u) << "this process has no console to share";
    ::_wputenv_s(L"GTEST_FILTER", L"WorkerProbe.SaysWhatConsoleItHas");
    win::StartedWorker started = win::StartWorker(platform::OwnProgramPath());
    ::_wputenv(L"GTEST_FILTER=");
    ASSERT_TRUE(started.lines) << started.error;
    auto said = std::async(std::launch::async, [&] { return started.lines->ReadLine(); });
    EndFailedUnlessReady(said, 60s, [] { return "the worker said what console it has"; });
    const auto line = said.get();
    ASSERT_TRUE(line.has_value()) << "the worker ended without a word";
    Probe probe;
    std::istringstream(*line) >> probe.consoleWindow >> probe.consoleProcesses;
    EXPECT_FALSE(probe.consoleWindow) << *line;
    EXPECT_EQ(probe.consoleProcesses, 0u) << "the worker shares a console: " << *line;
    EXPECT_EQ(win::ExitStatusOfProcess(started.process), 0);
    ::CloseHandle(started.process);
}

// The console's process of a worker passes its console's close on and
// returns at once (the worker decides; the system then ends this process);
// a program that updates in its own process holds the close until its
// critical span has ended.
TEST(ConsoleEventsOnWindows, TheConsolesCloseIsPassedOnOrHeldUntilTheSpanEnds)
{
    static std::atomic<int> forwarded{0};
    win::PassInterruptionsTo([] { ++forwarded; });
    EXPECT_EQ(win::test_hooks::ConsoleEvent(CTRL_CLOSE_EVENT), TRUE);
    EXPECT_EQ(forwarded.load(), 1);
    EXPECT_EQ(win::test_hooks::ConsoleEvent(CTRL_LOGOFF_EVENT), FALSE) << "log-off: the system's default";
    EXPECT_EQ(forwarded.load(), 1);
    win::PassInterruptionsTo(nullptr);

    std::future<BOOL> handled;
    {
        const platform::CriticalSpan span;
        handled = std::async(std::launch::async, [] { return win::test_hooks::ConsoleEvent(CTRL_CLOSE_EVENT); });
        ASSERT_TRUE(test::WaitUntil([] { return platform::InterruptionHeld(); }, 30s)) << "the close never arrived";
        EXPECT_EQ(handled.wait_for(200ms), std::future_status::timeout) << "returned inside the span";
    }
    EndFailedUnlessReady(handled, 30s, [] { return "the handler returned once the span ended"; });
    EXPECT_EQ(handled.get(), TRUE);
    platform::test_hooks::ForgetHeldInterruption();
}

}  // namespace
