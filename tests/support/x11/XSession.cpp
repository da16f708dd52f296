#include "tests/support/x11/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace solvane::test {

namespace {

pid_t Spawn(const char* const argv[], int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        if (std::getenv("SOLVANE_X11_VERBOSE") == nullptr)
            dup2(null, STDERR_FILENO);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                close(fd);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

XSession::XSession()
{
    // Xvfb writes the display number it took to this pipe once it listens.
    int fds[2];
    if (pipe(fds) != 0) {
        why_ = std::strerror(errno);
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    // Keys repeat while held, as on a person's desktop: after 300 ms, every
    // 30 ms. A larger screen where a test asks for one (a window drawn at
    // twice the scale does not fit on 1024 x 768).
    const char* size = std::getenv("SOLVANE_X_SCREEN");
    const std::string screen = size != nullptr && *size != '\0' ? size : "1024x768x24";
    const char* server[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                            "-noreset", "r", "-ardelay", "300", "-arinterval", "30", nullptr};
    server_ = Spawn(server, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20'000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        why_ = "Xvfb did not start (is it installed? scripts/setup-deps.sh installs it)";
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);

    // Tests of a program that draws its own frames (Wine's virtual desktop)
    // ask for none: a window manager would take keys such as Alt+F4 first.
    if (const char* none = std::getenv("SOLVANE_X_NO_WINDOW_MANAGER"); none != nullptr && *none != '\0') {
        ready_ = true;
        return;
    }
    const char* manager[] = {"openbox", "--sm-disable", nullptr};
    windowManager_ = Spawn(manager);
    // Once it runs, the manager names its check window on the root window.
    for (int i = 0; i < 500; ++i) {
        FILE* out = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
        char line[256] = {};
        const bool running = out != nullptr && fgets(line, sizeof line, out) != nullptr &&
                             std::strstr(line, "window id") != nullptr;
        if (out != nullptr)
            pclose(out);
        if (running) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "openbox did not take the screen (is it installed? scripts/setup-deps.sh installs it)";
}

XSession::~XSession()
{
    Stop(windowManager_);
    Stop(server_);
}

}  // namespace solvane::test
