#include "cli/Command.h"

#include "cli/ConsoleProgress.h"
#include "platform/Interruptions.h"
#include "platform/NumberText.h"
#include "update/Compatibility.h"
#include "update/Restore.h"
#include "update/Texts.h"
#include "update/UpdateEngine.h"

#include <optional>
#include <ostream>
#include <string>

namespace solvane::cli {

using platform::VersionText;

int UpdateCommand(Session& session)
{
    const Options& options = session.options;
    Terminal& t = session.terminal;
    CommandLineContext& context = session.context;
    link::DeviceDriver& driver = session.driver;
    const platform::IPv4& ip = session.ip;
    const std::string& address = session.address;
    platform::Clock& clock = session.clock;
    Reporter& report = session.report;
    Json& result = report.Result();
    std::ostream& talk = report.Talk();

    link::DeviceParameters p = driver.Link().CopyParameters();
    talk << "Firmware " << VersionText(p.firmwareVersion) << ", hardware number " << p.hardwareNumber << std::endl;
    result["firmwareBefore"] = VersionText(p.firmwareVersion);
    result["hardwareNumber"] = p.hardwareNumber;

    // Settings an earlier update could not write back come first: with
    // --yes they are written back, on a terminal the engineer is asked,
    // each question on its own; without either, the update that follows
    // does not start.
    auto ask = [&](const std::string& question) { return AgreesToRestore(options, t, talk, question); };
    update::EarlierSettings earlier = update::GiveBackEarlierSettings(driver, context.store, ip, ask, clock);
    for (const std::string& refusal : earlier.refusals)
        t.err << refusal << "\n";
    if (earlier.state == update::EarlierSettings::State::Restored ||
        earlier.state == update::EarlierSettings::State::Failed) {
        talk << earlier.message << std::endl;
        result["restore"] = Json{{"file", earlier.file.string()},
                                 {"written", earlier.state == update::EarlierSettings::State::Restored}};
    }
    if (const std::optional<update::Outcome> stop = earlier.StopsUpdate(platform::InterruptionHeld())) {
        // Settings written back hold their span until this is said.
        std::string message;
        switch (*stop) {
        case update::Outcome::Interrupted:  // they are back, and nothing new starts
            message = update::kTextInterruptedAfterRestore;
            break;
        case update::Outcome::Busy: message = "The update was not started: " + earlier.message; break;
        case update::Outcome::RestoreFailed: message = earlier.message; break;
        default:  // NotStarted: not confirmed
            message = "The update was not started: " + earlier.message + " fwupdate --address " + address +
                      " --restore writes them back.";
            break;
        }
        return report.Finish(update::ExitStatusOfOutcome(*stop), message);
    }
    // Reported: until the stop request, an interruption ends the program at
    // once again (one held in between stops the update before it stops
    // anything).
    earlier.span.reset();
    p = driver.Link().CopyParameters();

    const update::Compatibility decision = update::Decide(p.firmwareVersion, p.hardwareNumber);
    switch (decision.verdict) {
    case update::Verdict::NotCompatible: return report.Finish(kExitNotCompatible, decision.message);
    case update::Verdict::Newer: return report.Finish(kExitNewer, decision.message);
    case update::Verdict::UpToDate: return report.Finish(kExitUpToDate, decision.message);
    case update::Verdict::Updatable: break;
    }

    talk << "Updating to " << VersionText(update::kTargetVersion) << "; this may take several minutes." << std::endl;
    update::UpdateSeams seams = context.seams;
    seams.clock = &clock;
    ConsoleProgress printer(talk, t.progressBar, ask);
    update::UpdateEngine engine(driver, seams, printer, &context.store);
    const update::UpdateResult outcome = engine.Run(ip);
    printer.Finish();
    if (!outcome.files.backup.empty()) {
        result["backup"] = outcome.files.backup.string();
        result["journal"] = outcome.files.journal.string();
    }
    if (outcome.firmwareAfter)
        result["firmwareAfter"] = VersionText(*outcome.firmwareAfter);
    // The update's span (held since the stop request) ends with this
    // function, once the outcome is reported.
    if (outcome.SettingsNotRestored())
        return report.Finish(kExitNotRestored, outcome.message + " " + outcome.SettingsSavedIn());
    return report.Finish(update::ExitStatusOfOutcome(outcome.outcome), outcome.message);
}

}  // namespace solvane::cli
