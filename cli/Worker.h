#pragma once
// Windows ends a console program 5 seconds after its console is closed, and
// at log-off or shut-down, whatever it is doing; an update takes minutes.
// There the part of an update that may change the instrument runs in a
// worker process of this program that has no console: the console's process
// asks the preconditions, starts the worker, shows what it says and answers
// its questions, and passes Ctrl-C on. The worker goes on when the console's
// process is gone once the instrument is stopped, and ends without changing
// anything when that happens before. Linux holds a hang-up in the process
// itself and needs none of this.

#include "cli/CommandLine.h"

#include <optional>
#include <string>
#include <vector>

namespace solvane::cli {

// Runs what the options ask in a worker and shows it as the command line
// would; its exit status. Nothing where no worker is used, or none could be
// started (the caller then runs the update itself).
std::optional<int> RunInWorker(const Options& options, Terminal& terminal, const CommandLineContext& context);

// The worker's main when the arguments are those the console's process
// gives its worker; nothing otherwise.
std::optional<int> WorkerMain(const std::vector<std::string>& arguments);

}  // namespace solvane::cli
