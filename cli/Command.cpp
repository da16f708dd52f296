#include "cli/Command.h"

#include "cli/Outcomes.h"
#include "platform/Interruptions.h"
#include "platform/Output.h"
#include "update/Texts.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

namespace solvane::cli {

std::string Dump(const Json& value)
{
    // JSON escapes the controls below U+0020; DEL and the C1 controls, which
    // a terminal that shows the result obeys as well, are escaped the same
    // way here. The values stay exact. In the text they can stand only in
    // strings: everything else is ASCII.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            out += escape;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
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

bool AgreesToRestore(const Options& options, Terminal& t, std::ostream& talk, const std::string& question)
{
    if (options.yes) {
        talk << question << " yes (--yes)" << std::endl;
        return true;
    }
    return t.interactive && AskYes(t, talk, question);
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
