/*
 * Builds the palette entries from a picture's colour table, moving each 0xRRGGBB value into an
 * opaque QRgb.
 */
#include "widgets/CBmpPalette.h"

#include "widgets/CDIBitmap.h"


namespace solvane::widgets {

CBmpPalette::CBmpPalette(const CDIBitmap& dib)
{
    for (const std::uint32_t rgb : dialog::ColourTableEntries(dib.Info(), dib.ColorTable()))
        m_entries.push_back(qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

}  // namespace solvane::widgets
