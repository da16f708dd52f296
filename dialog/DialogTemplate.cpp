/*
 * Keeps the dialog's controls in one constant table and answers questions about it: the whole
 * table in order, one control by its id, and the spoken name of a control whose own text does not
 * name it. The rest turns dialog units into pixels for a given dpi. Nothing here changes after
 * start-up, so the functions depend only on their arguments and the table, and can be called in
 * any order.
 */
#include "dialog/DialogTemplate.h"

#include "update/Texts.h"

#include <cmath>
#include <stdexcept>

namespace solvane::dialog {

namespace {

using C = ControlClass;

// clang-format off
const ControlTemplate kControls[] = {
    {IDC_CANCEL, C::PushButton, "&Cancel", 349, 305, 50, 16, true, true},
    {IDC_TITLE, C::Static, "Welcome to Varnel Solvane Firmware Update", 167, 79, 232, 35, true, true, Align::CentreBoth},
    {IDC_PROGRESS, C::ProgressBar, "", 168, 170, 231, 12, false, true},
    {IDC_TARGET_VERSION_CAPTION, C::Static, "Update to Firmware-Version: ", 7, 281, 95, 8, true, true},
    {IDC_TARGET_VERSION, C::Static, "Static", 101, 282, 31, 8, true, true, Align::Centre},
    {IDC_ADDRESS, C::IpAddress, "", 225, 144, 127, 12, false, true},
    {IDC_NEXT, C::DefaultPushButton, "&Next", 285, 305, 50, 16, true, true},
    {IDC_BACK, C::PushButton, "&Back", 231, 305, 50, 16, true, false},
    {IDC_CHECK_CONNECTED, C::CheckBox, update::kTextPreconditionConnected, 177, 193, 222, 25, true, true},
    {IDC_CHECK_PROGRAMS_CLOSED, C::CheckBox, update::kTextPreconditionProgramsClosed, 177, 164, 219, 25, true, true},
    {IDC_MESSAGE, C::Static, "The Varnel Firmware Wizard will guilde you through the following steps.", 168, 119, 231, 24, true, true},
    {IDC_INTRO, C::Static, "To install the latest version onto your Solvane separation system it is necessary to follow these instructions.", 169, 141, 230, 36, true, true},
    {IDC_FOOT, C::Static, "Check the boxes and click next to continue.", 198, 251, 207, 22, true, true},
    {IDC_HINT, C::Static, "Hint: If you don't know the IP-Address, please have a look at the display of your Solvane-Device.", 169, 180, 214, 18, false, true},
    {IDC_DISPLAY_PICTURE, C::Picture, "", 191, 202, 192, 40, false, true, Align::Left, 135},
    {IDC_WARNING_PICTURE, C::Picture, "", 164, 251, 28, 25, false, true, Align::Left, 136},
    {IDC_PROGRESS_CAPTION, C::Static, "Overall progress", 105, 158, 115, 8, false, true, Align::Right},
    {IDC_CURRENT_VERSION_CAPTION, C::Static, "Current SOLVANE Firmware Version:", 169, 139, 114, 8, false, true},
    {IDC_CURRENT_VERSION, C::Static, "Static", 285, 139, 31, 8, false, true, Align::Centre},
    {IDC_CHECK_NO_POWER_DOWN, C::CheckBox, update::kTextPreconditionNoPowerDown, 177, 220, 221, 25, true, true},
    // Ours, after the original ones (so their tab order stays): the search
    // beside the address field, its progress below it, what it found under
    // the display's picture; a failed connect's reason under its message.
    {IDC_SEARCH, C::PushButton, "&Search", 356, 142, 43, 16, false, true},
    {IDC_SEARCH_STATUS, C::Static, "Search this PC's networks for Solvane systems.", 168, 160, 231, 18, false, true},
    {IDC_FOUND, C::List, "Solvane systems found", 168, 246, 231, 54, false, true},
    {IDC_CONNECT_REASON, C::Static, "Static", 168, 145, 231, 20, false, true, Align::Centre},
};
// clang-format on

}  // namespace

// The span views the static table itself, so it stays valid for the whole run. Its order is the
// tab order, which does not follow the ids' numbers.
std::span<const ControlTemplate> DialogControls()
{
    return kControls;
}

// Scans the table from the top and returns a reference into it, which callers may keep. An id
// without a row throws instead of yielding a placeholder, so a new ControlId needs its row before
// it is looked up here.
const ControlTemplate& FindControl(int id)
{
    for (const ControlTemplate& c : kControls)
        if (c.id == id)
            return c;
    throw std::out_of_range("no control " + std::to_string(id) + " in dialog template 102");
}

std::string AccessibleName(int id)
{
    switch (id) {
    // Read from the caption's row, so rewording that row renames the bar too.
    case IDC_PROGRESS: return FindControl(IDC_PROGRESS_CAPTION).text;
    case IDC_ADDRESS: return "IP address";
    case IDC_DISPLAY_PICTURE: return "The display of the Solvane device, where it shows its IP address";
    case IDC_WARNING_PICTURE: return "Warning";
    default: return {};
    }
}

std::string AddressFieldName(int index, int fields)
{
    // index counts from 0 but is spoken from 1: index 0 of 4 fields gives "Octet 1 of 4".
    return "Octet " + std::to_string(index + 1) + " of " + std::to_string(fields);
}

int DluToPixelsX(int x, double dpi)
{
    // A horizontal unit is a quarter of the base width. The factor 6.0 makes the whole product
    // floating point, so only the end result is rounded, halves away from zero: 285 units at 96
    // dpi are 427.5, hence 428.
    return static_cast<int>(std::lround(x * 6.0 / 4.0 * dpi / 96.0));
}

int DluToPixelsY(int y, double dpi)
{
    // A vertical unit is an eighth of the base height: 8 units at 96 dpi make 13 pixels.
    return static_cast<int>(std::lround(y * 13.0 / 8.0 * dpi / 96.0));
}

PixelRect DluToPixelRect(int x, int y, int width, int height, double dpi)
{
    const int left = DluToPixelsX(x, dpi), top = DluToPixelsY(y, dpi);
    // Both edges are rounded and the size is their difference, so controls that share an edge in
    // units share it in pixels. With x 285 and width 31 at 96 dpi the edges are 428 and 474,
    // giving 46; rounding the width alone would give 47.
    return {left, top, DluToPixelsX(x + width, dpi) - left, DluToPixelsY(y + height, dpi) - top};
}

}  // namespace solvane::dialog
