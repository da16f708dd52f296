#pragma once
// How the wizard looks, whichever window system draws it: the icon and the
// picture the dialog is drawn on, the image buttons' pictures, the colours of
// its texts, the sizes of its own fonts and how a text sits in its control.
// The pages' pictures are the template's (ControlTemplate::picture). Plain
// C++: each window reads these and keeps none of them itself.

#include "dialog/DialogTemplate.h"

#include <cstdint>
#include <span>

namespace solvane::dialog {

// Resource numbers: the icon (title bar, task bar) and the background.
inline constexpr int kIconResource = 133;
inline constexpr int kBackgroundResource = 149;

// An image button's pictures (resource numbers, keyed with kImageKeyColour)
// beside its caption: as first shown, hovered or pressed, and disabled.
struct ButtonImages {
    int id;
    int normal;
    int active;
    int disabled;
    // The picture after the caption (Next's arrow points on), not before it.
    bool imageRight;
};

std::span<const ButtonImages> ImageButtons();
// None for a control that is no image button.
const ButtonImages* FindButtonImages(int id);

// Colours, 0x00RRGGBB. The title's are light on the dark picture, amber for
// a refusal or a failure, green for an instrument that runs the new firmware.
inline constexpr std::uint32_t kLightRgb = 0xF0F0F0;
inline constexpr std::uint32_t kAmberRgb = 0xECCB13;
inline constexpr std::uint32_t kGreenRgb = 0x00D200;
// Every other text on the picture: labels, boxes, the buttons' captions.
inline constexpr std::uint32_t kTextRgb = kLightRgb;
// A button's caption while hovered or pressed.
inline constexpr std::uint32_t kActiveButtonTextRgb = kAmberRgb;
// A disabled button's caption, where the window draws it itself.
inline constexpr std::uint32_t kDisabledButtonTextRgb = 0x808080;

// The search's list: the page's dark blue behind light text; the chosen row
// amber with dark text, as a hovered button's caption is amber.
inline constexpr std::uint32_t kListBackgroundRgb = 0x0E2440;
inline constexpr std::uint32_t kListTextRgb = kLightRgb;
inline constexpr std::uint32_t kListChosenRgb = kAmberRgb;
inline constexpr std::uint32_t kListChosenTextRgb = 0x0E2440;

// Our own fonts, bold, in points: the title, and the foot line while it
// carries the update's warning.
inline constexpr int kTitlePoints = 11;
inline constexpr int kLargeFootPoints = 12;

// How a text sits in its control: across, and whether centred down as well
// (the title, one or two lines in a box for three).
enum class Across { Left, Centre, Right };
struct TextPlacement {
    Across across;
    bool centredDown;
};

constexpr TextPlacement PlacementOf(Align align)
{
    switch (align) {
    case Align::Centre: return {Across::Centre, false};
    case Align::CentreBoth: return {Across::Centre, true};
    case Align::Right: return {Across::Right, false};
    case Align::Left: break;
    }
    return {Across::Left, false};
}

}  // namespace solvane::dialog
