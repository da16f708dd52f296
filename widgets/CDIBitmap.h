#pragma once
// A picture held as a device-independent bitmap: the 40-byte info header
// followed by its colour table, and the pixel rows (bottom row first unless
// the header's height is negative, each row padded to 4 bytes). It draws
// straight from these rows; pictures of 8 bits per pixel or fewer carry a
// palette built from the colour table.

#include "widgets/BmpHeaders.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QIODevice;
class QPainter;
class QString;

namespace solvane::widgets {

class CBmpPalette;

class CDIBitmap {
public:
    CDIBitmap();
    virtual ~CDIBitmap();
    CDIBitmap(const CDIBitmap&) = delete;
    CDIBitmap& operator=(const CDIBitmap&) = delete;

    // Copies the source rectangle (top-down picture coordinates) unscaled to
    // the destination's top-left, destination's size. Returns the number of
    // picture rows copied, 0 when empty.
    virtual int DrawRegion(QPainter& painter, const QRect& destination, const QRect& source) const;
    // The whole picture scaled into (x, y, width, height).
    virtual void StretchDraw(QPainter& painter, int x, int y, int width, int height) const;
    // The whole picture at its own size with its top-left at (x, y).
    virtual void Draw(QPainter& painter, int x, int y) const;
    // False when the file cannot be opened (picture unchanged), else Read's result.
    virtual bool LoadFile(const QString& path);
    // Reads a BMP file starting at the device's current position. Anything
    // malformed gives false and an empty picture.
    virtual bool Read(QIODevice& file);
    // Writes the file in one step: a failed save leaves any old file intact.
    virtual bool SaveFile(const QString& path) const;
    // Writes the picture as a BMP file; false when empty or a write fails.
    virtual bool Write(QIODevice& file) const;

    // Loads a bitmap resource of the program (a BMP file): 1-, 4-, 8- and
    // 24-bit pictures keep their depth, 16- and 32-bit ones become 24-bit.
    // A missing resource, or one that is no picture, gives false with the
    // picture unchanged.
    bool LoadFromResource(int resourceId);
    // Takes over a picture: 1-bit and indexed 8-bit pictures keep their depth
    // and colour table, every other one becomes 24 bits per pixel.
    bool CreateFromBitmap(const QImage& bitmap);
    // Rebuilds the palette; true when the picture now has one.
    bool BuildPalette();

    bool IsLoaded() const { return !m_bits.empty(); }
    // The info header; all zero while empty.
    BitmapInfoHeader Info() const;
    // Width and height as drawn (the header's height may be negative).
    QSize Size() const;
    const CBmpPalette* Palette() const { return m_palette.get(); }
    // The colour-table bytes that follow the info header (RGBQUAD entries).
    std::span<const std::uint8_t> ColorTable() const;
    std::span<const std::uint8_t> Bits() const { return m_bits; }
    // An upright 32-bit copy of the picture; null while empty.
    QImage ToImage() const;

private:
    void Free();
    // The rows as an image in storage order (upside down for bottom-up
    // pictures), sharing the held bytes where Qt has a matching format.
    QImage StoredRows() const;
    void Blit(QPainter& painter, const QRect& target, const QRect& source) const;

    std::vector<std::uint8_t> m_info;
    std::vector<std::uint8_t> m_bits;
    std::unique_ptr<CBmpPalette> m_palette;
};

}  // namespace solvane::widgets
