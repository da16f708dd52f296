#pragma once
// The two headers that start a BMP file, exactly as they lie in the file
// (little-endian, no gaps), the values of their fields that we use, and what
// follows from them: the size of the rows and the colour table. Plain C++:
// the Qt widgets' DIBs and the decoding both windows draw from share it.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace solvane::dialog {

static_assert(std::endian::native == std::endian::little, "BMP headers are read in place");

#pragma pack(push, 1)
struct BitmapFileHeader {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

struct BitmapInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // negative: rows stored top row first
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
#pragma pack(pop)

static_assert(sizeof(BitmapFileHeader) == 14);
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr std::uint16_t kBitmapFileType = 0x4D42;  // "BM"
inline constexpr std::uint32_t kBiRgb = 0;                // uncompressed
inline constexpr int kMaxColorTableEntries = 256;

// Bytes of one pixel row, padded to a multiple of 4.
constexpr std::uint64_t BitmapRowBytes(std::uint64_t width, unsigned bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Colour-table entries that a picture of this depth carries: 2, 16 or 256
// for 1, 4 and 8 bits per pixel, none for deeper pictures.
constexpr int BitmapColorCount(unsigned bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

// The bytes of pixel rows the headers describe, or 0 when they do not
// describe an uncompressed picture that a file of fileBytes (from its start)
// can hold. Every size is checked here, before anything is allocated or read.
std::uint64_t PixelBytesInFile(const BitmapFileHeader& header, const BitmapInfoHeader& info, std::uint64_t fileBytes);

// The colour table that follows the info header (RGBQUAD entries) as
// 0x00RRGGBB colours: biClrUsed of them, or 2 to the power of the depth when
// that is 0, as many as the table holds.
std::vector<std::uint32_t> ColourTableEntries(const BitmapInfoHeader& info, std::span<const std::uint8_t> table);

}  // namespace solvane::dialog
