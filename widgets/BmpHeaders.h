#pragma once
// The BMP file format as the widgets' DIBs use it (dialog/BmpFormat.h).

#include "dialog/BmpFormat.h"

namespace solvane::widgets {

using dialog::BitmapColorCount;
using dialog::BitmapFileHeader;
using dialog::BitmapInfoHeader;
using dialog::BitmapRowBytes;
using dialog::kBiRgb;
using dialog::kBitmapFileType;
using dialog::kMaxColorTableEntries;

}  // namespace solvane::widgets
