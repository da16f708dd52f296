#pragma once
// Pixel helpers for widget tests: renders, ink boxes and colour counts.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace solvane::widgets::test {

// A font without smoothing, so text pixels take exactly the text colour.
inline QFont CrispFont(int pixelSize = 12)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

inline QImage Render(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Bounding box of the pixels inside area that differ from background.
inline QRect Ink(const QImage& image, QRgb background, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Bounding box of the pixels inside area of exactly this colour.
inline QRect InkOf(const QImage& image, const QColor& colour, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

inline int CountOf(const QImage& image, const QColor& colour, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF) ? 1 : 0;
    return n;
}

// A plain parent of one solid colour, standing in for the dialog's picture.
class SolidParent : public QWidget {
public:
    explicit SolidParent(const QColor& colour, QSize size)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
        resize(size);
    }
};

}  // namespace solvane::widgets::test
