#pragma once
// What the wizard's pages say, whichever window system draws them. UTF-8.

namespace solvane::dialog {

inline constexpr char kTextPleaseConfirm[] = "Please confirm the update requirements by clicking the checkboxes above!";
inline constexpr char kTextIpEmpty[] = "The IP field is empty! Please enter a valid IP address first.";
inline constexpr char kTextPreparing[] = "Preparing for the update process";
inline constexpr char kTextEnterAddress[] = "Please enter the IP-address of your Solvane Hardware below and click next.";
inline constexpr char kTextFailedTitle[] = "Update Process failed...";
inline constexpr char kTextFinished[] = "Update Process finished";
inline constexpr char kTextUpdating[] = "Update in Process ...";
inline constexpr char kTextUpdatingMessage[] =
    "The program is updating your Solvane hardware. This may take several minutes.";
inline constexpr char kTextDontPowerDown[] = "Don't power down your PC and the Solvane now.";
// This text and the next two equal the template's first texts for title, message and foot. Going
// back to the first page sets them again, so a change here belongs in the template's table too.
inline constexpr char kTextWelcome[] = "Welcome to Varnel Solvane Firmware Update";
inline constexpr char kTextGuide[] = "The Varnel Firmware Wizard will guilde you through the following steps.";
inline constexpr char kTextCheckBoxes[] = "Check the boxes and click next to continue.";

// The search on the address page: its button while idle and while it runs.
inline constexpr char kTextSearch[] = "&Search";
inline constexpr char kTextStopSearch[] = "&Stop";

// The captions Next takes on each page.
inline constexpr char kTextNext[] = "&Next";
inline constexpr char kTextConnect[] = "&Connect";
inline constexpr char kTextUpdate[] = "&Update";
// Stands on the last page after a failure as well as after a success; Next then closes the window.
inline constexpr char kTextFinish[] = "&Finish";

}  // namespace solvane::dialog
