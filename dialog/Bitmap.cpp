/*
 * Turns the bytes of a BMP file into 0x00RRGGBB pixels, top row first. DecodeBmp copies the two
 * headers out and has PixelBytesInFile compare their sizes with the real file size; only then does
 * it allocate and read rows. For depths up to 8 it also builds a palette with ColourTableEntries,
 * through which the pixel indices are looked up.
 */
#include "dialog/Bitmap.h"

#include "dialog/BmpFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace solvane::dialog {

std::uint64_t PixelBytesInFile(const BitmapFileHeader& header, const BitmapInfoHeader& info, std::uint64_t fileBytes)
{
    switch (info.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return 0;
    }
    // The lowest 32-bit height is refused because its absolute value does not fit an int, which
    // DecodeBmp needs. A negative height is otherwise allowed, a height of 0 is not.
    if (info.biWidth <= 0 || info.biHeight == 0 || info.biHeight == std::numeric_limits<std::int32_t>::min() ||
        info.biPlanes != 1 || info.biCompression != kBiRgb || info.biClrUsed > kMaxColorTableEntries)
        return 0;
    if (header.bfOffBits < sizeof header + sizeof info || header.bfSize < header.bfOffBits || header.bfSize > fileBytes)
        return 0;
    const std::uint64_t pixelBytes = header.bfSize - header.bfOffBits;
    const std::uint64_t row = BitmapRowBytes(static_cast<std::uint64_t>(info.biWidth), info.biBitCount);
    const std::uint64_t rows = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(info.biHeight)));
    // Dividing avoids the overflow that row * rows could have with large header values. row is at
    // least 4 here, since the width is positive. Bytes left over after the last row are accepted.
    if (rows > pixelBytes / row)
        return 0;
    return row * rows;
}

std::vector<std::uint32_t> ColourTableEntries(const BitmapInfoHeader& info, std::span<const std::uint8_t> table)
{
    // Depths above 8 are capped at 8, so a count of 0 never asks for more than 256 entries. With 4
    // bits and biClrUsed 0 the count is 16; a table of 40 bytes then cuts it to 10.
    std::size_t count = info.biClrUsed != 0 ? info.biClrUsed : std::size_t{1} << std::min<unsigned>(info.biBitCount, 8);
    count = std::min(count, table.size() / 4);
    std::vector<std::uint32_t> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* quad = table.data() + 4 * i;  // blue, green, red, reserved
        entries.push_back(static_cast<std::uint32_t>(quad[2]) << 16 | static_cast<std::uint32_t>(quad[1]) << 8 | quad[0]);
    }
    return entries;
}

std::optional<Pixels> DecodeBmp(std::span<const std::uint8_t> file)
{
    BitmapFileHeader header{};
    BitmapInfoHeader info{};
    if (file.size() < sizeof header + sizeof info)
        return std::nullopt;
    std::memcpy(&header, file.data(), sizeof header);
    std::memcpy(&info, file.data() + sizeof header, sizeof info);
    const unsigned depth = info.biBitCount;
    // PixelBytesInFile accepts 16 bits per pixel, but the loop below has no case for them, so they
    // are turned away here.
    if (header.bfType != kBitmapFileType || info.biSize < sizeof info || depth == 16 ||
        PixelBytesInFile(header, info, file.size()) == 0)
        return std::nullopt;
    const int width = info.biWidth;
    const int height = std::abs(info.biHeight);
    const bool bottomUp = info.biHeight > 0;

    std::vector<std::uint32_t> palette;
    if (depth <= 8) {
        // The table starts after biSize bytes, not after the 40 that were read, so a longer info
        // header is skipped whole. It ends where the pixels begin. Without room between the two
        // the palette stays empty.
        const std::size_t tableAt = sizeof header + info.biSize;
        const std::size_t tableEnd = std::min<std::size_t>(header.bfOffBits, file.size());
        if (tableAt < tableEnd)
            palette = ColourTableEntries(info, file.subspan(tableAt, tableEnd - tableAt));
    }
    const std::size_t stride = BitmapRowBytes(static_cast<std::uint64_t>(width), depth);
    Pixels out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (int row = 0; row < height; ++row) {
        // A bottom-up file has its last row first: with height 3, output row 0 is read from stored
        // row 2.
        const std::uint8_t* line = file.data() + header.bfOffBits + stride * (bottomUp ? height - 1 - row : row);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            switch (depth) {
            case 32:
            case 24: {
                const std::uint8_t* p = line + static_cast<std::size_t>(x) * (depth / 8);
                pixel = static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
                break;
            }
            default: {
                const std::size_t bit = static_cast<std::size_t>(x) * depth;
                const unsigned byte = line[bit / 8];
                // The leftmost pixel lies in the highest bits of a byte. At 4 bits per pixel, x =
                // 1 gives bit 4, so byte 0 is shifted by 8 - 4 - 4 = 0 and masked with 15, its low
                // half.
                const unsigned index = (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                // An index beyond the palette gives black instead of reading past its end.
                pixel = index < palette.size() ? palette[index] : 0;
            }
            }
            out.argb[static_cast<std::size_t>(row) * width + x] = pixel;
        }
    }
    return out;
}

}  // namespace solvane::dialog
