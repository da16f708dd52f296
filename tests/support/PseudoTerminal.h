#pragma once
// A program run on a pseudo-terminal of the test's own, as a person runs it
// in a terminal window: what it writes is read as it comes, and keys typed
// on it (Ctrl-C among them) reach it through the terminal's line discipline,
// which turns Ctrl-C into SIGINT for the program in the terminal's
// foreground. The program is started directly, not through a shell.

#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace solvane::test {

class PseudoTerminal {
public:
    PseudoTerminal(const std::string& program, const std::vector<std::string>& arguments,
                   const EnvironmentChanges& changes)
    {
        SpawnVectors vectors(program, arguments, changes);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(program.c_str(), vectors.Argv(), vectors.Envp());
            ::_exit(127);
        }
        if (pid_ < 0)
            ADD_FAILURE() << "no pseudo-terminal";
    }
    ~PseudoTerminal()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
        if (master_ >= 0)
            ::close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    pid_t Pid() const { return pid_; }

    // Typed on the terminal, as keys.
    void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // Reads until the screen shows text; false when the time ran out first.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (screen_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(left))
                return screen_.find(text) != std::string::npos;
        }
        return true;
    }

    // The exit status once the program has ended (128 + signal when a signal
    // ended it); none when it did not end in time.
    std::optional<int> Wait(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                exited_ = WIFEXITED(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            // Keep draining the screen, so the program never blocks on it.
            ReadSome(std::chrono::milliseconds(20));
        }
        // What it wrote last may still wait in the terminal, all of it.
        for (pollfd fd{master_, POLLIN, 0}; ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;)
            if (!ReadSome(std::chrono::milliseconds(0)))
                break;
        return status_;
    }

    // Whether the program ended by exiting (true) or was killed by a signal;
    // meaningful once Wait has returned a status.
    bool Exited() const { return exited_; }

    const std::string& Screen() const { return screen_; }

    // The screen as read, its terminal controls taken out: a console that
    // draws with cursor moves (Wine's does: a move right for a blank) reads
    // as the text a person sees on one line.
    std::string Shown() const
    {
        std::string text;
        for (std::size_t i = 0; i < screen_.size(); ++i) {
            if (screen_[i] != '\x1b' || i + 1 >= screen_.size() || screen_[i + 1] != '[') {
                text += screen_[i];
                continue;
            }
            std::size_t end = i + 2;
            while (end < screen_.size() && !(screen_[end] >= '@' && screen_[end] <= '~'))
                ++end;
            if (end >= screen_.size())
                break;
            if (screen_[end] == 'C') {
                const std::string count = screen_.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : std::stoul(count), ' ');
            }
            i = end;
        }
        return text;
    }

    // Waits until the program has taken the terminal out of line mode (as
    // Wine's console does while it reads a line itself): keys typed before
    // that are edited and echoed by the terminal, and Enter arrives as a
    // line feed. False when the time ran out first.
    bool WaitForRawInput(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            termios mode{};
            if (::tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) == 0)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ReadSome(std::chrono::milliseconds(5));
        }
    }

    // Reads what comes within the time, so the program never waits on a
    // full terminal.
    void Drain(std::chrono::milliseconds limit) { ReadSome(limit); }

    // The reader stops reading: what the terminal holds for its reader is
    // filled up (through a slave of the test's own, with a byte no program
    // of ours writes, left out of the screen), so the program's next write
    // waits until the terminal is read again. False when nothing could be
    // filled in.
    bool StopReading()
    {
        const int slave = ::open(::ptsname(master_), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            return false;
        const std::string block(4096, kFiller);
        std::size_t filled = 0;
        for (ssize_t n; (n = ::write(slave, block.data(), block.size())) > 0;)
            filled += static_cast<std::size_t>(n);
        ::close(slave);
        return filled > 0;
    }

    // Whether the program still runs; nothing is read.
    bool Running()
    {
        int status = 0;
        if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            exited_ = WIFEXITED(status);
        }
        return !status_;
    }

    // Reads until Shown() holds text; false when the time ran out first.
    bool WaitForShown(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Shown().find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(left))
                return Shown().find(text) != std::string::npos;
        }
        return true;
    }

private:
    bool ReadSome(std::chrono::milliseconds limit)
    {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return false;  // the program's side of the terminal is closed
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != kFiller)
                screen_ += buffer[i];
        return true;
    }

    static constexpr char kFiller = '\x01';
    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    bool exited_ = false;
    std::string screen_;
};

}  // namespace solvane::test
