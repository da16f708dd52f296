#include "dialog/Bitmap.h"

#include <cstdlib>

namespace solvane::dialog {

namespace {

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::optional<Pixels> DecodeBmp(std::span<const std::uint8_t> file)
{
    constexpr std::size_t kFileHeader = 14;
    if (file.size() < kFileHeader + 40 || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const std::uint32_t bitsAt = U32(file, 10);
    const std::uint32_t infoSize = U32(file, kFileHeader);
    const auto width = static_cast<std::int32_t>(U32(file, kFileHeader + 4));
    const auto rawHeight = static_cast<std::int32_t>(U32(file, kFileHeader + 8));
    const std::uint16_t bitCount = U16(file, kFileHeader + 14);
    const std::uint32_t compression = U32(file, kFileHeader + 16);
    std::uint32_t colours = U32(file, kFileHeader + 32);
    // BI_RGB, or BI_BITFIELDS with the usual masks for 32 bits.
    if (infoSize < 40 || width <= 0 || rawHeight == 0 || width > 16384 || std::abs(rawHeight) > 16384 ||
        !(compression == 0 || (compression == 3 && bitCount == 32)))
        return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    const bool bottomUp = rawHeight > 0;
    const int height = std::abs(rawHeight);

    std::vector<std::uint32_t> palette;
    if (bitCount <= 8) {
        if (colours == 0 || colours > (1u << bitCount))
            colours = 1u << bitCount;
        const std::size_t at = kFileHeader + infoSize;
        if (at + colours * 4 > file.size())
            return std::nullopt;
        for (std::uint32_t i = 0; i < colours; ++i)
            palette.push_back(U32(file, at + i * 4) & 0xFFFFFF);
    }
    const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    if (bitsAt > file.size() || file.size() - bitsAt < stride * height)
        return std::nullopt;

    Pixels out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int row = 0; row < height; ++row) {
        const std::size_t line = bitsAt + stride * (bottomUp ? height - 1 - row : row);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            switch (bitCount) {
            case 32: pixel = U32(file, line + x * 4) & 0xFFFFFF; break;
            case 24:
                pixel = file[line + x * 3] | (file[line + x * 3 + 1] << 8) | (file[line + x * 3 + 2] << 16);
                break;
            default: {
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                const unsigned byte = file[line + bit / 8];
                const unsigned index = (byte >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                pixel = index < palette.size() ? palette[index] : 0;
            }
            }
            out.argb[static_cast<std::size_t>(row) * width + x] = pixel;
        }
    }
    return out;
}

}  // namespace solvane::dialog
