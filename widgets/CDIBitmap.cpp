/*
 * Keeps one picture as BMP data in memory, a header with its colour table plus padded pixel rows,
 * and converts between that form and files, resources, images and painters. Pixel data enters
 * through Read or CreateFromBitmap, which both empty the picture first and finish by building the
 * palette from the new table. Output to a painter goes through Blit, which gets its pixels from
 * StoredRows in storage order and flips them when the header's height is positive. Writing takes
 * the held bytes as they are, without going through an image.
 */
#include "widgets/CDIBitmap.h"

#include "resources/Resources.h"
#include "widgets/CBmpPalette.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace solvane::widgets {

namespace {

// A short read counts as failure: read returns fewer bytes at the end of the data and -1 on an
// error, and neither equals the size asked for.
bool ReadExact(QIODevice& file, void* data, std::uint64_t size)
{
    return file.read(static_cast<char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size);
}

bool WriteAll(QIODevice& file, const void* data, std::uint64_t size)
{
    return file.write(static_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size);
}

}  // namespace

CDIBitmap::CDIBitmap() = default;

CDIBitmap::~CDIBitmap() = default;

// The three members are emptied together: IsLoaded looks at the pixel bytes alone, and the palette
// is derived from the table in m_info.
void CDIBitmap::Free()
{
    m_info.clear();
    m_bits.clear();
    m_palette.reset();
}

BitmapInfoHeader CDIBitmap::Info() const
{
    BitmapInfoHeader info{};
    // An empty picture has no header bytes to copy, so the zeroed struct is returned and Size
    // gives 0 by 0.
    if (m_info.size() >= sizeof info)
        std::memcpy(&info, m_info.data(), sizeof info);
    return info;
}

QSize CDIBitmap::Size() const
{
    const BitmapInfoHeader info = Info();
    return {info.biWidth, std::abs(info.biHeight)};
}

// The span points into m_info, so it is valid only until the picture is loaded again or freed.
// After Read it covers kMaxColorTableEntries entries whatever the depth, after CreateFromBitmap
// only as many as the depth has.
std::span<const std::uint8_t> CDIBitmap::ColorTable() const
{
    if (m_info.size() <= sizeof(BitmapInfoHeader))
        return {};
    return std::span<const std::uint8_t>(m_info).subspan(sizeof(BitmapInfoHeader));
}

bool CDIBitmap::BuildPalette()
{
    // Dropping the old palette first means a picture above 8 bits ends up without one. The new
    // palette is built from this object, so header, table and pixels must already be in place.
    m_palette.reset();
    if (IsLoaded() && Info().biBitCount <= 8)
        m_palette = std::make_unique<CBmpPalette>(*this);
    return m_palette != nullptr;
}

bool CDIBitmap::LoadFromResource(int resourceId)
{
    const std::span<const std::uint8_t> bytes = res::Find(res::ResourceType::Bitmap, resourceId);
    if (bytes.empty())
        return false;
    // fromRawData does not copy the resource. That is enough here because Read copies what it
    // needs into its own vectors before the buffer goes away.
    QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    // Read aside, so that a resource that is no picture leaves ours as it was.
    CDIBitmap loaded;
    if (!loaded.Read(buffer))
        return false;
    const unsigned depth = loaded.Info().biBitCount;
    // Depths 16 and 32 take the detour through a 32-bit image, which CreateFromBitmap stores as
    // 24-bit rows.
    if (depth != 24 && depth > 8)
        return CreateFromBitmap(loaded.ToImage());
    // Copying is deleted for this class, so the contents are handed over member by member.
    m_info = std::move(loaded.m_info);
    m_bits = std::move(loaded.m_bits);
    m_palette = std::move(loaded.m_palette);
    return true;
}

bool CDIBitmap::CreateFromBitmap(const QImage& bitmap)
{
    // The old picture goes before the new one is examined, so a failure here leaves this object
    // empty.
    Free();
    QImage source;
    unsigned bitsPerPixel = 24;
    switch (bitmap.format()) {
    case QImage::Format_Invalid:
        return false;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // Format_Mono keeps the leftmost pixel in the highest bit, as a BMP row does, so LSB-first
        // images are converted to it.
        source = bitmap.convertToFormat(QImage::Format_Mono);
        bitsPerPixel = 1;
        break;
    case QImage::Format_Indexed8:
        source = bitmap;
        bitsPerPixel = 8;
        break;
    default:
        // BGR888 has the byte order of a 24-bit BMP row, so the rows can later be copied without
        // touching single pixels.
        source = bitmap.convertToFormat(QImage::Format_BGR888);
        break;
    }
    if (source.isNull())
        return false;

    const int width = source.width();
    const int height = source.height();
    const int colours = BitmapColorCount(bitsPerPixel);
    const std::uint64_t row = BitmapRowBytes(static_cast<std::uint64_t>(width), bitsPerPixel);
    try {
        m_bits.assign(row * static_cast<std::uint64_t>(height), 0);
        m_info.assign(sizeof(BitmapInfoHeader) + 4 * static_cast<std::size_t>(colours), 0);
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }

    BitmapInfoHeader info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height declares the rows bottom-up, which the copy loop below must match.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<std::uint16_t>(bitsPerPixel);
    info.biCompression = kBiRgb;
    info.biSizeImage = static_cast<std::uint32_t>(m_bits.size());
    std::memcpy(m_info.data(), &info, sizeof info);

    const QList<QRgb> table = source.colorTable();
    // The image's table may be shorter than the depth allows; the entries left over stay black
    // from the zero fill. The fourth byte of each entry also stays 0.
    for (int i = 0; i < colours && i < table.size(); ++i) {
        std::uint8_t* quad = m_info.data() + sizeof info + 4 * static_cast<std::size_t>(i);
        quad[0] = static_cast<std::uint8_t>(qBlue(table[i]));
        quad[1] = static_cast<std::uint8_t>(qGreen(table[i]));
        quad[2] = static_cast<std::uint8_t>(qRed(table[i]));
    }
    // Only the pixels' own bytes: Qt leaves row padding and the spare bits of
    // a 1-bit row unset, and a saved file must not carry them.
    const std::size_t used = (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8;
    // For a 1-bit row 10 pixels wide, used is 2 bytes and 6 bits are spare, so the mask on the
    // last byte is 0xC0. At 8 and 24 bits nothing is spare and the mask is 0xFF.
    const int spareBits = static_cast<int>(used * 8 - static_cast<std::size_t>(width) * bitsPerPixel);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = m_bits.data() + static_cast<std::size_t>(height - 1 - y) * row;
        std::memcpy(out, source.constScanLine(y), used);
        if (used > 0)
            out[used - 1] &= static_cast<std::uint8_t>(0xFF << spareBits);
    }
    BuildPalette();
    return true;
}

bool CDIBitmap::Read(QIODevice& file)
{
    Free();
    // The size check and the jump to the pixels need random access, which a sequential device
    // cannot give.
    if (!file.isOpen() || file.isSequential())
        return false;
    // Offsets in the file header count from the start of the BMP, not of the device: with start
    // 100 and bfOffBits 54 the pixels are at 154.
    const qint64 start = file.pos();
    BitmapFileHeader header{};
    BitmapInfoHeader info{};
    if (!ReadExact(file, &header, sizeof header) || header.bfType != kBitmapFileType)
        return false;
    if (!ReadExact(file, &info, sizeof info) || info.biSize != sizeof info)
        return false;
    const std::uint64_t pixelBytes = dialog::PixelBytesInFile(header, info, static_cast<std::uint64_t>(file.size() - start));
    if (pixelBytes == 0)
        return false;

    try {
        // Room for the largest table is reserved at once, so the fixed-size read below fits at
        // every depth.
        m_info.assign(sizeof info + 4 * kMaxColorTableEntries, 0);
        m_bits.resize(pixelBytes);
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }
    std::memcpy(m_info.data(), &info, sizeof info);
    // The table is read whole whatever the depth; what the file lacks stays 0.
    file.read(reinterpret_cast<char*>(m_info.data() + sizeof info), 4 * kMaxColorTableEntries);
    // The table read may have run on into pixel bytes, so the position is set anew from bfOffBits
    // instead of continuing from there.
    if (!file.seek(start + header.bfOffBits) || !ReadExact(file, m_bits.data(), m_bits.size())) {
        Free();
        return false;
    }
    BuildPalette();
    return true;
}

bool CDIBitmap::Write(QIODevice& file) const
{
    if (!IsLoaded())
        return false;
    BitmapInfoHeader info = Info();
    // Only the entries the depth can use are written, although m_info may hold more after Read. An
    // 8-bit picture gets 1024 table bytes and its pixels start at 14 + 40 + 1024 = 1078.
    const std::uint32_t tableBytes = 4 * static_cast<std::uint32_t>(BitmapColorCount(info.biBitCount));
    BitmapFileHeader header{};
    header.bfType = kBitmapFileType;
    header.bfOffBits = static_cast<std::uint32_t>(sizeof header + sizeof info) + tableBytes;
    const std::uint64_t total = header.bfOffBits + m_bits.size();
    // bfSize has 32 bits, so a larger total is refused before the cast. The second test keeps the
    // table write inside m_info.
    if (total > std::numeric_limits<std::uint32_t>::max() || m_info.size() < sizeof info + tableBytes)
        return false;
    header.bfSize = static_cast<std::uint32_t>(total);
    // BMP allows 0 here for uncompressed rows. Only the local copy changes, not the held header.
    info.biSizeImage = 0;
    return WriteAll(file, &header, sizeof header) && WriteAll(file, &info, sizeof info) &&
           WriteAll(file, m_info.data() + sizeof info, tableBytes) && WriteAll(file, m_bits.data(), m_bits.size());
}

bool CDIBitmap::LoadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return Read(file);
}

bool CDIBitmap::SaveFile(const QString& path) const
{
    // QSaveFile collects the bytes in a temporary file and replaces the target only at commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!Write(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The 24-bit result refers directly to m_bits, so it must be used up before the picture is changed
// or freed.
QImage CDIBitmap::StoredRows() const
{
    if (!IsLoaded())
        return {};
    const BitmapInfoHeader info = Info();
    const int width = info.biWidth;
    const int height = std::abs(info.biHeight);
    const auto stride = static_cast<qsizetype>(BitmapRowBytes(static_cast<std::uint64_t>(width), info.biBitCount));
    const std::uint8_t* bits = m_bits.data();
    // Indices beyond the palette draw black rather than reading past it.
    QList<QRgb> colours = m_palette ? m_palette->Entries() : QList<QRgb>{};
    colours.resize(BitmapColorCount(info.biBitCount), qRgb(0, 0, 0));

    switch (info.biBitCount) {
    case 1: {
        QImage rows(bits, width, height, stride, QImage::Format_Mono);
        rows.setColorTable(colours);
        return rows;
    }
    case 8: {
        QImage rows(bits, width, height, stride, QImage::Format_Indexed8);
        rows.setColorTable(colours);
        return rows;
    }
    case 24:
        return QImage(bits, width, height, stride, QImage::Format_BGR888);
    // Two pixels share a byte, the left one in the high half: 0x3A gives index 3, then 10. Each
    // index gets a byte of its own for Indexed8.
    case 4: {
        QImage rows(width, height, QImage::Format_Indexed8);
        if (rows.isNull())
            return rows;
        rows.setColorTable(colours);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = bits + y * stride;
            std::uint8_t* out = rows.scanLine(y);
            for (int x = 0; x < width; ++x)
                out[x] = (x % 2 == 0) ? in[x / 2] >> 4 : in[x / 2] & 0x0F;
        }
        return rows;
    }
    case 16: {
        QImage rows(width, height, QImage::Format_RGB32);
        if (rows.isNull())
            return rows;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = bits + y * stride;
            auto* out = reinterpret_cast<QRgb*>(rows.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const unsigned v = in[2 * x] | (in[2 * x + 1] << 8);  // 5-5-5, blue lowest
                // Repeating the top bits at the bottom stretches 0..31 over the full 0..255: 31
                // gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
                const auto expand = [](unsigned c) { return static_cast<int>((c << 3) | (c >> 2)); };
                out[x] = qRgb(expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
            }
        }
        return rows;
    }
    default: {  // 32: blue, green, red, unused
        QImage rows(width, height, QImage::Format_RGB32);
        if (rows.isNull())
            return rows;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = bits + y * stride;
            auto* out = reinterpret_cast<QRgb*>(rows.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = qRgb(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
        }
        return rows;
    }
    }
}

QImage CDIBitmap::ToImage() const
{
    const QImage rows = StoredRows();
    if (rows.isNull())
        return {};
    // For rows that refer to m_bits the conversion also makes a separate copy, so the returned
    // image can outlive this picture.
    const QImage upright = rows.convertToFormat(QImage::Format_RGB32);
    return Info().biHeight > 0 ? upright.mirrored(false, true) : upright;
}

void CDIBitmap::Blit(QPainter& painter, const QRect& target, const QRect& source) const
{
    const QImage rows = StoredRows();
    if (rows.isNull() || target.isEmpty() || source.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (Info().biHeight < 0) {
        painter.drawImage(target, rows, source);
    } else {
        // Bottom-up rows: draw them flipped instead of copying them upright.
        const QRect stored(source.x(), rows.height() - source.y() - source.height(), source.width(), source.height());
        // With 100 rows, a source at y 10 and 20 high lies in stored rows 70 to 89. The origin
        // moves to the target's bottom edge and y runs upwards, so stored row 70, the lowest of
        // the block, lands at the bottom.
        painter.translate(target.x(), target.y() + target.height());
        painter.scale(1, -1);
        painter.drawImage(QRect(0, 0, target.width(), target.height()), rows, stored);
    }
    painter.restore();
}

void CDIBitmap::StretchDraw(QPainter& painter, int x, int y, int width, int height) const
{
    Blit(painter, QRect(x, y, width, height), QRect(QPoint(0, 0), Size()));
}

void CDIBitmap::Draw(QPainter& painter, int x, int y) const
{
    const QSize size = Size();
    StretchDraw(painter, x, y, size.width(), size.height());
}

int CDIBitmap::DrawRegion(QPainter& painter, const QRect& destination, const QRect& source) const
{
    if (!IsLoaded())
        return 0;
    // The block is destination-sized and ends at the source's bottom edge,
    // which is where a bottom-up source point puts it.
    const QRect block(source.x(), source.y() + source.height() - destination.height(), destination.width(),
                      destination.height());
    // A source at y 10, 30 high, with a destination 20 high gives a block at y 20 to 39. Parts of
    // it outside the picture are cut off here.
    const QRect copied = block & QRect(QPoint(0, 0), Size());
    if (copied.isEmpty())
        return 0;
    // The shift is taken from the uncut block, so the remaining part keeps its place: a block
    // starting at x -5 is drawn 5 pixels right of the destination's left edge.
    Blit(painter, copied.translated(destination.topLeft() - block.topLeft()), copied);
    return copied.height();
}

}  // namespace solvane::widgets
