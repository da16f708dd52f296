/*
 * MakeBmp encodes the pattern for one depth and row order and derives the headers from the sizes;
 * Bytes then joins the parts in file order. Bytes recomputes nothing, so a field or the pixel data
 * changed between the two calls reaches the reader exactly as the test left it. TableColour and
 * PatternColour serve both the encoder and the expected values, so changing them moves both sides
 * together.
 */
#pragma once
// Builds BMP files in memory for the tests: consistent headers, a colour
// table of distinct colours and a known pixel pattern, each part open to
// being spoiled by a test.

#include "widgets/BmpHeaders.h"

#include <QByteArray>
#include <QRgb>

#include <cstdint>
#include <cstring>

namespace solvane::widgets::test {

struct BmpFile {
    // Zeroed headers matter: MakeBmp leaves biClrUsed and biCompression alone, which means a full
    // table and no compression.
    BitmapFileHeader file{};
    BitmapInfoHeader info{};
    QByteArray table;
    QByteArray bits;

    QByteArray Bytes() const
    {
        // The structs are copied as they lie in memory, so they must have no padding: 14 + 40
        // bytes.
        QByteArray out(reinterpret_cast<const char*>(&file), sizeof file);
        out.append(reinterpret_cast<const char*>(&info), sizeof info);
        return out + table + bits;
    }
};

// Colour of table entry i.
inline QRgb TableColour(int i)
{
    // Green alone keeps the entries apart, as 255 - i differs for each i from 0 to 255.
    return qRgb((i * 37) & 0xFF, 255 - i, (i * 11) & 0xFF);
}

// Colour of pixel (x, y), y counted from the top, in a picture of this depth.
inline QRgb PatternColour(int x, int y, int bitsPerPixel)
{
    const int colours = BitmapColorCount(static_cast<unsigned>(bitsPerPixel));
    // At 8 bits, pixel (2, 1) has index 5 and so the colour (185, 250, 55).
    if (colours > 0)
        return TableColour((x + 3 * y) % colours);
    return qRgb((x * 40) & 0xFF, (y * 60) & 0xFF, ((x + y) * 25) & 0xFF);
}

// A bottom-up picture (top-down with a negative height).
inline BmpFile MakeBmp(int width, int height, int bitsPerPixel, bool topDown = false)
{
    BmpFile bmp;
    const int colours = BitmapColorCount(static_cast<unsigned>(bitsPerPixel));
    for (int i = 0; i < colours; ++i) {
        const QRgb c = TableColour(i);
        const char quad[4] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), 0};
        bmp.table.append(quad, 4);
    }
    // Rows are padded to a multiple of four bytes: 11 pixels at 24 bits take 36 bytes, not 33.
    const auto row = static_cast<int>(BitmapRowBytes(static_cast<std::uint64_t>(width), static_cast<unsigned>(bitsPerPixel)));
    // The zero fill is needed, since depths of 1 and 4 bits only OR their pixels in.
    bmp.bits = QByteArray(row * height, 0);
    for (int y = 0; y < height; ++y) {
        // With height 6, the top row of a bottom-up picture is stored as row 5.
        const int stored = topDown ? y : height - 1 - y;
        auto* line = reinterpret_cast<std::uint8_t*>(bmp.bits.data()) + stored * row;
        for (int x = 0; x < width; ++x) {
            const int index = colours > 0 ? (x + 3 * y) % colours : 0;
            const QRgb c = PatternColour(x, y, bitsPerPixel);
            switch (bitsPerPixel) {
            // The leftmost pixel takes the highest bit: x = 10 goes to byte 1, shifted left by 5.
            case 1: line[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8)); break;
            case 4: line[x / 2] |= static_cast<std::uint8_t>(index << (x % 2 == 0 ? 4 : 0)); break;
            case 8: line[x] = static_cast<std::uint8_t>(index); break;
            case 24:
                line[3 * x] = static_cast<std::uint8_t>(qBlue(c));
                line[3 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
                line[3 * x + 2] = static_cast<std::uint8_t>(qRed(c));
                break;
            default:
                // The fourth byte of a 32-bit pixel stays zero.
                line[4 * x] = static_cast<std::uint8_t>(qBlue(c));
                line[4 * x + 1] = static_cast<std::uint8_t>(qGreen(c));
                line[4 * x + 2] = static_cast<std::uint8_t>(qRed(c));
                break;
            }
        }
    }
    bmp.info.biSize = sizeof bmp.info;
    bmp.info.biWidth = width;
    bmp.info.biHeight = topDown ? -height : height;
    bmp.info.biPlanes = 1;
    bmp.info.biBitCount = static_cast<std::uint16_t>(bitsPerPixel);
    bmp.file.bfType = kBitmapFileType;
    // An 8-bit picture has its pixels at 14 + 40 + 1024 = 1078.
    bmp.file.bfOffBits = static_cast<std::uint32_t>(sizeof bmp.file + sizeof bmp.info + bmp.table.size());
    bmp.file.bfSize = bmp.file.bfOffBits + static_cast<std::uint32_t>(bmp.bits.size());
    return bmp;
}

}  // namespace solvane::widgets::test
