#pragma once
// Everything a simulated controller does wrong, in one place: each switch
// that a test or one of solvane-sim's flags turns on. The defaults are a
// controller that behaves. The parts (socket loop, ADS server, controller
// program, firmware loader) all read these fields, under the simulator's
// lock, and count down the ones that strike a given number of times. A
// test turns them on while the controller runs with
// SimulatedController::ChangeFaults, so a new switch is its field here and
// nothing more.
//
// How the instrument is built rather than how it fails (its boot time, the
// program's cycle, the idle close, serving behind a relay) stays with the
// other ControllerOptions.

#include <chrono>
#include <cstdint>

namespace solvane::sim {

struct Faults {
    // --- Every connection ---
    // Read and answer nothing at all, on any connection. silentAfterStop
    // and silentAfterRestart turn this on too.
    bool silent = false;

    // --- ADS requests ---
    // Every ADS reply goes out this late.
    std::chrono::milliseconds replyDelay{0};
    // The next n reads of the flag memory fail with "device not ready"
    // (counts down).
    int failReads = 0;
    // The next n writes of the flag memory fail the same way, storing
    // nothing (counts down).
    int failWrites = 0;
    // Once a stop request has been answered, read and answer nothing more,
    // as a controller that hangs on stopping.
    bool silentAfterStop = false;
    // Once a stop request has been answered, for this long read and answer
    // nothing and take no connect (they go unanswered), then go on as before
    // (one-shot; 0: off).
    std::chrono::milliseconds silentAfterStopFor{0};
    // The next n run requests are lost on the way: neither carried out nor
    // answered (counts down).
    int lostRunRequests = 0;
    // The next n run requests are answered but not carried out (counts down).
    int unheededRunRequests = 0;

    // --- Commands of the controller program ---
    // Commands are taken but never answered.
    bool commandsUnanswered = false;
    // Commands of this code are never answered (0: none).
    std::uint16_t unansweredCode = 0;
    // Answers come this late.
    std::chrono::milliseconds answerDelay{0};
    // ... and answers to parameter writes at least this late.
    std::chrono::milliseconds writeAnswerDelay{0};
    // Writes of this parameter are answered as taken, and not taken (-1: none).
    int ignoredParameterWrite = -1;
    // Writes of this parameter are answered with result 1, and not taken
    // (-1: none).
    int refusedParameterWrite = -1;
    // The next n parameter writes go unanswered and are not taken (counts
    // down; firstWriteAfterRestartUnanswered sets it at each restart).
    int unansweredWrites = 0;
    // Once a command of this code has run, the next failReadsAfterCount
    // reads of the flag memory fail (one-shot; 0: none).
    std::uint16_t failReadsAfterCode = 0;
    int failReadsAfterCount = 0;
    // Once a command of this code has run, every connection is closed right
    // after that write's reply (one-shot; 0: none).
    std::uint16_t dropAfterCode = 0;

    // --- Firmware download frames (ADS requests are not affected) ---
    // Answered with this AMS error code (0: normal).
    std::uint32_t downloadErrorCode = 0;
    // Taken but not answered.
    bool downloadSilent = false;
    // Answered this late.
    std::chrono::milliseconds downloadReplyDelay{0};
    // The connection closes after its n-th loader frame (1-based; 0: never).
    int closeAfterDownloadFrame = 0;

    // --- The restart after a download ---
    // The controller does not come back.
    bool neverComeBack = false;
    // It restarts but keeps its old firmware.
    bool keepOldVersion = false;
    // After each restart connections are taken but nothing is read or
    // answered for this long (0: off), as a controller whose TCP stack is up
    // before its ADS server.
    std::chrono::milliseconds silentAfterRestart{0};
    // After each restart the first parameter write goes unanswered (and is
    // not taken); the ones after it are answered.
    bool firstWriteAfterRestartUnanswered = false;
    // After each restart the answer area holds a ReadParameter answer
    // numbered 0 for parameter 10 that reports firmware 4.3, whatever runs:
    // what a controller's memory may keep of an earlier session.
    bool staleAnswerAfterRestart = false;
};

}  // namespace solvane::sim
