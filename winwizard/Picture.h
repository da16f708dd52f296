#pragma once
// A bitmap resource decoded (dialog/Bitmap.h) and ready for GDI: a DIB of
// its own and, for images with a key colour, a mask where that colour is.

#include <windows.h>

namespace solvane::winwizard {

class Picture {
public:
    Picture() = default;
    explicit Picture(int resourceId, bool keyed = false);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool Valid() const { return bitmap_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    HBITMAP Bitmap() const { return bitmap_; }
    // Stretched into the rectangle; keyed pixels leave what is below.
    void Draw(HDC dc, const RECT& to) const;

private:
    int width_ = 0, height_ = 0;
    HBITMAP bitmap_ = nullptr;
    HBITMAP mask_ = nullptr;
};

}  // namespace solvane::winwizard
