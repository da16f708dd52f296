#pragma once
// What fwupdate's commands share, each of them in a file of its own: how a
// command on one instrument says how it ended, what it works with once the
// instrument is connected, and the questions a terminal answers.

#include "cli/CommandLine.h"
#include "link/DeviceDriver.h"
#include "platform/Clock.h"
#include "platform/HostAddress.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>

namespace solvane::cli {

using Json = nlohmann::ordered_json;

// Paths and system messages need not be UTF-8 (a Latin-1 folder name or
// locale): such bytes are replaced rather than ending the program unreported.
// Every control character is escaped (\u0000 to \u001f, \u007f, \u0080 to
// \u009f), so a terminal that shows the result obeys none of them.
std::string Dump(const Json& value);

// Whether the update's preconditions are confirmed: by --yes, or by the
// person at the terminal (talk is where the questions go).
bool Confirmed(const Options& options, Terminal& t, std::ostream& talk);
// A question answered with yes at the terminal.
bool AskYes(Terminal& t, std::ostream& talk, const std::string& question);
// Whether settings an unfinished update saved are written back: with --yes
// the question (what would be written, from which backup) is printed and
// answered yes, so that what is written is said; on a terminal it is asked;
// otherwise no.
bool AgreesToRestore(const Options& options, Terminal& t, std::ostream& talk, const std::string& question);

// How a command on one instrument ends: with --json one JSON object on
// standard output (the fields gathered in Result, then the outcome),
// otherwise its message, on standard error unless the update installed.
class Reporter {
public:
    Reporter(const Options& options, Terminal& terminal, const std::string& address);

    // Talk goes to standard output, or to standard error when standard
    // output carries the JSON result.
    std::ostream& Talk() const { return options_.json ? terminal_.err : terminal_.out; }
    Json& Result() { return result_; }
    // Says the end; the exit status.
    int Finish(int status, const std::string& message);

private:
    const Options& options_;
    Terminal& terminal_;
    Json result_;
};

// A command on one connected instrument, and all it works with.
struct Session {
    const Options& options;
    Terminal& terminal;
    CommandLineContext& context;
    Reporter& report;
    link::DeviceDriver& driver;
    platform::IPv4 ip;
    std::string address;
    platform::Clock& clock;
};

// --info: what the instrument says about itself, changing nothing.
int InfoCommand(Session& session);
// --restore: the settings an unfinished update saved written back, and
// nothing else.
int RestoreCommand(Session& session);
// The update of one instrument.
int UpdateCommand(Session& session);
// --find: the controllers on the networks, found with read requests only;
// nothing is connected.
int FindCommand(const Options& options, Terminal& terminal, CommandLineContext& context);
// Several instruments: one process each, side by side, then one summary.
int FleetCommand(const Options& options, Terminal& terminal, CommandLineContext& context);

}  // namespace solvane::cli
