/*
 * Searches networks for controllers and reports those that answered. FindCommand gets a plan from
 * the named networks or, without any, from the search's own choice, announces it, runs the search
 * under a SearchProgressLine and closes through one lambda that writes the message or the JSON.
 * Under --json only the result goes to standard output and the running talk goes to standard
 * error, so a script can parse the output whole. The same found list feeds both Table and
 * ControllerJson.
 */
#include "cli/Command.h"

#include "platform/Network.h"
#include "platform/Output.h"
#include "update/InstrumentSearch.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace solvane::cli {

namespace {

std::string Plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string VersionOf(const ads::AdsVersion& v)
{
    return std::to_string(v.version) + "." + std::to_string(v.revision) + "." + std::to_string(v.build);
}

// Every key is present for every controller; what it did not tell is null, so a script can tell an
// unknown value from a zero without testing for missing keys.
Json ControllerJson(const update::FoundInstrument& f)
{
    const link::ProbedController& c = f.controller;
    // Stays null only when neither name nor version was read; with one of them the object is there
    // and the other member is null.
    Json device = nullptr;
    if (c.deviceName || c.deviceVersion)
        device = Json{{"name", c.deviceName ? Json(*c.deviceName) : Json(nullptr)},
                      {"version", c.deviceVersion ? Json(VersionOf(*c.deviceVersion)) : Json(nullptr)}};
    return Json{
        {"address", platform::FormatIPv4(c.address)},
        {"device", device},
        {"adsState", update::AdsStateText(c.adsState)},
        {"adsStateCode", c.adsState ? Json(*c.adsState) : Json(nullptr)},
        // Copied out of the packed record, which no reference may point into.
        {"state", c.status ? Json(static_cast<int>(c.status->state)) : Json(nullptr)},
        {"errorCode", c.status ? Json(static_cast<std::uint32_t>(c.status->errorCode)) : Json(nullptr)},
        {"netId", platform::FormatIPv4(c.address) + ".1.1"},
        {"answersAsNetId", c.AnswersAsOwnNetId()},
        {"amsError", c.netIdError},
        {"condition", update::ConditionText(c)},
        {"unfinishedBackup", f.unfinishedBackup ? Json(f.unfinishedBackup->string()) : Json(nullptr)},
        {"lastUpdate", f.lastJournal ? Json{{"journal", f.lastJournal->string()},
                                            {"outcome", f.lastOutcome ? Json(*f.lastOutcome) : Json(nullptr)}}
                                     : Json(nullptr)},
    };
}

// The search's progress on the console: a line redrawn on a terminal,
// otherwise a line at the start and at every quarter.
class SearchProgressLine {
public:
    SearchProgressLine(std::ostream& out, bool redraw) : out_(out), redraw_(redraw) {}
    ~SearchProgressLine() { End(); }

    // Called again and again while the search runs; each call gets the whole outcome so far, not
    // an increment.
    void Show(const update::SearchOutcome& o)
    {
        const std::string line = "  " + std::to_string(o.asked) + " of " + Plural(o.total, "address", "addresses") +
                                 " asked, " + std::to_string(o.found.size()) + " answered";
        if (redraw_) {
            // A newer count overtakes one not yet written (a paused terminal).
            platform::WriteProgress(out_, "\r" + line + "\x1b[K");
            open_ = true;
            return;
        }
        // With 254 addresses the count of 64 is the first in quarter 1, since 64 * 4 / 254 is 1
        // while 63 gives 0. A search of no addresses counts as finished, which also avoids
        // dividing by zero.
        const std::size_t quarter = o.total == 0 ? 4 : o.asked * 4 / o.total;
        // lastQuarter_ starts at -1, so the first call writes its line even in quarter 0.
        if (static_cast<int>(quarter) != lastQuarter_) {
            lastQuarter_ = static_cast<int>(quarter);
            out_ << line << "\n" << std::flush;
        }
    }
    void End()
    {
        if (open_)
            out_ << "\n" << std::flush;
        open_ = false;
    }

private:
    std::ostream& out_;
    bool redraw_;
    bool open_ = false;
    int lastQuarter_ = -1;
};

// Builds the whole table as one string. The column widths are minimums: a longer device name
// pushes the rest of its row to the right and is not cut to its column.
std::string Table(const std::vector<update::FoundInstrument>& found)
{
    std::ostringstream table;
    char line[320];
    std::snprintf(line, sizeof line, "%-16s %-24s %-10s %-15s %-20s %s\n", "Address", "Device", "ADS state", "Status",
                  "NetId", "Last update");
    table << line;
    for (const update::FoundInstrument& f : found) {
        const link::ProbedController& c = f.controller;
        const std::string address = platform::FormatIPv4(c.address);
        const std::string status =
            c.status ? std::to_string(c.status->state) + ", error " + std::to_string(c.status->errorCode) : "-";
        // A controller that did not answer under its own NetId shows, for example, "not
        // 192.168.1.10.1.1 (7)", with the error code in the brackets.
        const std::string netId = c.AnswersAsOwnNetId() ? address + ".1.1"
                                                        : "not " + address + ".1.1 (" +
                                                              std::to_string(c.netIdError) + ")";
        // The strings behind these c_str() calls are temporaries that live until the end of the
        // statement, so the pointers hold for the whole call.
        std::snprintf(line, sizeof line, "%-16s %-24s %-10s %-15s %-20s %s\n", address.c_str(),
                      update::DeviceText(c).c_str(), update::AdsStateText(c.adsState).c_str(), status.c_str(),
                      netId.c_str(), update::LastUpdateText(f).c_str());
        table << line;
    }
    // A second pass, so that these long lines with the command to type follow the table and do not
    // break up its rows.
    for (const update::FoundInstrument& f : found)
        if (f.unfinishedBackup)
            table << "  " << platform::FormatIPv4(f.controller.address)
                  << ": an unfinished update left settings to write back in " << f.unfinishedBackup->string()
                  << " (fwupdate --restore --address " << platform::FormatIPv4(f.controller.address) << ")\n";
    return table.str();
}

}  // namespace

int FindCommand(const Options& options, Terminal& t, CommandLineContext& context)
{
    std::ostream& talk = options.json ? t.err : t.out;
    const link::SearchPlan plan = update::PlanSearch(options.networks, context.search);
    // Every way out of the command goes through here, so --json yields exactly one object whatever
    // happened. Status 0 is shared with an installed update, hence "found" as the outcome here.
    // Without --json a failure's message goes to standard error.
    const auto end = [&](int status, const std::string& message, const Json& extra) {
        if (options.json) {
            Json result{{"outcome", status == kExitInstalled ? "found" : OutcomeName(status)},
                        {"exitStatus", status},
                        {"message", message}};
            for (const auto& [key, value] : extra.items())
                result[key] = value;
            t.out << Dump(result) << "\n";
        } else {
            (status == kExitInstalled ? t.out : t.err) << message << "\n";
        }
        return status;
    };
    // No search has been made yet. If the user named networks, the plan's error is put down to the
    // arguments; otherwise there was simply nothing to search on this PC.
    if (!plan.error.empty())
        return end(options.networks.empty() ? kExitNoneFound : kExitBadArguments, plan.error, Json::object());

    Json networks = Json::array();
    for (const link::SearchedNetwork& n : plan.networks) {
        talk << "Searching " << Plural(n.addresses, "address", "addresses") << " in " << update::NetworkText(n)
             << "\n";
        networks.push_back(Json{{"network", platform::FormatNetwork(n.network)},
                                {"interface", n.interfaceName.empty() ? Json(nullptr) : Json(n.interfaceName)},
                                {"narrowedFrom", n.narrowedFrom ? Json(platform::FormatNetwork(*n.narrowedFrom))
                                                                : Json(nullptr)},
                                {"addresses", n.addresses}});
    }
    // The search can take a while, so the networks are shown before it starts.
    talk << std::flush;
    update::SearchOutcome outcome;
    {
        // The block bounds the line's life: its destructor ends a redrawn line before the table or
        // the closing message is written.
        SearchProgressLine line(talk, t.progressBar);
        outcome = update::SearchInstruments(plan, context.store, context.search,
                                            [&](const update::SearchOutcome& o) { line.Show(o); });
    }

    Json controllers = Json::array();
    for (const update::FoundInstrument& f : outcome.found)
        controllers.push_back(ControllerJson(f));
    const Json extra{{"networks", networks}, {"addresses", outcome.total}, {"controllers", controllers}};
    const std::string among = " among " + Plural(outcome.total, "address", "addresses") + ".";
    // The extra members go along here too, so the JSON of an empty search still names the networks
    // searched, beside an empty controllers list.
    if (outcome.found.empty())
        return end(kExitNoneFound, "No controller answered" + among, extra);
    if (!options.json)
        t.out << Table(outcome.found);
    return end(kExitInstalled, Plural(outcome.found.size(), "controller", "controllers") + " answered" + among, extra);
}

}  // namespace solvane::cli
