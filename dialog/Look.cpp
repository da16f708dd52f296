/*
 * Holds the constant table of picture numbers for the image buttons and hands it out whole or by
 * control id.
 */
#include "dialog/Look.h"

namespace solvane::dialog {

namespace {

constexpr ButtonImages kImageButtons[] = {
    {.id = IDC_CANCEL, .normal = 139, .active = 144, .disabled = 142, .imageRight = false},
    {.id = IDC_NEXT, .normal = 137, .active = 145, .disabled = 140, .imageRight = true},
    {.id = IDC_BACK, .normal = 138, .active = 143, .disabled = 141, .imageRight = false},
    // Next's arrow, before its caption: the search goes and looks.
    {.id = IDC_SEARCH, .normal = 137, .active = 145, .disabled = 140, .imageRight = false},
};

}  // namespace

std::span<const ButtonImages> ImageButtons()
{
    return kImageButtons;
}

// Unlike FindControl, a missing id is an ordinary answer here: callers test for null. A found
// pointer refers to the static table and must not be deleted.
const ButtonImages* FindButtonImages(int id)
{
    for (const ButtonImages& b : kImageButtons)
        if (b.id == id)
            return &b;
    return nullptr;
}

}  // namespace solvane::dialog
