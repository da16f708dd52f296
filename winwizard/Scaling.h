#pragma once
// What the window makes for its scale: its own fonts (title, foot, boxes),
// set on their controls, and the background picture stretched with the
// dialog, as a brush the controls show through. Made again when the window
// moves to a monitor of another scale.

#include "winwizard/Picture.h"

#include <windows.h>

#include <memory>

namespace solvane::winwizard {

class Scaling {
public:
    Scaling() = default;
    ~Scaling();
    Scaling(const Scaling&) = delete;
    Scaling& operator=(const Scaling&) = delete;

    // The dialog, once it exists: the background is read.
    void Attach(HWND dialog);
    // Fonts and background for this many dots per inch (0: 96), once the
    // dialog manager has laid the dialog out at it.
    void Make(UINT dpi);
    // The foot line large and bold, or in the dialog's font.
    void SetFootLarge(bool large);

    int Dpi() const { return dpi_; }
    // A length drawn for 96 dots per inch, at the window's scale.
    int Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    HFONT DialogFont() const { return dialogFont_; }
    // The dialog's own background (WM_CTLCOLORDLG).
    HBRUSH DialogBrush() const;
    // The background under a control, lined up with the dialog's.
    HBRUSH BackgroundFor(HDC dc, HWND control) const;

private:
    void MakeBackground();
    HWND Item(int id) const { return GetDlgItem(window_, id); }

    HWND window_ = nullptr;
    int dpi_ = 96;
    HFONT dialogFont_ = nullptr;  // the dialog manager's, not ours
    HFONT titleFont_ = nullptr;
    HFONT footFont_ = nullptr;
    HFONT checkFont_ = nullptr;
    bool footLarge_ = false;
    std::unique_ptr<Picture> background_;
    HBRUSH backgroundBrush_ = nullptr;
};

}  // namespace solvane::winwizard
