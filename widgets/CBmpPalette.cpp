#include "widgets/CBmpPalette.h"

#include "widgets/CDIBitmap.h"

#include <algorithm>

namespace solvane::widgets {

CBmpPalette::CBmpPalette(const CDIBitmap& dib)
{
    const BitmapInfoHeader info = dib.Info();
    const std::span<const std::uint8_t> table = dib.ColorTable();
    std::size_t count = info.biClrUsed != 0 ? info.biClrUsed : std::size_t{1} << std::min<unsigned>(info.biBitCount, 8);
    count = std::min(count, table.size() / 4);
    m_entries.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* quad = table.data() + 4 * i;  // blue, green, red, reserved
        m_entries.push_back(qRgb(quad[2], quad[1], quad[0]));
    }
}

}  // namespace solvane::widgets
