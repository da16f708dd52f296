#pragma once
// What both front-ends of the update say of the same facts, in one place:
// the window shows these texts in its controls and pages, the command line
// asks and reports them.

namespace solvane::update {

// The three preconditions the engineer confirms before an update.
inline constexpr char kTextPreconditionConnected[] = "Solvane is powered up and properly connected to the Network.";
inline constexpr char kTextPreconditionProgramsClosed[] =
    "All windows programs except this installer are closed. This applies especially to your HPLC software (e.g. "
    "Chemstation)";
inline constexpr char kTextPreconditionNoPowerDown[] =
    "Don't power down this PC or your Solvane while updating the system.";
inline constexpr const char* kTextPreconditions[] = {kTextPreconditionConnected, kTextPreconditionProgramsClosed,
                                                     kTextPreconditionNoPowerDown};

// A connect that failed.
inline constexpr char kTextNoConnection[] = "Couldn't connect to Solvane System";

// Interrupted while settings an earlier update saved were written back.
inline constexpr char kTextInterruptedAfterRestore[] =
    "Interrupted: the settings an earlier update saved were written back first, and the update was not started.";

}  // namespace solvane::update
