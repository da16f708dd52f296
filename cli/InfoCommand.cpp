/*
 * Prints what a connected instrument and this computer's files say about it. The parameters and
 * the state come from the driver, the unfinished backup and the last journal from the backup
 * store. One pass over the parameter table fills the text and the JSON together, and only at the
 * end is one of them written.
 */
#include "cli/Command.h"

#include "instrument/Parameters.h"
#include "platform/NumberText.h"
#include "platform/PrintableText.h"
#include "update/Journal.h"
#include "update/Restore.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace solvane::cli {

namespace {

using platform::VersionText;

// Tells three cases apart: no journal at all, a journal without a recorded outcome, and one with
// it.
std::string LastUpdateText(const std::optional<std::filesystem::path>& journal,
                           const std::optional<std::string>& outcome)
{
    if (!journal)
        return "none";
    const std::string shown = platform::Printable(journal->string());
    if (!outcome)
        return "no outcome recorded (under way, or cut off); journal " + shown;
    return *outcome + " (journal " + shown + ")";
}

}  // namespace

int InfoCommand(Session& session)
{
    link::DeviceDriver& driver = session.driver;
    const std::string& address = session.address;
    const Options& options = session.options;
    Terminal& t = session.terminal;
    const update::BackupStore& store = session.context.store;
    const link::DeviceParameters p = driver.Link().CopyParameters();
    const int state = driver.GetState();
    // The offer is only reported here, not taken up. Its refusals go to standard error, which
    // keeps the JSON on standard output parseable.
    const update::RestoreOffer offer =
        update::FindRestoreOffer(store, driver.ConnectedAddress().value_or(platform::IPv4{}),
                                 driver.Link().FullHardwareNumber());
    for (const std::string& refusal : offer.refusals)
        t.err << refusal << "\n";
    // An empty string stands for no backup; both outputs below test for that.
    const std::string unfinished = offer.backup ? offer.backup->file.string() : std::string();
    // How the last update of this address ended, from its journal: one that
    // went on without its console (Windows) can say so nowhere else.
    const auto lastJournal = store.LastJournalFor(driver.ConnectedAddress().value_or(platform::IPv4{}));
    const auto lastOutcome = lastJournal ? update::RecordedOutcome(*lastJournal) : std::nullopt;
    Json parameters = Json::object();
    std::ostringstream text;
    text << "Solvane at " << address << "\n"
         << "  firmware         " << VersionText(p.firmwareVersion) << "\n"
         << "  hardware number  " << p.hardwareNumber << "\n"
         << "  state            " << state << "\n"
         << "  unfinished update "
         << (unfinished.empty() ? "none" : "settings to write back in " + platform::Printable(unfinished)) << "\n"
         << "  last update      " << LastUpdateText(lastJournal, lastOutcome) << "\n";
    for (const instrument::ParameterInfo& row : instrument::kParameterTable) {
        if (std::holds_alternative<std::monostate>(row.field))
            continue;  // parameter 12: the host keeps none
        // Floats in the fewest digits that are the same float.
        const double exact = instrument::RecordValue(p, row);
        // A float field has to be narrowed back first: 0.1 held as a float and widened to double
        // would print as 0.10000000149011612, while as a float it prints as 0.1.
        const std::string digits = std::holds_alternative<float link::DeviceParameters::*>(row.field)
                                       ? platform::NumberText(static_cast<float>(exact))
                                       : platform::NumberText(exact);
        double shown = exact;
        // Reading the short digits back as a double gives the JSON 0.1 as well. Should they not
        // parse, from_chars leaves shown at the exact value it started with.
        std::from_chars(digits.data(), digits.data() + digits.size(), shown);
        parameters[std::to_string(row.number)] = shown;
        char line[64];
        // The number is padded to two places, so the values of parameters 2 and 12 start in the
        // same column.
        std::snprintf(line, sizeof line, "  parameter %-2u     %s\n", row.number, digits.c_str());
        text << line;
    }
    // The paths go into the JSON as they are, for a script to open; only the text for a person
    // passes them through Printable.
    if (options.json) {
        t.out << Dump(Json{{"address", address},
                      {"firmware", VersionText(p.firmwareVersion)},
                      {"hardwareNumber", p.hardwareNumber},
                      {"state", state},
                      {"unfinishedBackup", unfinished.empty() ? Json(nullptr) : Json(unfinished)},
                      {"lastUpdate", lastJournal ? Json{{"journal", lastJournal->string()},
                                                        {"outcome", lastOutcome ? Json(*lastOutcome) : Json(nullptr)}}
                                                 : Json(nullptr)},
                      {"parameters", parameters}})
              << "\n";
    } else {
        t.out << text.str();
    }
    driver.Disconnect();
    // The status says that the look succeeded. An unfinished update or a refused backup does not
    // change it, so a script has to read unfinishedBackup.
    return kExitInstalled;
}

}  // namespace solvane::cli
