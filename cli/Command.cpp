#include "cli/Command.h"

#include "cli/Outcomes.h"
#include "platform/Interruptions.h"
#include "platform/Output.h"
#include "update/Texts.h"

#include <istream>
#include <ostream>
#include <string>

namespace solvane::cli {

std::string Dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

bool ReadYes(Terminal& t)
{
    std::string answer;
    if (!std::getline(t.in, answer) || answer.empty())
        platform::SettleInterruptedRead();  // Ctrl-C at the prompt is no "no"
    return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

bool Confirmed(const Options& options, Terminal& t, std::ostream& talk)
{
    if (options.yes)
        return true;
    if (!t.interactive) {
        t.err << "fwupdate: confirm the preconditions of the update with --yes:\n";
        for (const char* text : update::kTextPreconditions)
            t.err << "  - " << text << "\n";
        return false;
    }
    talk << "Before the update, please confirm:\n";
    for (const char* text : update::kTextPreconditions)
        talk << "  - " << text << "\n";
    talk << "Confirmed? [y/N] ";
    platform::WaitUntilWritten(talk);
    return ReadYes(t);
}

bool AskYes(Terminal& t, std::ostream& talk, const std::string& question)
{
    talk << question << " [y/N] ";
    // On the screen before the answer is read.
    platform::WaitUntilWritten(talk);
    return ReadYes(t);
}

Reporter::Reporter(const Options& options, Terminal& terminal, const std::string& address)
    : options_(options), terminal_(terminal), result_{{"address", address}}
{
}

int Reporter::Finish(int status, const std::string& message)
{
    if (options_.json) {
        result_["outcome"] = options_.restore && status == kExitRestored ? "restored" : OutcomeName(status);
        result_["exitStatus"] = status;
        result_["message"] = message;
        terminal_.out << Dump(result_) << "\n";
    } else {
        (status == kExitInstalled ? terminal_.out : terminal_.err) << message << "\n";
    }
    return status;
}

}  // namespace solvane::cli
