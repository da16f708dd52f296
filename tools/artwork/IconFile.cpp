/*
 * Builds the whole icon file in memory and writes it in one go. Write() lays down the directory,
 * one entry per image, while EncodeImage() produces the image bytes, which are held back until the
 * directory is complete. Entries carry offsets from the start of the file, so the images must
 * follow in the same order as their entries.
 */
#include "IconFile.h"

#include "widgets/BmpHeaders.h"

#include <QSaveFile>

#include <cstdint>
#include <cstring>
#include <vector>

namespace solvane::tools {

namespace {

#pragma pack(push, 1)
struct IconDir {
    std::uint16_t reserved;
    std::uint16_t type;  // 1: icon
    std::uint16_t count;
};
struct IconDirEntry {
    std::uint8_t width;   // 0 means 256
    std::uint8_t height;
    std::uint8_t colorCount;
    std::uint8_t reserved;
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t bytesInRes;
    std::uint32_t imageOffset;
};
#pragma pack(pop)
// Append() copies these structs to the output as they lie in memory, so padding would shift every
// later field.
static_assert(sizeof(IconDir) == 6 && sizeof(IconDirEntry) == 16);

// Copies the object's memory, so T must be plain data without pointers, and the host must be
// little-endian like the format.
template <typename T>
void Append(std::vector<char>& out, const T& value)
{
    const auto* bytes = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// One image as the icon format stores it: the info header with twice the
// height (colour rows, then mask rows), bottom-up BGRA rows, then the
// 1-bit mask with the transparent pixels set.
std::vector<char> EncodeImage(const QImage& source)
{
    // Fixes the layout to 32 bits with plain alpha, which the casts to QRgb below rely on.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    widgets::BitmapInfoHeader info{};
    info.biSize = sizeof info;
    info.biWidth = size;
    info.biHeight = 2 * size;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = widgets::kBiRgb;
    const auto maskRow = static_cast<std::size_t>(widgets::BitmapRowBytes(static_cast<std::uint64_t>(size), 1));
    // Colour rows need no padding, as four bytes per pixel always end on a four-byte boundary.
    info.biSizeImage = static_cast<std::uint32_t>(4 * size * size + maskRow * size);

    std::vector<char> out;
    Append(out, info);
    for (int y = size - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            Append(out, static_cast<std::uint32_t>(line[x]));  // little-endian: blue, green, red, alpha
    }
    for (int y = size - 1; y >= 0; --y) {
        // Starts at zero, which means opaque and also fills any padding. The leftmost pixel is the
        // highest bit: x = 10 sets 0x20 in byte 1.
        std::vector<char> row(maskRow, 0);
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            if (qAlpha(line[x]) == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

bool IconFile::Write(const QString& path, const QList<QImage>& images)
{
    std::vector<char> out;
    Append(out, IconDir{0, 1, static_cast<std::uint16_t>(images.size())});
    std::vector<std::vector<char>> encoded;
    // The first image starts right after the directory: with four images at 6 + 4 * 16 = 70.
    std::uint32_t offset = static_cast<std::uint32_t>(sizeof(IconDir) + sizeof(IconDirEntry) * images.size());
    for (const QImage& image : images) {
        // Returning here leaves an existing file as it was, since nothing has been opened yet.
        if (image.isNull() || image.width() != image.height() || image.width() > 256)
            return false;
        encoded.push_back(EncodeImage(image));
        const auto side = static_cast<std::uint8_t>(image.width() == 256 ? 0 : image.width());
        const auto bytes = static_cast<std::uint32_t>(encoded.back().size());
        Append(out, IconDirEntry{side, side, 0, 0, 1, 32, bytes, offset});
        offset += bytes;
    }
    for (const auto& image : encoded)
        out.insert(out.end(), image.begin(), image.end());

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write does not destroy an earlier icon.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace solvane::tools
