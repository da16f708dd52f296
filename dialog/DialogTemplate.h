#pragma once
// Dialog template 102 of the wizard: every control with its id, class, text,
// place (in dialog units) and initial state, in template (and tab) order.
// Plain C++: each window system draws the wizard from it.

#include "update/Texts.h"

#include <cstdint>
#include <span>
#include <string>

namespace solvane::dialog {

enum ControlId : int {
    IDC_PROGRESS = 1002,
    IDC_ADDRESS = 1003,
    IDC_TITLE = 1004,
    IDC_CANCEL = 1006,
    IDC_TARGET_VERSION = 1012,
    IDC_NEXT = 1013,
    IDC_BACK = 1014,
    IDC_CHECK_CONNECTED = 1015,
    IDC_CHECK_PROGRAMS_CLOSED = 1016,
    IDC_CHECK_NO_POWER_DOWN = 1017,
    IDC_MESSAGE = 1018,
    IDC_INTRO = 1019,
    IDC_FOOT = 1020,
    IDC_CURRENT_VERSION = 1021,
    IDC_HINT = 1022,
    IDC_DISPLAY_PICTURE = 1023,
    IDC_WARNING_PICTURE = 1024,
    IDC_PROGRESS_CAPTION = 1025,
    IDC_TARGET_VERSION_CAPTION = 1026,
    IDC_CURRENT_VERSION_CAPTION = 1027,
    // The search for instruments on the address page, and why a connect
    // failed on the end page.
    IDC_SEARCH = 1028,
    IDC_SEARCH_STATUS = 1029,
    IDC_FOUND = 1030,
    IDC_CONNECT_REASON = 1031,
};

// List: rows of columns (FoundColumns), one chosen at a time.
enum class ControlClass { PushButton, DefaultPushButton, CheckBox, Static, Picture, ProgressBar, IpAddress, List };

enum class Align { Left, Centre, CentreBoth, Right };

struct ControlTemplate {
    int id;
    ControlClass kind;
    const char* text;  // UTF-8; for a picture the bitmap resource number is in picture
    int x, y, width, height;
    bool visible;
    bool enabled;
    Align align = Align::Left;
    int picture = 0;
};

inline constexpr int kDialogTemplateId = 102;
inline constexpr int kDialogWidthDlu = 406;
inline constexpr int kDialogHeightDlu = 329;
inline constexpr char kDialogTitle[] = "Solvane Firmware Update Tool";
// The template's font, whose base units the dialog units are measured in.
inline constexpr int kDialogFontPoints = 8;
inline constexpr char kDialogFontFace[] = "MS Shell Dlg";
// Said by the window and the command line alike.
using update::kTextNoConnection;

std::span<const ControlTemplate> DialogControls();
const ControlTemplate& FindControl(int id);

// What a screen reader calls a control that has no text of its own (the
// progress bar by the caption beside it, the address field, the pictures):
// both windows name them so. Empty for the others, named by their text.
std::string AccessibleName(int id);
// The address field's fields, the first (index 0) to the last.
std::string AddressFieldName(int index, int fields);

// A control's place in pixels.
struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Dialog units to pixels with the base units of the template's font at 96
// dots per inch (6 x 13 pixels), scaled by dpi / 96.
PixelRect DluToPixelRect(int x, int y, int width, int height, double dpi = 96.0);
int DluToPixelsX(int x, double dpi = 96.0);
int DluToPixelsY(int y, double dpi = 96.0);

}  // namespace solvane::dialog
