#pragma once
// fwupdate's command line: the update of one or more instruments without the
// window, through the same update engine, and a look at an instrument that
// changes nothing. Plain C++: it runs where no window can. The options are
// in cli/Options.h, each command in a file of its own (cli/Command.h).

#include "cli/Options.h"
#include "cli/Outcomes.h"
#include "update/BackupStore.h"
#include "update/InstrumentSearch.h"
#include "update/UpdateSeams.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace solvane::cli {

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
    // The program itself on Windows: what follows the preconditions runs in
    // a worker process that the console's end cannot reach (cli/Worker.h).
    bool handOver = false;
    // --find's interfaces and probes (tests give their own).
    update::SearchSeams search = {};
};

// Runs what the options ask; the exit status.
int RunCommandLine(const Options& options, Terminal& terminal, CommandLineContext& context);

// What the program can show when it is started without options.
enum class Window {
    None,           // this build has none: say so and show the options
    WhereDisplayed  // the window, when a display is there to show it on
};

// main's part: handles the command line, or says that the window is wanted
// (no options but --network, and a display to show it on); the networks
// named then go to searchNetworks, where the window's search is held to them.
std::optional<int> CommandLineMain(int argc, char** argv, Window window,
                                   std::vector<platform::IPv4Network>* searchNetworks = nullptr);

}  // namespace solvane::cli
