// The interruption handling in a child process of its own, signalled the
// way the system signals it (the handler runs on the raising thread): what
// ends the program, what is held, and what is left behind.

#include "platform/Interruptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace solvane::platform;
namespace fs = std::filesystem;

namespace {

constexpr int kSurvived = 42;

// Runs body in a child with the handling installed; how the child ended:
// its exit status, or 128 + the signal that killed it.
int InChild(const std::function<void()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        InstallInterruptionHandling();
        body();
        ::_exit(kSurvived);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(InterruptionsTest, OutsideASpanTheProgramEndsWith130AndItsScratchFileGoes)
{
    char folder[] = "/tmp/interruptions-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const fs::path scratch = fs::path(folder) / ".settings.new";
    const int ended = InChild([&] {
        std::ofstream(scratch) << "half a file";
        const ScratchFile guard(scratch);
        ::raise(SIGINT);
    });
    // 130 is an exit, not SIGINT's own 128 + 2.
    EXPECT_EQ(ended, kExitInterrupted);
    EXPECT_FALSE(fs::exists(scratch)) << "the scratch file is left behind";
    // Positive control: a scratch file let go is the caller's, and stays.
    const fs::path kept = fs::path(folder) / "kept";
    EXPECT_EQ(InChild([&] {
                  std::ofstream(kept) << "a whole file";
                  { const ScratchFile guard(kept); }
                  ::raise(SIGTERM);
              }),
              kExitInterrupted);
    EXPECT_TRUE(fs::exists(kept));
    fs::remove_all(folder);
}

// Once held, every later interruption is held too, also after the span: the
// program is on its way out and reports first. The interrupted code finds
// errno as it left it.
TEST(InterruptionsTest, OnceOneIsHeldLaterOnesAreHeldAndErrnoIsKept)
{
    const int ended = InChild([] {
        {
            const CriticalSpan span;
            errno = ETIMEDOUT;
            ::raise(SIGTERM);
            if (errno != ETIMEDOUT || !InterruptionHeld())
                ::_exit(1);
        }
        for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
            errno = EAGAIN;
            ::raise(signal);
            if (errno != EAGAIN)
                ::_exit(2);
        }
    });
    EXPECT_EQ(ended, kSurvived);
    // Positive control: without a span nothing is held.
    EXPECT_EQ(InChild([] { ::raise(SIGHUP); }), kExitInterrupted);
}

// Just after a span in which none came, an interruption ends the program at
// once again, however deep the spans were.
TEST(InterruptionsTest, JustAfterASpanWithNoneHeldTheProgramEndsWith130)
{
    EXPECT_EQ(InChild([] {
                  {
                      const CriticalSpan outer;
                      const CriticalSpan inner;
                  }
                  ::raise(SIGINT);
              }),
              kExitInterrupted);
}

// What is said when one is held: the outermost span's notice, once, however
// many interruptions follow and whatever an inner span would say.
TEST(InterruptionsTest, TheOutermostSpansNoticeIsSaidOnce)
{
    char folder[] = "/tmp/interruptions-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const fs::path said = fs::path(folder) / "stderr";
    const int ended = InChild([&] {
        const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, STDERR_FILENO) < 0)
            ::_exit(1);
        {
            const CriticalSpan outer("outer\n");
            const CriticalSpan inner("inner\n");
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                ::raise(signal);
        }
        const CriticalSpan later("later\n");
        ::raise(SIGINT);
    });
    EXPECT_EQ(ended, kSurvived);
    std::ifstream in(said);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "outer\n");
    fs::remove_all(folder);
}
