#pragma once
// fwupdate's command line: the update of one or more instruments without the
// window, through the same update engine, and a look at an instrument that
// changes nothing. Plain C++: it runs where no window can.

#include "update/BackupStore.h"
#include "update/UpdateSeams.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace solvane::cli {

// Exit statuses, as --help documents them.
enum ExitStatus : int {
    kExitInstalled = 0,      // also: --info, --help, --version done
    kExitFailed = 1,         // not installed; the instrument keeps its settings
    kExitBadArguments = 2,   // nothing was sent
    kExitUnreachable = 3,    // no connection to the instrument
    kExitNotCompatible = 4,  // too old, or another hardware number
    kExitNewer = 5,          // the instrument runs a newer firmware
    kExitUpToDate = 6,       // the instrument already runs this firmware
    kExitNotRestored = 7,    // the settings are not back on it; they are in the backup named
    kExitNotStarted = 8,     // nothing changed: the settings could not be saved, or another update of it runs
    kExitNotConfirmed = 9,   // the preconditions were not confirmed
    kExitSomeFailed = 10,    // several instruments: not every update succeeded
    kExitNoDisplay = 11,     // no options and no window to open
    // --restore on its own:
    kExitRestored = 0,          // the saved settings are back on the instrument
    kExitNothingToRestore = 12, // no unfinished update of it left settings to write back
    // kExitNotRestored (7): not written, or not every value confirmed
};

struct Options {
    std::vector<std::string> addresses;
    bool yes = false;
    bool json = false;
    bool info = false;
    bool restore = false;
    bool help = false;
    bool version = false;
};

// Options, or the reason they are refused.
struct ParsedOptions {
    std::optional<Options> options;
    std::string error;
};
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

// Where the command line reads and writes; tests give their own streams.
struct Terminal {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool interactive = false;  // a person answers on in
    bool progressBar = false;  // err (or out) is a terminal: one line redrawn
};

struct CommandLineContext {
    update::UpdateSeams seams;
    update::BackupStore store = update::BackupStore::ForUser();
    // This program, started once per instrument when several are named.
    std::string program;
};

std::string HelpText();
std::string VersionText();

// Runs what the options ask; the exit status.
int RunCommandLine(const Options& options, Terminal& terminal, CommandLineContext& context);

// What the program can show when it is started without options.
enum class Window {
    None,           // this build has none: say so and show the options
    WhereDisplayed  // the window, when a display is there to show it on
};

// main's part: handles the command line, or says that the window is wanted
// (no options, and a display to show it on).
std::optional<int> CommandLineMain(int argc, char** argv, Window window);

}  // namespace solvane::cli
