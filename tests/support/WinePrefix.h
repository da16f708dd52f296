#pragma once
// A Wine prefix of a test run's own: made in a fresh temporary folder, its
// server started first and kept for every program of the run (each would
// otherwise start and stop its own), ended before the folder goes.
//
// The rules, once: every program runs with the prefix's Environment(); the
// server is ended with `wineserver -k` for this prefix and waited for
// (`wineserver -w`) before anything of the folder is removed; the server's
// socket folder (Wine keeps it under TMPDIR) lives inside the run's folder,
// so nothing of the run is left behind. A boot that fails is said with what
// Wine said, and tried again once in a new folder, its first server ended.

#include "tests/support/Environment.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace solvane::test {

class WinePrefix {
public:
    struct Options {
        // The Windows user (Wine names the profile after USER); empty: the
        // user running the tests.
        std::string user;
        // Programs get the test's X display (DISPLAY as the test has it when
        // the program starts); without, none: Wine then makes no windows.
        bool display = false;
    };

    // The test program's one prefix: made when first asked for (with the
    // options of that call), ended by EndShared() or at the program's end.
    static WinePrefix& Shared(const Options& options);
    static void EndShared();

    explicit WinePrefix(Options options);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool Ready() const { return ready_; }
    // Why it is not ready.
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return prefix_; }
    // The variables every program of the prefix runs with.
    const EnvironmentChanges& Environment() const { return environment_; }

    // %LOCALAPPDATA%\solvane-fwupdate of the prefix's user, as Linux sees it.
    std::filesystem::path BackupFolder() const;
    // A path a Windows program printed (C:\...) as Linux sees it; empty for
    // any other.
    std::filesystem::path FromWindows(std::string path) const;

    // Ends the prefix's server and every program of it, waits for the end,
    // then removes the run's folder. Said once; later calls do nothing.
    void End();

private:
    bool Boot(std::string* why);
    bool EndServer();

    Options options_;
    std::filesystem::path folder_;  // the run's own: prefix/ and tmp/
    std::filesystem::path prefix_;
    EnvironmentChanges environment_;
    bool ready_ = false;
    std::string why_;
};

}  // namespace solvane::test
