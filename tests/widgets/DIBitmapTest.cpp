/*
 * Feeds CDIBitmap from byte buffers, resources, Qt images and files, and checks the header,
 * palette and pixels it then holds. Pictures from MakeBmp are checked against PatternColour,
 * resources against Qt's own reader. Two kinds of failure are kept apart: a resource or file that
 * cannot be found leaves the old picture in place, while malformed data empties it. The last test
 * holds the separate decoder DecodeBmp to the same pixels and the same refusals.
 */
#include "BmpBuilder.h"
#include "dialog/Bitmap.h"
#include "resources/Resources.h"
#include "widgets/CBmpPalette.h"
#include "widgets/CDIBitmap.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <limits>

using namespace solvane::widgets;
using solvane::widgets::test::BmpFile;
using solvane::widgets::test::MakeBmp;
using solvane::widgets::test::PatternColour;

namespace {

// Read starts at the device's current position, so the seek decides where in the bytes the picture
// is expected. The bytes are copied because QBuffer needs an array it may change.
bool ReadBytes(CDIBitmap& dib, const QByteArray& bytes, qint64 at = 0)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(at);
    return dib.Read(buffer);
}

// Every pixel of the picture against the builder's pattern; the first
// mismatch, or an empty string.
std::string PatternMismatch(const QImage& image, int bitsPerPixel)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (PatternColour(x, y, bitsPerPixel) & 0xFFFFFF))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

bool SamePixels(const QImage& a, const QImage& b)
{
    // QImage counts images of different formats as unequal, so both are brought to RGB32 first.
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(DIBitmap, BackgroundResourceLoadsAs24BitsWithoutPalette)
{
    CDIBitmap dib;
    ASSERT_TRUE(dib.LoadFromResource(149));
    const BitmapInfoHeader info = dib.Info();
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biWidth, 609);
    EXPECT_EQ(info.biHeight, 536);
    EXPECT_EQ(dib.Palette(), nullptr);
    // A row of 609 pixels takes 1827 bytes, padded to 1828, which makes 979808 bytes in total.
    EXPECT_EQ(dib.Bits().size(), std::size_t{BitmapRowBytes(609, 24) * 536});

    const auto bytes = solvane::res::Find(solvane::res::ResourceType::Bitmap, 149);
    EXPECT_TRUE(SamePixels(dib.ToImage(), QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP")));
}

TEST(DIBitmap, MissingResourceKeepsThePicture)
{
    CDIBitmap dib;
    ASSERT_TRUE(dib.LoadFromResource(136));
    EXPECT_FALSE(dib.LoadFromResource(9999));
    EXPECT_TRUE(dib.IsLoaded());
    EXPECT_EQ(dib.Size(), QSize(42, 40));
}

TEST(DIBitmap, IndexedFilesGetAPaletteOfTheirDepth)
{
    struct Case {
        int bitsPerPixel;
        std::uint32_t clrUsed;
        int entries;
    };
    // A biClrUsed of 0 stands for the full table of the depth. With 20, the file still carries 256
    // colours but the palette must stop at 20.
    for (const Case c : {Case{1, 0, 2}, Case{4, 0, 16}, Case{8, 0, 256}, Case{8, 20, 20}, Case{24, 0, 0}}) {
        SCOPED_TRACE(c.bitsPerPixel);
        BmpFile bmp = MakeBmp(13, 5, c.bitsPerPixel);
        bmp.info.biClrUsed = c.clrUsed;
        CDIBitmap dib;
        ASSERT_TRUE(ReadBytes(dib, bmp.Bytes()));
        EXPECT_EQ(dib.Info().biBitCount, c.bitsPerPixel);
        if (c.entries == 0) {
            EXPECT_EQ(dib.Palette(), nullptr);
        } else {
            ASSERT_NE(dib.Palette(), nullptr);
            EXPECT_EQ(dib.Palette()->GetEntryCount(), c.entries);
            // The last entry shows that the table was read to its end and in the right byte order.
            EXPECT_EQ(dib.Palette()->Entries()[c.entries - 1], solvane::widgets::test::TableColour(c.entries - 1));
        }
        // With 20 colours the pattern cannot be checked: in a 13 x 5 picture the index reaches 12
        // + 3 * 4 = 24, past the end of the palette.
        if (c.clrUsed == 0) {
            EXPECT_EQ(PatternMismatch(dib.ToImage(), c.bitsPerPixel), "");
        }
    }
}

TEST(DIBitmap, CreateFromBitmapKeepsIndexedDepthsAndMakesDeeperOnes24Bits)
{
    QImage mono(10, 3, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    mono.fill(1);
    mono.setPixel(4, 1, 0);
    QImage indexed(7, 4, QImage::Format_Indexed8);
    // Three colours only, yet the palette is expected to have the 256 entries of its depth.
    indexed.setColorCount(3);
    indexed.setColor(0, qRgb(1, 2, 3));
    indexed.setColor(1, qRgb(200, 100, 50));
    indexed.setColor(2, qRgb(9, 9, 9));
    indexed.fill(1);
    indexed.setPixel(6, 3, 2);
    QImage deep32(9, 6, QImage::Format_ARGB32);
    QImage deep16(9, 6, QImage::Format_RGB16);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            deep32.setPixel(x, y, qRgba(x * 28, y * 40, 90, 255));
            // The 16-bit format may round these colours, which does no harm, as the result is
            // compared with this image and not with the values written here.
            deep16.setPixel(x, y, qRgb(x * 24, y * 48, 248));
        }

    struct Case {
        const char* name;
        QImage image;
        int bitsPerPixel;
        int entries;
    };
    for (const Case& c : {Case{"mono", mono, 1, 2}, Case{"indexed", indexed, 8, 256}, Case{"argb32", deep32, 24, 0},
                          Case{"rgb16", deep16, 24, 0}}) {
        SCOPED_TRACE(c.name);
        CDIBitmap dib;
        ASSERT_TRUE(dib.CreateFromBitmap(c.image));
        EXPECT_EQ(dib.Info().biBitCount, c.bitsPerPixel);
        EXPECT_EQ(dib.Palette() ? dib.Palette()->GetEntryCount() : 0, c.entries);
        // The mono picture, 10 pixels wide, needs 2 bytes a row, padded to 4, and so 12 bytes for
        // its 3 rows.
        EXPECT_EQ(dib.Bits().size(), BitmapRowBytes(static_cast<std::uint64_t>(c.image.width()), c.bitsPerPixel) *
                                         static_cast<std::uint64_t>(c.image.height()));
        EXPECT_TRUE(SamePixels(dib.ToImage(), c.image));
    }
    CDIBitmap dib;
    EXPECT_FALSE(dib.CreateFromBitmap(QImage()));
    EXPECT_FALSE(dib.IsLoaded());
}

TEST(DIBitmap, ReadsAPictureStoredInsideALargerFile)
{
    const BmpFile bmp = MakeBmp(11, 7, 24);
    // The offset and size in the header count from the start of the picture, not of the file, so a
    // reader that used absolute positions would land in the filler.
    const QByteArray file = QByteArray(100, 'x') + bmp.Bytes() + QByteArray(50, 'y');
    CDIBitmap dib;
    ASSERT_TRUE(ReadBytes(dib, file, 100));
    EXPECT_EQ(PatternMismatch(dib.ToImage(), 24), "");
}

TEST(DIBitmap, MalformedFilesGiveFalseAndAnEmptyPicture)
{
    using Spoil = std::function<void(BmpFile&)>;
    struct Case {
        const char* name;
        Spoil spoil;
        int keepBytes = -1;  // cut the file to this length
    };
    // The intact file has 9 x 4 pixels at 8 bits: rows of 12 bytes, 48 bytes of pixels from offset
    // 1078, and a size of 1126. Three more rows would need 84 bytes. Where the pixel data is cut,
    // bfSize shrinks with it, so the file is consistent except for its rows. The truncated one
    // ends 16 bytes into the info header.
    const Case cases[] = {
        {"not BM", [](BmpFile& f) { f.file.bfType = 0x4142; }},
        {"core header", [](BmpFile& f) { f.info.biSize = 12; }},
        {"offset past size", [](BmpFile& f) { f.file.bfOffBits = f.file.bfSize + 4; }},
        {"offset inside headers", [](BmpFile& f) { f.file.bfOffBits = 20; }},
        {"size past end of file", [](BmpFile& f) { f.file.bfSize += 1000; }},
        {"rows larger than pixel data", [](BmpFile& f) { f.info.biHeight += 3; }},
        {"pixel data short of its rows", [](BmpFile& f) { f.file.bfSize -= 4; f.bits.chop(4); }},
        {"colour count past table", [](BmpFile& f) { f.info.biClrUsed = 257; }},
        {"huge colour count", [](BmpFile& f) { f.info.biClrUsed = 0xFFFFFFFF; }},
        {"zero width", [](BmpFile& f) { f.info.biWidth = 0; }},
        {"negative width", [](BmpFile& f) { f.info.biWidth = -8; }},
        {"zero height", [](BmpFile& f) { f.info.biHeight = 0; }},
        {"most negative height", [](BmpFile& f) { f.info.biHeight = std::numeric_limits<std::int32_t>::min(); }},
        {"overflowing dimensions",
         [](BmpFile& f) {
             // One such row alone takes 8589934588 bytes, so a size computed in 32 bits would wrap
             // and could look small enough to fit.
             f.info.biWidth = 0x7FFFFFFF;
             f.info.biHeight = 0x7FFFFFFF;
             f.info.biBitCount = 32;
         }},
        {"compressed", [](BmpFile& f) { f.info.biCompression = 1; }},
        {"odd depth", [](BmpFile& f) { f.info.biBitCount = 3; }},
        {"two planes", [](BmpFile& f) { f.info.biPlanes = 2; }},
        {"truncated header", [](BmpFile&) {}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile bmp = MakeBmp(9, 4, 8);
        c.spoil(bmp);
        QByteArray bytes = bmp.Bytes();
        if (c.keepBytes >= 0)
            bytes.truncate(c.keepBytes);
        CDIBitmap dib;
        // Loading a good picture first proves that the failed read clears it, rather than finding
        // the object empty already.
        ASSERT_TRUE(dib.LoadFromResource(136));
        EXPECT_FALSE(ReadBytes(dib, bytes));
        EXPECT_FALSE(dib.IsLoaded());
        EXPECT_EQ(dib.Info().biSize, 0u);
        EXPECT_EQ(dib.Palette(), nullptr);
    }
}

TEST(DIBitmap, WriteThenReadGivesTheSamePicture)
{
    // Width 17 leaves a partly used byte at 1 and 4 bits and padding at each depth except 32,
    // where the pixels fill the row.
    for (const int bitsPerPixel : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bitsPerPixel);
        CDIBitmap original;
        ASSERT_TRUE(ReadBytes(original, MakeBmp(17, 6, bitsPerPixel).Bytes()));
        QByteArray written;
        QBuffer out(&written);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(original.Write(out));

        BitmapFileHeader header{};
        // Copied out, because the array's bytes need not be aligned for the struct.
        std::memcpy(&header, written.constData(), sizeof header);
        EXPECT_EQ(std::uint32_t{header.bfSize}, static_cast<std::uint32_t>(written.size()));
        // Four bytes for each table colour: the pixels start at 1078 for 8 bits and at 54 for 24
        // and 32.
        const auto tableBytes = 4u * static_cast<std::uint32_t>(BitmapColorCount(bitsPerPixel));
        EXPECT_EQ(std::uint32_t{header.bfOffBits}, 54u + tableBytes);

        CDIBitmap copy;
        ASSERT_TRUE(ReadBytes(copy, written));
        EXPECT_EQ(copy.Info().biBitCount, bitsPerPixel);
        EXPECT_TRUE(SamePixels(copy.ToImage(), original.ToImage()));
    }
}

TEST(DIBitmap, SaveFileAndLoadFileRoundTripAndReportFailures)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture.bmp"));
    CDIBitmap empty;
    EXPECT_FALSE(empty.SaveFile(path));  // nothing to save
    // The refusal must come before the file is created, or an empty file would be left behind.
    EXPECT_FALSE(QFile::exists(path));

    CDIBitmap dib;
    ASSERT_TRUE(dib.LoadFromResource(135));
    ASSERT_TRUE(dib.SaveFile(path));
    // The folder named here does not exist, so the file cannot be opened for writing.
    EXPECT_FALSE(dib.SaveFile(folder.filePath(QStringLiteral("missing/picture.bmp"))));

    CDIBitmap loaded;
    ASSERT_TRUE(loaded.LoadFile(path));
    EXPECT_TRUE(SamePixels(loaded.ToImage(), dib.ToImage()));
    EXPECT_FALSE(loaded.LoadFile(folder.filePath(QStringLiteral("absent.bmp"))));
    EXPECT_TRUE(loaded.IsLoaded());  // a file that cannot be opened changes nothing
}

TEST(DIBitmap, DrawsUprightWholeScaledAndByRegion)
{
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        CDIBitmap dib;
        ASSERT_TRUE(ReadBytes(dib, MakeBmp(12, 8, 24, topDown).Bytes()));
        const QImage picture = dib.ToImage();
        EXPECT_EQ(PatternMismatch(picture, 24), "");

        QImage canvas(40, 30, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        dib.Draw(painter, 3, 2);
        dib.StretchDraw(painter, 16, 0, 24, 16);
        // The target rectangle comes first, then the source; the result is the number of rows
        // drawn.
        EXPECT_EQ(dib.DrawRegion(painter, QRect(0, 20, 12, 8), QRect(0, 0, 12, 8)), 8);
        // The source rectangle counts from the top in either row order: canvas pixel (20, 20)
        // shows picture pixel (5, 2).
        EXPECT_EQ(dib.DrawRegion(painter, QRect(20, 20, 4, 3), QRect(5, 2, 4, 3)), 3);
        // Painting must be finished before the canvas is read.
        painter.end();

        EXPECT_EQ(canvas.copy(3, 2, 12, 8), picture);
        // 12 x 8 is drawn at twice its size, so canvas pixel (39, 15) comes from picture pixel
        // (11, 7).
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(canvas.pixel(16 + x, y), picture.pixel(x / 2, y / 2)) << x << "," << y;
        EXPECT_EQ(canvas.copy(0, 20, 12, 8), picture);
        EXPECT_EQ(canvas.copy(20, 20, 4, 3), picture.copy(5, 2, 4, 3));
    }
}

TEST(DIBitmap, CreateFromBitmapLeavesNothingOfTheSourceInRowPadding)
{
    // Source rows with junk after the pixels, as Qt may leave them.
    struct Case {
        QImage::Format format;
        int bitsPerPixel;
    };
    for (const Case c : {Case{QImage::Format_BGR888, 24}, Case{QImage::Format_Mono, 1}}) {
        SCOPED_TRACE(c.bitsPerPixel);
        const int width = 5;
        const int height = 3;
        // Each source row has 16 bytes. Five pixels fill 15 of them at 24 bits and only 5 bits at
        // 1 bit, so the rest holds the junk pattern.
        std::vector<uchar> rows(16 * height, 0xAA);
        // The image uses the buffer without copying it, so the rows must live as long as the image
        // does.
        QImage source(rows.data(), width, height, 16, c.format);
        if (c.format == QImage::Format_Mono)
            source.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        CDIBitmap dib;
        ASSERT_TRUE(dib.CreateFromBitmap(source));
        const std::size_t row = BitmapRowBytes(width, c.bitsPerPixel);
        const std::size_t usedBits = static_cast<std::size_t>(width) * c.bitsPerPixel;
        // Bits are counted from the left of the row: 120 to 127 are checked at 24 bits, 5 to 31 at
        // 1 bit.
        for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
            for (std::size_t bit = usedBits; bit < row * 8; ++bit)
                ASSERT_EQ((dib.Bits()[y * row + bit / 8] >> (7 - bit % 8)) & 1, 0) << "row " << y << ", bit " << bit;
    }
}

// The decoding both windows draw their pictures from (plain pixels) and the
// DIB agree on every depth, both row orders and every bitmap the program
// carries, and refuse the same broken files.
TEST(DIBitmap, TheSharedDecodingAgreesWithTheDib)
{
    // A fatal assertion in here ends only the lambda, so the remaining pictures are still
    // compared.
    auto agree = [](const QByteArray& bytes, const std::string& what) {
        SCOPED_TRACE(what);
        CDIBitmap dib;
        ASSERT_TRUE(ReadBytes(dib, bytes));
        const QImage image = dib.ToImage();
        const auto pixels = solvane::dialog::DecodeBmp(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
        ASSERT_TRUE(pixels.has_value());
        ASSERT_EQ(pixels->width, image.width());
        ASSERT_EQ(pixels->height, image.height());
        // At is compared without alpha, so the top byte of the Qt pixel is masked off.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(pixels->At(x, y), image.pixel(x, y) & 0xFFFFFF) << "pixel (" << x << ", " << y << ")";
    };
    for (int depth : {1, 4, 8, 24, 32})
        for (bool topDown : {false, true})
            agree(MakeBmp(13, 5, depth, topDown).Bytes(), std::to_string(depth) + (topDown ? " top-down" : " bottom-up"));
    for (int id : {135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 149}) {
        const auto bytes = solvane::res::Find(solvane::res::ResourceType::Bitmap, id);
        // Ends the test at a missing resource, since there would be nothing to compare.
        ASSERT_FALSE(bytes.empty()) << id;
        agree(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
              "bitmap " + std::to_string(id));
    }
    // The list needs one element type, which lambdas without captures meet by converting to a
    // function pointer. The four files have a wrong type, too many rows, a compression and a size
    // past the end.
    for (auto spoil : std::initializer_list<void (*)(BmpFile&)>{
             [](BmpFile& f) { f.file.bfType = 0x4142; }, [](BmpFile& f) { f.info.biHeight += 3; },
             [](BmpFile& f) { f.info.biCompression = 1; }, [](BmpFile& f) { f.file.bfSize += 1000; }}) {
        BmpFile bmp = MakeBmp(9, 4, 8);
        spoil(bmp);
        const QByteArray bytes = bmp.Bytes();
        CDIBitmap dib;
        EXPECT_FALSE(ReadBytes(dib, bytes));
        // Both readers get the same bytes, and each must refuse them by itself.
        EXPECT_FALSE(solvane::dialog::DecodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                          static_cast<std::size_t>(bytes.size())))
                         .has_value());
    }
}
