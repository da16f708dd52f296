/*
 * Maps how an update ended to the process status; settings missing from the instrument count for
 * more than whether the firmware went in.
 */
#include "update/ExitStatus.h"

namespace solvane::update {

int ExitStatusOfOutcome(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Installed: return kExitInstalled;
    case Outcome::Failed: return kExitFailed;
    case Outcome::InstalledSettingsNotRestored:
    case Outcome::FailedSettingsNotRestored:
    case Outcome::RestoreFailed: return kExitNotRestored;
    case Outcome::NotStarted:
    case Outcome::Busy: return kExitNotStarted;
    case Outcome::Interrupted: return kExitInterruptedAfterRestore;
    case Outcome::InterruptedBeforeStop: return platform::kExitInterrupted;
    }
    // Reached only by a value outside the cases above.
    return kExitFailed;
}

}  // namespace solvane::update
