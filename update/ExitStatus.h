#pragma once
// The statuses a program ends with, the same whether the update ran in the
// window or on the command line (fwupdate --help lists them).

#include "update/UpdateEngine.h"

namespace solvane::update {

enum ExitStatus : int {
    kExitInstalled = 0,      // also: --info, --help, --version done
    kExitFailed = 1,         // not installed; the instrument keeps its settings
    kExitBadArguments = 2,   // nothing was sent
    kExitUnreachable = 3,    // no connection to the instrument
    kExitNotCompatible = 4,  // too old, or another hardware number
    kExitNewer = 5,          // the instrument runs a newer firmware
    kExitUpToDate = 6,       // the instrument already runs this firmware
    kExitNotRestored = 7,    // the settings are not back on it; they are in the backup named
    kExitNotStarted = 8,     // nothing changed: the settings could not be saved, or another update of it runs
    kExitNotConfirmed = 9,   // the preconditions were not confirmed
    kExitSomeFailed = 10,    // several instruments: not every update succeeded
    kExitNoDisplay = 11,     // no options and no window to open
    kExitInterruptedAfterRestore = 13,  // interrupted while saved settings went back: they are back, no update started
    kExitNoneFound = 14,     // --find: no controller answered on the networks searched
    // --restore on its own:
    kExitRestored = 0,          // the saved settings are back on the instrument
    kExitNothingToRestore = 12, // no unfinished update of it left settings to write back
    // kExitNotRestored (7): not written, or not every value confirmed
};

// The status of an update's result.
int ExitStatusOfOutcome(Outcome outcome);

}  // namespace solvane::update
