#include "tests/support/WinePrefix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace solvane::test {

namespace {

const std::string kWine = "/usr/lib/wine/wine64";
const std::string kWineServer = "/usr/lib/wine/wineserver64";

// Runs a program to its end, no input, its output to the file (or nowhere):
// its exit status, or -1 when it could not start, was ended by a signal or
// had to be killed after limit. Output goes to a file, never to a pipe: the
// programs a Wine program starts inherit it and outlive it.
int Run(const std::string& program, const std::vector<std::string>& arguments, const EnvironmentChanges& changes,
        std::chrono::seconds limit, const std::string& output = "/dev/null")
{
    SpawnVectors vectors(program, arguments, changes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, vectors.Argv(), vectors.Envp());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string Tail(const fs::path& file, std::size_t lines)
{
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    std::string tail;
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        tail += all[i] + "\n";
    return tail;
}

}  // namespace

namespace {
std::optional<WinePrefix>& SharedPrefix()
{
    static std::optional<WinePrefix> prefix;
    return prefix;
}
}  // namespace

WinePrefix& WinePrefix::Shared(const Options& options)
{
    std::optional<WinePrefix>& prefix = SharedPrefix();
    if (!prefix)
        prefix.emplace(options);
    return *prefix;
}

void WinePrefix::EndShared()
{
    if (SharedPrefix())
        SharedPrefix()->End();
}

WinePrefix::WinePrefix(Options options) : options_(std::move(options))
{
    for (int attempt = 1; attempt <= 2 && !ready_; ++attempt) {
        std::string why;
        ready_ = Boot(&why);
        if (!ready_) {
            why_ += (why_.empty() ? "" : "; ") + std::string("try ") + std::to_string(attempt) + ": " + why;
            std::fprintf(stderr, "Wine prefix, try %d: %s\n", attempt, why.c_str());
        }
    }
}

WinePrefix::~WinePrefix()
{
    End();
}

bool WinePrefix::Boot(std::string* why)
{
    std::string name = (fs::temp_directory_path() / "solvane-wine-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        *why = "no temporary folder";
        return false;
    }
    folder_ = name;
    prefix_ = folder_ / "prefix";
    const fs::path tmp = folder_ / "tmp";
    if (::mkdir(prefix_.c_str(), 0700) != 0 || ::mkdir(tmp.c_str(), 0700) != 0) {
        *why = "no prefix folder in " + folder_.string();
        End();
        return false;
    }
    environment_ = {{"WINEPREFIX", prefix_.string()},
                    {"WINEDEBUG", "-all"},
                    // No Mono or Gecko offer while the prefix is made, and
                    // nothing of its shortcuts in the user's own desktop.
                    {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
                    // Where Wine keeps the server's socket: inside the run's folder.
                    {"TMPDIR", tmp.string()},
                    {"WAYLAND_DISPLAY", std::nullopt}};
    if (!options_.user.empty())
        environment_["USER"] = options_.user;
    if (!options_.display)
        environment_["DISPLAY"] = std::nullopt;
    // The server first, its output nowhere: one server for the boot and
    // every program after it.
    const int server = Run(kWineServer, {"-p"}, environment_, 60s);
    if (server != 0) {
        *why = "wineserver -p ended with " + std::to_string(server);
        End();
        return false;
    }
    // What Wine says while making the prefix is kept (its errors only), to
    // be said if the boot fails.
    EnvironmentChanges boot = environment_;
    boot["WINEDEBUG"] = "fixme-all";
    const fs::path said = folder_ / "boot.txt";
    const int booted = Run(kWine, {"wineboot", "--init"}, boot, 240s, said.string());
    if (booted != 0) {
        *why = "wineboot --init ended with " + std::to_string(booted) + ":\n" + Tail(said, 20);
        End();
        return false;
    }
    return true;
}

bool WinePrefix::EndServer()
{
    Run(kWineServer, {"-k"}, environment_, 60s);
    return Run(kWineServer, {"-w"}, environment_, 60s) == 0;
}

void WinePrefix::End()
{
    if (folder_.empty())
        return;
    // A folder whose server may still run is left as it is: the server
    // and its programs still use it.
    if (!environment_.empty() && !EndServer()) {
        std::fprintf(stderr, "Wine prefix %s: its server did not end; the folder stays\n", prefix_.c_str());
    } else {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    folder_.clear();
    environment_.clear();
}

fs::path WinePrefix::BackupFolder() const
{
    std::error_code ec;
    for (const auto& user : fs::directory_iterator(prefix_ / "drive_c" / "users", ec))
        if (fs::exists(user.path() / "AppData" / "Local"))
            return user.path() / "AppData" / "Local" / "solvane-fwupdate";
    return {};
}

fs::path WinePrefix::FromWindows(std::string path) const
{
    if (path.size() < 3 || (path[0] != 'C' && path[0] != 'c') || path[1] != ':')
        return {};
    std::replace(path.begin(), path.end(), '\\', '/');
    return prefix_ / "drive_c" / path.substr(3);
}

}  // namespace solvane::test
