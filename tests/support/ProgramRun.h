/*
 * Starts a program with posix_spawn, its output and error streams each on a pipe, and gathers both
 * until they reach their end or the time limit passes. A program that is late is killed, and the
 * child is then reaped for its status. Failures to start or to end in time are recorded as test
 * failures, and the caller still gets a ProgramRun holding whatever was collected.
 */
#pragma once
// Runs one of our programs as a script would: no input, and what it said
// collected. A program that crashed or had to be stopped has no exit status
// of its own (-1 here), so it can never pass for one that ended well.

#include "tests/support/Environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace solvane::test {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const EnvironmentChanges& changes = {},
                             std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    ProgramRun run;
    int out[2], err[2];
    // Close-on-exec keeps the pipes' original descriptors out of the child; the copies made by
    // adddup2 lack the flag and survive as 1 and 2.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    SpawnVectors vectors(program, arguments, changes);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the message below uses that rather than
    // errno.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, vectors.Argv(), vectors.Envp());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ADD_FAILURE() << program << " could not be started: " << std::strerror(spawned);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Both pipes are polled together: read one after the other, a program filling the second would
    // block while the first was awaited.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    bool late = false;
    // A pipe ends when its last writer closes it, so a descendant that inherited one keeps this
    // loop going until the limit.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores an entry with a negative descriptor, so the other pipe can be read
                // on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    if (late)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_FALSE(late) << program << " did not end within " << limit.count() << " ms";
    // An exit with 3 gives 3, death by SIGSEGV gives -1. Lateness is tested first, as a program
    // may still exit with 0 just before the kill.
    run.status = !late && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace solvane::test
