#include "cli/Command.h"

#include "platform/Interruptions.h"
#include "platform/Process.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace solvane::cli {

namespace {

constexpr std::string_view kFleetNotice =
    "fwupdate: interrupted; instruments not yet stopped are left as they are, updates under way finish first.\n";

}  // namespace

int FleetCommand(const Options& options, Terminal& t, CommandLineContext& context)
{
    std::ostream& talk = options.json ? t.err : t.out;
    if (!options.restore && !Confirmed(options, t, talk)) {
        const std::string message = "The updates were not started: the preconditions were not confirmed.";
        t.err << message << "\n";
        if (options.json) {
            Json results = Json::array();
            for (const std::string& address : options.addresses)
                results.push_back(Json{{"address", address},
                                       {"outcome", OutcomeName(kExitNotConfirmed)},
                                       {"exitStatus", static_cast<int>(kExitNotConfirmed)},
                                       {"message", message}});
            t.out << Dump(results) << "\n";
        }
        return kExitNotConfirmed;
    }
    std::vector<std::vector<std::string>> argumentLists;
    for (const std::string& address : options.addresses) {
        // The preconditions were confirmed here; a restore's question only
        // by --yes.
        std::vector<std::string> arguments{"--address", address, "--json"};
        if (options.restore)
            arguments.push_back("--restore");
        if (!options.restore || options.yes)
            arguments.push_back("--yes");
        argumentLists.push_back(std::move(arguments));
    }
    // Until every child has ended, an interruption is passed on to them: one
    // that has not stopped its instrument ends at once, one in the middle of
    // its update finishes first. This process stays to say what each did.
    const platform::CriticalSpan children(kFleetNotice);
    // Their progress, a line at a time, named by the instrument.
    const std::vector<platform::ChildRun> runs =
        platform::RunSideBySide(context.program, argumentLists, [&](std::size_t child, const std::string& line) {
            talk << "[" << options.addresses[child] << "] " << line << "\n" << std::flush;
        });

    Json results = Json::array();
    std::ostringstream table;
    table << "\n" << "Instrument        Result                  Status  Firmware\n";
    std::set<int> statuses;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const platform::ChildRun& run = runs[i];
        Json r = Json::parse(run.out, nullptr, false);
        if ((!r.is_object() || r.empty()) && run.exitStatus == platform::kExitInterrupted)
            r = Json{{"address", options.addresses[i]},
                     {"outcome", OutcomeName(platform::kExitInterrupted)},
                     {"exitStatus", platform::kExitInterrupted},
                     {"message", "interrupted before the instrument was stopped; nothing on it was changed"}};
        else if (!r.is_object() || r.empty())
            r = Json{{"address", options.addresses[i]},
                     {"outcome", "failed"},
                     {"exitStatus", run.exitStatus == 0 ? static_cast<int>(kExitFailed) : run.exitStatus},
                     {"message", run.started ? "the update process gave no result"
                                             : "the update process could not be started: " + run.error}};
        const int status = r.value("exitStatus", -1);
        statuses.insert(status);
        char line[200];
        std::snprintf(line, sizeof line, "%-17s %-23s %-7d %s\n", options.addresses[i].c_str(),
                      r.value("outcome", std::string()).c_str(), status,
                      r.value("firmwareAfter", r.value("firmwareBefore", std::string("-"))).c_str());
        table << line;
        // Why a connect failed, beneath its row.
        if (const std::string reason = r.value("reason", std::string()); !reason.empty())
            table << std::string(18, ' ') << reason << "\n";
        results.push_back(std::move(r));
    }
    if (options.json)
        t.out << Dump(results) << "\n";
    else
        t.out << table.str();
    // One status for all of them is theirs; several differ: 10.
    return statuses.size() == 1 && *statuses.begin() >= 0 ? *statuses.begin() : kExitSomeFailed;
}

}  // namespace solvane::cli
