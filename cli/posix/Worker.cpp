// Linux holds a terminal's hang-up and an end request in the process itself
// (platform/posix/Interruptions.cpp), and ends no program after a time-out:
// the update runs in the program's own process.

#include "cli/Worker.h"

namespace solvane::cli {

std::optional<int> RunInWorker(const Options&, Terminal&, const CommandLineContext&)
{
    return std::nullopt;
}

std::optional<int> WorkerMain(const std::vector<std::string>&)
{
    return std::nullopt;
}

}  // namespace solvane::cli
