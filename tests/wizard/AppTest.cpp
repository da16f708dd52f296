// The single-instance guard of the application.

#include "platform/SingleInstance.h"
#include "tests/wizard/WizardFixture.h"
#include "wizard/CFWupdateApp.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace solvane;

namespace {

// Runs the application object with a counter in place of the wizard, so wizardRuns tells whether
// the wizard was reached. InitInstance is expected to return false in each case, even after the
// wizard ran, so its result cannot tell a refusal from a normal run; the fixture's collected
// messages do. The process id in the guard names keeps test runs side by side from blocking each
// other.
class AppTest : public test::WizardFixture {};

TEST_F(AppTest, SecondCopyIsRefusedUntilTheFirstEnds)
{
    const std::string name = "SOLVANEFWUPDATE-apptest-" + std::to_string(getpid());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t first = fork();
    // The child takes the guard before it writes its byte, so the parent's read cannot succeed
    // until the guard is held. It then waits in pause, still holding it.
    if (first == 0) {
        platform::SingleInstanceLock lock(name);
        [[maybe_unused]] ssize_t n = write(ready[1], "k", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    int wizardRuns = 0;
    wizard::CFWupdateApp second([&wizardRuns] { ++wizardRuns; }, name);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(wizardRuns, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Solvane firmware update tool is already running!");
    EXPECT_EQ(captions_[0], "fwupdate");

    // SIGKILL runs no destructor, so the guard must come free through the end of the process
    // alone; waitpid makes sure that end has come before the next try.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    wizard::CFWupdateApp afterKill([&wizardRuns] { ++wizardRuns; }, name);
    EXPECT_FALSE(afterKill.InitInstance());
    EXPECT_EQ(wizardRuns, 1);
    EXPECT_EQ(messages_.size(), 1u);
    close(ready[0]);
    close(ready[1]);
    unlink(platform::SingleInstanceLock::PathFor(name).c_str());
}

// Not knowing whether another copy runs, the program does not start, and
// says why.
TEST_F(AppTest, AGuardThatCannotBeTakenIsNotTakenForNoOtherCopy)
{
    const std::string name = "SOLVANEFWUPDATE-apptest-guard-" + std::to_string(getpid());
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const std::string missing = runtime.toStdString() + "/no-such-folder";
    int wizardRuns = 0;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(missing));
    wizard::CFWupdateApp app([&wizardRuns] { ++wizardRuns; }, name);
    EXPECT_FALSE(app.InitInstance());
    // Put back before the checks, because a failing ASSERT returns at once and would leave the
    // changed variable to later tests.
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(wizardRuns, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].startsWith(wizard::kGuardNotTaken)) << messages_[0].toStdString();
    EXPECT_TRUE(messages_[0].contains(QString::fromStdString(missing))) << messages_[0].toStdString();

    // Positive control: where the guard can be taken, the wizard runs.
    wizard::CFWupdateApp started([&wizardRuns] { ++wizardRuns; }, name);
    EXPECT_FALSE(started.InitInstance());
    EXPECT_EQ(wizardRuns, 1);
    EXPECT_EQ(messages_.size(), 1u);
    unlink(platform::SingleInstanceLock::PathFor(name).c_str());
}

}  // namespace
