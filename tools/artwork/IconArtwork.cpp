/*
 * Draws the icon from one set of shapes for two outputs: Paint() gives a pixel image and
 * WriteScalable() an SVG file. Both go through Draw(), which works on the same grid for every size
 * and adjusts strokes and gloss for small ones. The size must be above zero, since Draw() divides
 * by the scale.
 */
#include "IconArtwork.h"

#include <QPainter>
#include <QSvgGenerator>

namespace solvane::tools {

QImage IconArtwork::Paint(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Draw(p, size);
    return image;
}

bool IconArtwork::WriteScalable(const QString& path)
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(48, 48));
    svg.setViewBox(QRect(0, 0, 48, 48));
    svg.setTitle(QStringLiteral("Solvane Firmware Update Tool"));
    QPainter p;
    if (!p.begin(&svg))
        return false;
    Draw(p, 48);
    // Ended by hand, not by the destructor, so that the result can be returned.
    return p.end();
}

void IconArtwork::Draw(QPainter& p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 48-unit grid and scaled, with heavier strokes at small sizes.
    const qreal scale = size / 48.0;
    p.scale(scale, scale);
    // At size 16 the scale is 1/3: the arrow's stroke becomes 4.2 * 1.6 / 3 = 2.24 pixels instead
    // of 1.4.
    const qreal heavy = size <= 16 ? 1.6 : size <= 24 ? 1.25 : 1.0;

    QLinearGradient body(0, 2, 0, 46);
    body.setColorAt(0.0, QColor(92, 170, 240));
    body.setColorAt(1.0, QColor(12, 66, 146));
    // Dividing by the scale cancels it, so the outline is 1.5 pixels wide at every size.
    p.setPen(QPen(QColor(8, 36, 80), 1.5 / scale));
    p.setBrush(body);
    p.drawEllipse(QRectF(2, 2, 44, 44));

    if (size > 16) {
        QLinearGradient gloss(0, 3, 0, 24);
        gloss.setColorAt(0.0, QColor(255, 255, 255, 120));
        gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(gloss);
        p.drawEllipse(QRectF(9, 4, 30, 20));
    }

    // The chip that receives the firmware.
    p.setPen(QPen(QColor(236, 203, 19), 3.0 * heavy, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 36), QPointF(34, 36));

    // The arrow bringing it down.
    p.setPen(QPen(Qt::white, 4.2 * heavy, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(24, 10), QPointF(24, 28));
    p.drawPolyline(QPolygonF{QPointF(16, 21), QPointF(24, 29), QPointF(32, 21)});
}

}  // namespace solvane::tools
