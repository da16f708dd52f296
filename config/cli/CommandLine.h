#pragma once
// What solvane-config is asked to do, read from its arguments.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace solvane::config::cli {

struct ToolOptions {
    enum class Action { Report, Help, Version };
    Action action = Action::Report;
    std::optional<std::string> file;  // none: the document built into the program
    bool strict = false;
    bool json = false;
    std::optional<std::int32_t> device;
    std::vector<float> ratios;  // percent, in the order given
};

// The options, or a one-line reason in error when the arguments are bad.
// Arguments are taken in order: --help or --version ends the reading, so what
// follows them is not checked.
std::optional<ToolOptions> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

// The text of --help: complete, since the manual page is made from it.
const char* HelpText();

// "solvane-config " and the project's version.
std::string VersionText();

}  // namespace solvane::config::cli
