#pragma once
// Other programs started from ours, and what a program knows of its own
// console: the command line's fleet runs one child per instrument side by
// side and shows their progress as it comes.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace solvane::platform {

struct ChildRun {
    bool started = false;
    int exitStatus = -1;  // -1: killed, crashed or never started
    std::string out;      // everything it wrote to standard output
    std::string error;    // why it could not be started
};

// Starts program once per argument list, standard input closed, and waits
// until every child has ended. Each line a child writes to standard error
// goes to onErrorLine(child index, line without its end) as it comes; a last
// line without a line end too.
std::vector<ChildRun> RunSideBySide(const std::string& program,
                                    const std::vector<std::vector<std::string>>& argumentLists,
                                    const std::function<void(std::size_t, const std::string&)>& onErrorLine);

// The path of the running program's own file.
std::string OwnProgramPath();

enum class Stream { In, Out, Err };
// Whether the stream is a terminal a person reads or types on.
bool IsTerminal(Stream stream);

// Once at program start: the console takes UTF-8 and terminal line control
// (Windows); a terminal needs nothing (Linux).
void PrepareConsole();

}  // namespace solvane::platform
