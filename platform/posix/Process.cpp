#include "platform/Process.h"

#include "platform/Interruptions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace solvane::platform {

namespace {

struct Running {
    pid_t pid = -1;
    int err = -1;  // read end of its standard error
    std::string pending;
};

void Deliver(std::size_t index, Running& child,
             const std::function<void(std::size_t, const std::string&)>& onErrorLine, bool last)
{
    for (std::size_t end; (end = child.pending.find('\n')) != std::string::npos; child.pending.erase(0, end + 1))
        onErrorLine(index, child.pending.substr(0, end));
    if (last && !child.pending.empty()) {
        onErrorLine(index, child.pending);
        child.pending.clear();
    }
}

}  // namespace

std::vector<ChildRun> RunSideBySide(const std::string& program,
                                    const std::vector<std::vector<std::string>>& argumentLists,
                                    const std::function<void(std::size_t, const std::string&)>& onErrorLine)
{
    const std::size_t n = argumentLists.size();
    std::vector<ChildRun> runs(n);
    std::vector<Running> children(n);
    std::vector<int> outs(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            runs[i].error = std::strerror(errno);
            continue;
        }
        if (::pipe2(err, O_CLOEXEC) != 0) {
            runs[i].error = std::strerror(errno);
            ::close(out[0]);
            ::close(out[1]);
            continue;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // A group of its own: the terminal's Ctrl-C and hang-up reach this
        // process, which passes them on (see below), and not the children
        // behind its back.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), argumentLists[i].begin(), argumentLists[i].end());
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&children[i].pid, program.c_str(), &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        ::close(err[1]);
        if (spawned != 0) {
            runs[i].error = std::strerror(spawned);
            ::close(out[0]);
            ::close(err[0]);
            continue;
        }
        runs[i].started = true;
        outs[i] = out[0];
        children[i].err = err[0];
    }

    // Both pipes of every child are read as they fill, so no child blocks on
    // a full pipe while another is being waited for. An interruption this
    // process holds is passed on once to every child; each decides for its
    // own instrument whether it ends at once or finishes first. It goes as
    // SIGTERM, which no child ignores: one started from a parent that
    // ignores Ctrl-C or hang-ups (a background job, nohup) ignores those too.
    bool passedOn = false;
    for (;;) {
        if (!passedOn && InterruptionHeld()) {
            passedOn = true;
            for (std::size_t i = 0; i < n; ++i)
                if (runs[i].started)
                    ::kill(children[i].pid, SIGTERM);
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<std::size_t, bool>> whose;  // child, standard error
        for (std::size_t i = 0; i < n; ++i) {
            if (outs[i] >= 0) {
                fds.push_back({outs[i], POLLIN, 0});
                whose.emplace_back(i, false);
            }
            if (children[i].err >= 0) {
                fds.push_back({children[i].err, POLLIN, 0});
                whose.emplace_back(i, true);
            }
        }
        if (fds.empty())
            break;
        // Woken by the interruption too, or at the latest a moment after it.
        if (::poll(fds.data(), fds.size(), passedOn ? -1 : 250) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0)
                continue;
            const auto [i, isErr] = whose[k];
            char buffer[4096];
            const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got > 0) {
                if (isErr) {
                    children[i].pending.append(buffer, static_cast<std::size_t>(got));
                    Deliver(i, children[i], onErrorLine, false);
                } else {
                    runs[i].out.append(buffer, static_cast<std::size_t>(got));
                }
                continue;
            }
            ::close(fds[k].fd);
            if (isErr) {
                children[i].err = -1;
                Deliver(i, children[i], onErrorLine, true);
            } else {
                outs[i] = -1;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!runs[i].started)
            continue;
        int status = 0;
        while (::waitpid(children[i].pid, &status, 0) < 0 && errno == EINTR) {
        }
        runs[i].exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return runs;
}

std::string OwnProgramPath()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

bool IsTerminal(Stream stream)
{
    const int fd = stream == Stream::In ? STDIN_FILENO : stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) != 0;
}

void PrepareConsole() {}

}  // namespace solvane::platform
