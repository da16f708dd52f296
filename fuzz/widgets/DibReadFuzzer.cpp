// Feeds arbitrary bytes to CDIBitmap::Read as a BMP file. Whatever it
// accepts must then draw, convert and write without touching memory outside
// its buffers.

#include "widgets/CDIBitmap.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    solvane::widgets::CDIBitmap dib;
    if (!dib.Read(buffer))
        return 0;

    QImage canvas(48, 48, QImage::Format_RGB32);
    QPainter painter(&canvas);
    dib.Draw(painter, -3, 5);
    dib.StretchDraw(painter, 0, 0, 31, 17);
    dib.DrawRegion(painter, QRect(2, 2, 20, 20), QRect(1, 1, 20, 20));
    painter.end();
    (void)dib.ToImage();

    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    dib.Write(out);
    return 0;
}
