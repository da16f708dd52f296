#include "cli/Command.h"

#include "update/Restore.h"

#include <ostream>

namespace solvane::cli {

int RestoreCommand(Session& session)
{
    const Options& options = session.options;
    Terminal& t = session.terminal;
    std::ostream& talk = session.report.Talk();
    const update::EarlierSettings earlier = update::GiveBackEarlierSettings(
        session.driver, session.context.store, session.ip,
        [&](const std::string& question) { return AgreesToRestore(options, t, talk, question); },
        session.clock);
    for (const std::string& refusal : earlier.refusals)
        t.err << refusal << "\n";
    session.driver.Disconnect();
    // The restore is all this command does: its own statuses, not the
    // update's next step.
    Reporter& report = session.report;
    switch (earlier.state) {
    case update::EarlierSettings::State::None:
        return report.Finish(kExitNothingToRestore, "No unfinished update of this Solvane left settings to write back.");
    case update::EarlierSettings::State::Restored: return report.Finish(kExitRestored, earlier.message);
    case update::EarlierSettings::State::Declined:
        return report.Finish(kExitNotRestored, "The saved settings were not written: " + earlier.message +
                                                   (t.interactive ? "" : " Confirm with --yes."));
    case update::EarlierSettings::State::Failed: return report.Finish(kExitNotRestored, earlier.message);
    case update::EarlierSettings::State::Busy: return report.Finish(kExitNotStarted, earlier.message);
    }
    return report.Finish(kExitNotRestored, earlier.message);
}

}  // namespace solvane::cli
