#include "cli/Outcomes.h"

#include "platform/Interruptions.h"

namespace solvane::cli {

const char* OutcomeName(int status)
{
    switch (status) {
    case kExitInstalled: return "installed";
    case kExitFailed: return "failed";
    case kExitUnreachable: return "unreachable";
    case kExitNotCompatible: return "not-compatible";
    case kExitNewer: return "newer";
    case kExitUpToDate: return "up-to-date";
    case kExitNotRestored: return "settings-not-restored";
    case kExitNotStarted: return "not-started";
    case kExitNotConfirmed: return "not-confirmed";
    case kExitNothingToRestore: return "nothing-to-restore";
    case kExitInterruptedAfterRestore: return "interrupted-after-restore";
    case kExitNoneFound: return "none-found";
    case kExitBadArguments: return "bad-arguments";
    case platform::kExitInterrupted: return "interrupted";
    default: return "failed";
    }
}

}  // namespace solvane::cli
