#include "winwizard/Picture.h"

#include "dialog/Bitmap.h"
#include "resources/Resources.h"

#include <cstdint>
#include <vector>

namespace solvane::winwizard {

using dialog::DecodeBmp;
using dialog::kImageKeyColour;

Picture::Picture(int resourceId, bool keyed)
{
    const auto pixels = DecodeBmp(res::Find(res::ResourceType::Bitmap, resourceId));
    if (!pixels)
        return;
    width_ = pixels->width;
    height_ = pixels->height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first, as decoded
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr)
        return;
    auto* out = static_cast<std::uint32_t*>(bits);
    bool anyKey = false;
    for (std::size_t i = 0; i < pixels->argb.size(); ++i) {
        const bool key = keyed && pixels->argb[i] == kImageKeyColour;
        anyKey |= key;
        // Keyed pixels black, so that OR-ing the image over the masked
        // background leaves the background.
        out[i] = key ? 0 : pixels->argb[i];
    }
    GdiFlush();
    if (!anyKey)
        return;
    // Monochrome mask, one bit a pixel, rows padded to 16 bits: white where
    // the background stays.
    const int stride = ((width_ + 15) / 16) * 2;
    std::vector<BYTE> mask(static_cast<std::size_t>(stride) * height_, 0);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (pixels->At(x, y) == kImageKeyColour)
                mask[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    mask_ = CreateBitmap(width_, height_, 1, 1, mask.data());
}

Picture::~Picture()
{
    if (bitmap_ != nullptr)
        DeleteObject(bitmap_);
    if (mask_ != nullptr)
        DeleteObject(mask_);
}

void Picture::Draw(HDC dc, const RECT& to) const
{
    if (bitmap_ == nullptr)
        return;
    HDC source = CreateCompatibleDC(dc);
    const int w = to.right - to.left, h = to.bottom - to.top;
    // Stretched, a picture without a key is smoothed; a keyed one (and its
    // mask) takes whole pixels, so the key colour stays exact.
    const bool smooth = mask_ == nullptr && (w != width_ || h != height_);
    POINT origin;
    const int oldMode = SetStretchBltMode(dc, smooth ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(dc, 0, 0, &origin);
    if (mask_ != nullptr) {
        // A monochrome source takes the destination's text colour for its 0
        // bits and its background colour for its 1 bits: black and white
        // here, whatever the control's colours were set to.
        const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
        const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(source, mask_);
        StretchBlt(dc, to.left, to.top, w, h, source, 0, 0, width_, height_, SRCAND);
        SetTextColor(dc, oldText);
        SetBkColor(dc, oldBack);
        SelectObject(source, bitmap_);
        StretchBlt(dc, to.left, to.top, w, h, source, 0, 0, width_, height_, SRCPAINT);
        SelectObject(source, old);
    } else {
        HGDIOBJ old = SelectObject(source, bitmap_);
        StretchBlt(dc, to.left, to.top, w, h, source, 0, 0, width_, height_, SRCCOPY);
        SelectObject(source, old);
    }
    DeleteDC(source);
    SetStretchBltMode(dc, oldMode);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
}

}  // namespace solvane::winwizard
