// The real program on a terminal that takes no output for a while: a
// pseudo-terminal whose reader stops reading, and Ctrl-S typed on a real
// terminal (tmux). The update, an end request and a fleet's children go on
// at their own pace meanwhile; once the terminal takes output again, every
// line the person must see arrives, in order, and only then the program ends.

#include "tests/cli/ProgramFixture.h"
#include "tests/support/PseudoTerminal.h"

#include <signal.h>

#include <fstream>
#include <sstream>

using namespace solvane;
using namespace solvane::cli;
using solvane::test::CommandLineTest;
using namespace std::chrono_literals;

namespace {

// The texts a person must see of an update held at its download, in their
// order (the progress between them may be overtaken).
const std::vector<std::string> kSaidInOrder = {
    "Connecting to the Solvane at", "Updating to 4.3", "settings saved in", "finishes it first",
    "The latest version of the Solvane firmware has been successfully installed."};

// Where each text is first found after the last one; a text missing or out
// of order is named.
std::string OutOfOrder(const std::string& screen, const std::vector<std::string>& texts)
{
    std::size_t at = 0;
    for (const std::string& text : texts) {
        const std::size_t found = screen.find(text, at);
        if (found == std::string::npos)
            return "\"" + text + "\" missing or out of order";
        at = found + text.size();
    }
    return {};
}

std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class PausedOutputTest : public CommandLineTest {
protected:
    static bool InTheMiddle(const sim::SimulatedController& c)
    {
        const auto states = c.WriteControlStates();
        return !states.empty() && states.front() == ads::kAdsStateStop && !c.DownloadFrames().empty();
    }
    // The instrument runs the new firmware with its settings, and the update
    // has closed its backup: nothing of the update is left but to say so.
    bool Done(const sim::SimulatedController& c) const
    {
        return c.FirmwareMinor() == 3 && c.Restarts() == 1 &&
               Store().UnfinishedFor(platform::IPv4{c.AddressBytes()}).empty() && JournalEnded(c);
    }
    bool JournalEnded(const sim::SimulatedController& c) const
    {
        const auto journal = Store().LastJournalFor(platform::IPv4{c.AddressBytes()});
        if (!journal)
            return false;
        std::ifstream in(*journal);
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("outcome: ") != std::string::npos;
    }
};

// The terminal takes no more output from the start: the update runs its
// whole course, an end request in the middle is held and said, and all of
// it arrives once the terminal is read again.
TEST_F(PausedOutputTest, ATerminalWhoseReaderStopsReadingHoldsNothingOfTheUpdate)
{
    auto controller = test::StartSim();
    test::PseudoTerminal terminal(SOLVANE_FWUPDATE, {"--address", At(*controller), "--yes"}, Environment());
    ASSERT_TRUE(terminal.StopReading());
    ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*controller); }, 120s)) << "the update waited for its output";
    ASSERT_EQ(::kill(terminal.Pid(), SIGTERM), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return Done(*controller); }, 120s))
        << "the update did not finish while its terminal took nothing";
    // What it said is still on its way: the program ends only once it is written.
    EXPECT_TRUE(terminal.Running()) << "ended without writing what it said";

    const auto status = terminal.Wait(60s);
    ASSERT_TRUE(status.has_value()) << "still running once its terminal was read: " << terminal.Screen();
    EXPECT_EQ(*status, kExitInstalled);
    const std::string& said = terminal.Screen();
    EXPECT_EQ(OutOfOrder(said, kSaidInOrder), "") << said;
    EXPECT_EQ(Count(said, "finishes it first"), 1u) << said;
    EXPECT_NE(said.find("100 %"), std::string::npos) << "the last progress is never dropped: " << said;
}

// A fleet on a terminal that takes nothing: its end request still reaches
// every child at once, so the one that has not stopped its instrument ends
// and leaves it as it is, while the one under way finishes.
TEST_F(PausedOutputTest, AFleetOnATerminalThatTakesNothingStillPassesAnEndRequestOn)
{
    auto fast = test::StartSim();
    auto slow = test::StartSim();
    slow->ChangeFaults([](sim::Faults& f) { f.replyDelay = 300ms; });  // still connecting when the other is stopped
    test::PseudoTerminal terminal(SOLVANE_FWUPDATE, {"--yes", "--address", At(*fast), "--address", At(*slow)},
                                  Environment());
    ASSERT_TRUE(terminal.StopReading());
    ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*fast); }, 120s));
    ASSERT_TRUE(slow->WriteControlStates().empty()) << "the slow instrument was stopped before the request";
    ASSERT_EQ(::kill(terminal.Pid(), SIGTERM), 0);
    // Both children end while the terminal still takes nothing.
    const std::string pid = std::to_string(terminal.Pid());
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            std::ifstream in("/proc/" + pid + "/task/" + pid + "/children");
            std::string child;
            return in.is_open() && !(in >> child);
        },
        180s))
        << "a child is still running";
    EXPECT_TRUE(slow->WriteControlStates().empty()) << "the end request reached the slow child only after its stop";
    EXPECT_EQ(fast->FirmwareMinor(), 3u);
    EXPECT_TRUE(terminal.Running()) << "ended without writing what it said";

    const auto status = terminal.Wait(60s);
    ASSERT_TRUE(status.has_value()) << terminal.Screen();
    EXPECT_EQ(*status, kExitSomeFailed) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("Instrument        Result"), std::string::npos) << terminal.Screen();
}

// A real terminal (a tmux pane) paused with Ctrl-S once the download has
// begun: the update finishes behind it, an end request included; Ctrl-Q lets
// out everything it said, and the program ends.
class CtrlSOnATerminal : public PausedOutputTest {
protected:
    void SetUp() override
    {
        PausedOutputTest::SetUp();
        socket_ = home_.FilePath("tmux.socket");
        std::ofstream(home_.FilePath("tmux.conf")) << "set -g remain-on-exit on\nset -g history-limit 10000\n";
    }
    void TearDown() override { Tmux({"kill-server"}); }

    // tmux on the test's own server; what it printed.
    std::string Tmux(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all{"-S", socket_, "-f", home_.FilePath("tmux.conf")};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return test::RunProgram("/usr/bin/tmux", all, {{"TMUX", std::nullopt}}, 30s).out;
    }
    std::string Pane() const { return Tmux({"capture-pane", "-p", "-J", "-t", "fw", "-S", "-", "-E", "-"}); }
    std::string Shown(const char* format) const
    {
        std::string value = Tmux({"display-message", "-p", "-t", "fw", format});
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    std::string socket_;
};

// A word for the shell, quoted.
std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TEST_F(CtrlSOnATerminal, TheUpdateFinishesBehindItAndCtrlQLetsOutEverythingInOrder)
{
    auto controller = test::StartSim();
    // Run by a shell that says how it ended: tmux can miss the end of a
    // pane's own process (it waits for one of its own children then).
    std::string line = "/usr/bin/env";
    for (const auto& [name, value] : Environment())
        line += value ? " " + Quoted(name + "=" + *value) : " -u " + Quoted(name);
    for (const std::string& word : {std::string(SOLVANE_FWUPDATE), std::string("--address"), At(*controller),
                                    std::string("--yes")})
        line += " " + Quoted(word);
    line += "; echo \"fwupdate ended with $?\"";
    Tmux({"new-session", "-d", "-s", "fw", "-x", "220", "-y", "50", "--", "/bin/sh", "-c", line});
    ASSERT_TRUE(test::WaitUntil([&] { return Pane().find("settings saved in") != std::string::npos; }, 120s))
        << Pane();
    Tmux({"send-keys", "-t", "fw", "C-s"});
    ASSERT_TRUE(test::WaitUntil([&] { return InTheMiddle(*controller); }, 120s)) << "the update waited for its output";
    // The program is the shell's child.
    const std::string shell = Shown("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    pid_t pid = -1;
    ASSERT_TRUE(children >> pid) << "no program under the pane's shell";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return Done(*controller); }, 120s))
        << "the update did not finish behind Ctrl-S: " << Pane();
    // Positive control that Ctrl-S held the terminal: the program is done
    // with the instrument, but what it said last is not on the screen.
    EXPECT_EQ(::kill(pid, 0), 0) << "ended without writing what it said";
    EXPECT_EQ(Pane().find("successfully installed"), std::string::npos) << Pane();

    Tmux({"send-keys", "-t", "fw", "C-q"});
    ASSERT_TRUE(test::WaitUntil([&] { return Pane().find("fwupdate ended with") != std::string::npos; }, 60s))
        << Pane();
    const std::string screen = Pane();
    EXPECT_NE(screen.find("fwupdate ended with " + std::to_string(kExitInstalled)), std::string::npos) << screen;
    EXPECT_EQ(OutOfOrder(screen, kSaidInOrder), "") << screen;
    EXPECT_EQ(Count(screen, "finishes it first"), 1u) << screen;
}

}  // namespace
