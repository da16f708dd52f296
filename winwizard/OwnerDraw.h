#pragma once
// What the window paints itself: the image buttons (their pictures from
// dialog/Look.h, lit under the mouse), the pages' pictures, and the colours
// of the texts on the background.

#include "winwizard/Picture.h"
#include "winwizard/Scaling.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>

namespace solvane::winwizard {

class OwnerDraw {
public:
    explicit OwnerDraw(const Scaling& scaling);
    OwnerDraw(const OwnerDraw&) = delete;
    OwnerDraw& operator=(const OwnerDraw&) = delete;

    // The dialog, once it exists: the pictures are read and the image
    // buttons followed for the mouse.
    void Attach(HWND dialog);

    // WM_DRAWITEM.
    void Draw(const DRAWITEMSTRUCT& item);
    // WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: the control's text colour set,
    // its background returned.
    HBRUSH ColourControl(HDC dc, HWND control) const;
    // The title's colour (0x00RRGGBB).
    void SetTitleRgb(std::uint32_t rgb) { titleColour_ = ColourOf(rgb); }

    static COLORREF ColourOf(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

private:
    void DrawButton(const DRAWITEMSTRUCT& item);
    void DrawPicture(const DRAWITEMSTRUCT& item);
    static LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    const Scaling& scaling_;
    COLORREF titleColour_ = 0;
    std::map<int, std::unique_ptr<Picture>> pictures_;  // by resource number
    HWND hovered_ = nullptr;
};

}  // namespace solvane::winwizard
