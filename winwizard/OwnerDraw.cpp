/*
 * Paints the dialog's pictures and image buttons and follows which button the mouse is over.
 * Attach loads the images into pictures_ and subclasses the buttons, so it has to run before the
 * first Draw, which looks images up there. ButtonProc keeps the button under the mouse in hovered_
 * and invalidates it on a change; the repaint then comes back through Draw, where DrawButton picks
 * image and text colour from that and the item's state.
 */
#include "winwizard/OwnerDraw.h"

#include "dialog/DialogTemplate.h"
#include "dialog/Look.h"
#include "dialog/Wizard.h"

#include <commctrl.h>

namespace solvane::winwizard {

using namespace dialog;

OwnerDraw::OwnerDraw(const Scaling& scaling) : scaling_(scaling), titleColour_(ColourOf(RgbOf(TitleColour::Light)))
{
}

void OwnerDraw::Attach(HWND dialog)
{
    for (const ControlTemplate& t : DialogControls())
        if (t.kind == ControlClass::Picture)
            pictures_[t.picture] = std::make_unique<Picture>(t.picture);
    for (const ButtonImages& b : ImageButtons())
        for (int id : {b.normal, b.active, b.disabled})
            pictures_[id] = std::make_unique<Picture>(id, true);
    // Each button's subclass holds a plain pointer to this object, which must stay alive and in
    // place while messages can still reach ButtonProc.
    for (const ButtonImages& b : ImageButtons())
        SetWindowSubclass(GetDlgItem(dialog, b.id), &OwnerDraw::ButtonProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void OwnerDraw::Draw(const DRAWITEMSTRUCT& item)
{
    if (item.CtlType == ODT_BUTTON)
        DrawButton(item);
    else
        DrawPicture(item);
}

HBRUSH OwnerDraw::ColourControl(HDC dc, HWND control) const
{
    SetTextColor(dc, GetDlgCtrlID(control) == IDC_TITLE ? titleColour_ : ColourOf(kTextRgb));
    SetBkMode(dc, TRANSPARENT);
    return scaling_.BackgroundFor(dc, control);
}

void OwnerDraw::DrawPicture(const DRAWITEMSTRUCT& item)
{
    const Picture& p = *pictures_.at(FindControl(static_cast<int>(item.CtlID)).picture);
    // At its own size in the control's top-left corner, scaled as the
    // dialog is scaled.
    RECT to{0, 0, scaling_.Scaled(p.Width()), scaling_.Scaled(p.Height())};
    // The background is painted first, since the picture may cover less than the control.
    FillRect(item.hDC, &item.rcItem, scaling_.BackgroundFor(item.hDC, item.hwndItem));
    p.Draw(item.hDC, to);
}

void OwnerDraw::DrawButton(const DRAWITEMSTRUCT& item)
{
    const ButtonImages* look = FindButtonImages(static_cast<int>(item.CtlID));
    if (look == nullptr)
        return;
    const HDC dc = item.hDC;
    const RECT area = item.rcItem;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused = (item.itemState & ODS_FOCUS) != 0;
    // Disabled wins over pressed and hovered, for the image here and for the caption's colour
    // below.
    const bool active = !disabled && (pressed || hovered_ == item.hwndItem);
    FillRect(dc, &area, scaling_.BackgroundFor(dc, item.hwndItem));

    const Picture& image = *pictures_.at(disabled ? look->disabled : active ? look->active : look->normal);
    // The image at its own size (scaled as the dialog is), centred down the
    // button and clipped by it, beside the caption; pressed, it moves by a
    // pixel as a pushed face would.
    const int w = scaling_.Scaled(image.Width()), h = scaling_.Scaled(image.Height());
    // A 20-pixel image in a 30-pixel button starts 5 pixels down; a 40-pixel one starts 5 above
    // the top edge and loses as much at both ends.
    const int top = area.top + (area.bottom - area.top - h) / 2;
    const int shift = pressed ? 1 : 0;
    RECT imageRect = look->imageRight ? RECT{area.right - w, top, area.right, top + h}
                                      : RECT{area.left, top, area.left + w, top + h};
    OffsetRect(&imageRect, shift, shift);
    image.Draw(dc, imageRect);

    // The caption is centred in what the image leaves: a button 100 wide with an image of 20 gives
    // it 80.
    RECT caption = area;
    if (look->imageRight)
        caption.right -= w;
    else
        caption.left += w;
    OffsetRect(&caption, shift, shift);
    wchar_t text[64] = {};
    GetWindowTextW(item.hwndItem, text, 64);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColourOf(disabled ? kDisabledButtonTextRgb : active ? kActiveButtonTextRgb : kTextRgb));
    HGDIOBJ oldFont = SelectObject(dc, scaling_.DialogFont());
    DrawTextW(dc, text, -1, &caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Windows sets ODS_NOFOCUSRECT while keyboard cues are hidden, so focus alone does not bring
    // the rectangle.
    if (focused && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = caption;
        InflateRect(&focus, -1, -3);
        DrawFocusRect(dc, &focus);
    }
    // The font belongs to scaling_, and the device context must not be left holding it.
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK OwnerDraw::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data)
{
    auto* self = reinterpret_cast<OwnerDraw*>(data);
    switch (message) {
    case WM_MOUSEMOVE:
        // Only the first move onto a button gets past this test, so later moves cause no repaint.
        // A move with the left button down is ignored, so dragging across a button does not light
        // it up.
        if (self->hovered_ != button && IsWindowEnabled(button) && !(wParam & MK_LBUTTON)) {
            const HWND was = self->hovered_;
            self->hovered_ = button;
            // Windows sends WM_MOUSELEAVE only when asked, and one request covers one leave, so it
            // is made anew for each hover.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
            InvalidateRect(button, nullptr, FALSE);
            if (was != nullptr)
                InvalidateRect(was, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
    case WM_KILLFOCUS:
        if (self->hovered_ == button) {
            self->hovered_ = nullptr;
            InvalidateRect(button, nullptr, FALSE);
        }
        break;
    case WM_ENABLE:
        // Forgotten at once, so a button enabled again is not drawn as hovered before the mouse
        // moves on it.
        if (wParam == FALSE && self->hovered_ == button)
            self->hovered_ = nullptr;
        break;
    default:
        break;
    }
    // The cases above only watch: every message still goes on to the button's own handling.
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace solvane::winwizard
