#pragma once
// fwupdate's options: what they may say, what --help and --version print.

#include "platform/Network.h"

#include <optional>
#include <string>
#include <vector>

namespace solvane::cli {

struct Options {
    std::vector<std::string> addresses;
    bool yes = false;
    bool json = false;
    bool info = false;
    bool restore = false;
    // --find: the controllers on the PC's networks, or on those named.
    bool find = false;
    std::vector<platform::IPv4Network> networks;
    bool help = false;
    bool version = false;
    // Confirmed already, by the console's process that started this worker.
    bool preconditionsConfirmed = false;
};

// Options, or the reason they are refused.
struct ParsedOptions {
    std::optional<Options> options;
    std::string error;
};
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

}  // namespace solvane::cli
