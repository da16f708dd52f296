#include "winwizard/Scaling.h"

#include "dialog/DialogTemplate.h"
#include "dialog/Look.h"

namespace solvane::winwizard {

using namespace dialog;

Scaling::~Scaling()
{
    for (HFONT f : {titleFont_, footFont_, checkFont_})
        if (f != nullptr)
            DeleteObject(f);
    if (backgroundBrush_ != nullptr)
        DeleteObject(backgroundBrush_);
}

void Scaling::Attach(HWND dialog)
{
    window_ = dialog;
    // The background picture, stretched to the dialog's scale; the text
    // controls show it through.
    background_ = std::make_unique<Picture>(kBackgroundResource);
}

HBRUSH Scaling::DialogBrush() const
{
    return backgroundBrush_ != nullptr ? backgroundBrush_ : GetSysColorBrush(COLOR_3DFACE);
}

HBRUSH Scaling::BackgroundFor(HDC dc, HWND control) const
{
    if (backgroundBrush_ == nullptr)
        return GetSysColorBrush(COLOR_3DFACE);
    // The pattern lines up with the dialog's own, so the control's face is
    // the part of the picture it covers.
    POINT origin{0, 0};
    MapWindowPoints(control, window_, &origin, 1);
    SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
    return backgroundBrush_;
}

void Scaling::MakeBackground()
{
    if (backgroundBrush_ != nullptr)
        DeleteObject(backgroundBrush_);
    backgroundBrush_ = nullptr;
    if (!background_->Valid())
        return;
    // The picture was drawn for the dialog at 96 dots per inch: at a larger
    // scale it is stretched with the dialog, smoothly, not tiled at its own
    // size. Across by the scale; down as the dialog's units grew, which
    // follow the font's cell in whole pixels, so that the picture stays
    // where the controls are.
    const int w = MulDiv(background_->Width(), dpi_, 96);
    int h = MulDiv(background_->Height(), dpi_, 96);
    if (dpi_ != 96) {
        RECT units{0, 0, 4, 8};
        MapDialogRect(window_, &units);
        LOGFONTW face{};
        GetObjectW(dialogFont_, sizeof(face), &face);
        face.lfHeight = MulDiv(face.lfHeight, 96, dpi_);
        HFONT at96 = CreateFontIndirectW(&face);
        HDC measure = GetDC(window_);
        HGDIOBJ was = SelectObject(measure, at96);
        TEXTMETRICW metrics{};
        const bool measured = GetTextMetricsW(measure, &metrics) != FALSE && metrics.tmHeight > 0;
        SelectObject(measure, was);
        ReleaseDC(window_, measure);
        DeleteObject(at96);
        if (measured)
            h = MulDiv(background_->Height(), units.bottom, metrics.tmHeight);
    }
    if (w == background_->Width() && h == background_->Height()) {
        backgroundBrush_ = CreatePatternBrush(background_->Bitmap());
        return;
    }
    HDC screen = GetDC(window_);
    HBITMAP scaled = CreateCompatibleBitmap(screen, w, h);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, scaled);
    background_->Draw(dc, RECT{0, 0, w, h});
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(window_, screen);
    backgroundBrush_ = CreatePatternBrush(scaled);
    DeleteObject(scaled);  // the brush keeps its own copy
}

void Scaling::Make(UINT dpi)
{
    dpi_ = dpi != 0 ? static_cast<int>(dpi) : 96;
    // The dialog's own font the dialog manager scales itself.
    dialogFont_ = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    LOGFONTW font{};
    GetObjectW(dialogFont_, sizeof(font), &font);
    for (HFONT f : {titleFont_, footFont_, checkFont_})
        if (f != nullptr)
            DeleteObject(f);
    font.lfWeight = FW_BOLD;
    font.lfHeight = -MulDiv(kTitlePoints, dpi_, 72);
    titleFont_ = CreateFontIndirectW(&font);
    font.lfHeight = -MulDiv(kLargeFootPoints, dpi_, 72);
    footFont_ = CreateFontIndirectW(&font);
    // The boxes' texts run to three lines in boxes laid out for two and a
    // half at the dialog's font: a 7.5-point face sets them whole.
    font.lfWeight = FW_NORMAL;
    font.lfHeight = -MulDiv(75, dpi_, 720);
    checkFont_ = CreateFontIndirectW(&font);
    SendMessageW(Item(IDC_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
    // The version's caption too: at the dialog's font it runs past its
    // box, which the message above overlaps.
    for (int id : {IDC_CHECK_CONNECTED, IDC_CHECK_PROGRAMS_CLOSED, IDC_CHECK_NO_POWER_DOWN, IDC_CURRENT_VERSION_CAPTION})
        SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(checkFont_), TRUE);
    SendMessageW(Item(IDC_FOOT), WM_SETFONT, reinterpret_cast<WPARAM>(footLarge_ ? footFont_ : dialogFont_), TRUE);
    MakeBackground();
}

void Scaling::SetFootLarge(bool large)
{
    footLarge_ = large;
    SendMessageW(Item(IDC_FOOT), WM_SETFONT, reinterpret_cast<WPARAM>(large ? footFont_ : dialogFont_), TRUE);
}

}  // namespace solvane::winwizard
