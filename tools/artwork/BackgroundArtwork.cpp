/*
 * Paints the whole background picture from back to front. Paint() fills the plain colour, lays the
 * band's gradient, glow and edge over the left side, and then passes the same painter to the
 * helpers for the logo, the banner and the plot. The helpers work in fixed pixel coordinates and
 * leave their pen, brush and font behind, so each sets what it needs before drawing.
 */
#include "BackgroundArtwork.h"

#include "Palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace solvane::tools {

namespace {

QFont Sans(int pixelSize, bool bold, qreal letterSpacing = 0)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text matched to the fixed coordinates; a size in points would
    // change with the device's resolution.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// The company mark: three nested chevrons, as bands separating in a channel.
void PaintCompanyLogo(QPainter& p)
{
    const QPointF origin(26, 30);
    for (int k = 0; k < 3; ++k) {
        // The first chevron is amber and the white ones fade: alpha is 170 for k = 1 and 110 for k
        // = 2.
        const QColor c = k == 0 ? kAccentAmber : QColor(255, 255, 255, 230 - 60 * k);
        p.setPen(QPen(c, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal dx = 8.0 * k;
        // Each chevron is 9 wide but starts only 8 after the one before, so the tip of one reaches
        // just past the open ends of the next.
        p.drawPolyline(QPolygonF{origin + QPointF(dx, 0), origin + QPointF(dx + 9, 13), origin + QPointF(dx, 26)});
    }
    p.setPen(QColor(244, 246, 250));
    p.setFont(Sans(25, true, 3));
    p.drawText(QPointF(70, 53), QStringLiteral("VARNEL"));
    p.setPen(kMutedText);
    p.setFont(Sans(10, false, 2.2));
    p.drawText(QPointF(72, 69), QStringLiteral("SEPARATION SCIENCE"));
}

// The product banner: a ribbon down the left edge with the product name.
void PaintBanner(QPainter& p)
{
    const QRectF ribbon(22, 104, 40, 320);
    QLinearGradient blue(ribbon.left(), 0, ribbon.right(), 0);
    blue.setColorAt(0.0, QColor(10, 104, 180));
    blue.setColorAt(1.0, QColor(6, 62, 124));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    QPainterPath shape;
    shape.moveTo(ribbon.topLeft());
    shape.lineTo(ribbon.topRight());
    shape.lineTo(ribbon.bottomRight());
    // This point lies 14 above the two lower corners and cuts the notch into the ribbon's end.
    shape.lineTo(ribbon.center().x(), ribbon.bottom() - 14);
    shape.lineTo(ribbon.bottomLeft());
    shape.closeSubpath();
    p.drawPath(shape);
    p.setBrush(kAccentAmber);
    p.drawRect(QRectF(ribbon.left(), ribbon.top(), ribbon.width(), 4));

    // The moved and turned axes must not reach the next helper, so they are undone by restore().
    // After the turn the text runs upwards from (51, 388), with its baseline 9 right of the
    // ribbon's middle.
    p.save();
    p.translate(ribbon.center().x() + 9, ribbon.bottom() - 36);
    p.rotate(-90);
    p.setPen(QColor(250, 250, 252));
    p.setFont(Sans(24, true, 7));
    p.drawText(QPointF(0, 0), QStringLiteral("SOLVANE"));
    p.restore();
}

// A fractogram: the detector trace of a separation, three peaks rising from
// a flat baseline, beside the banner.
void PaintFractogram(QPainter& p)
{
    const QRectF plot(80, 150, 128, 150);
    p.setPen(QPen(QColor(255, 255, 255, 36), 1.0));
    for (int k = 0; k <= 4; ++k) {
        const qreal y = plot.top() + k * plot.height() / 4;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());

    // All values are fractions of the plot. The width is the standard deviation of a Gaussian
    // curve, not the full width of the peak.
    const struct { qreal centre, width, height; } peaks[] = {{0.18, 0.045, 0.38}, {0.47, 0.08, 0.86}, {0.76, 0.11, 0.52}};
    QPainterPath trace;
    QPainterPath area;
    // Two paths follow the same points: the area starts in the corner and closes along the bottom
    // for filling, while the trace stays open so that its stroke shows no sides.
    area.moveTo(plot.bottomLeft());
    for (int i = 0; i <= 256; ++i) {
        const qreal t = i / 256.0;
        // The baseline sits 3 percent up, 4.5 pixels. The peaks add to it: at t = 0.47 the sum is
        // about 0.91, still below 1, so the curve stays inside the plot.
        qreal v = 0.03;
        for (const auto& peak : peaks)
            v += peak.height * std::exp(-0.5 * std::pow((t - peak.centre) / peak.width, 2));
        // y grows downwards in the image, so the height is taken away from the bottom.
        const QPointF point(plot.left() + t * plot.width(), plot.bottom() - v * plot.height());
        if (i == 0)
            trace.moveTo(point);
        else
            trace.lineTo(point);
        area.lineTo(point);
    }
    area.lineTo(plot.bottomRight());
    area.closeSubpath();
    QLinearGradient under(0, plot.top(), 0, plot.bottom());
    under.setColorAt(0.0, QColor(64, 186, 236, 120));
    under.setColorAt(1.0, QColor(64, 186, 236, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(under);
    p.drawPath(area);
    p.setPen(QPen(kAccentCyan, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this, drawPath() would also fill the open trace with the gradient still set as
    // brush.
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);

    p.setPen(kMutedText);
    p.setFont(Sans(10, false, 0.6));
    p.drawText(QRectF(76, 312, 140, 32), Qt::AlignHCenter | Qt::TextWordWrap,
               QStringLiteral("Field-Flow Fractionation"));
    p.setPen(QColor(232, 236, 244));
    p.setFont(Sans(12, true, 1.2));
    p.drawText(QRectF(76, 354, 140, 40), Qt::AlignHCenter | Qt::TextWordWrap, QStringLiteral("Firmware\nUpdate"));
}

}  // namespace

QImage BackgroundArtwork::Paint()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kPlainBackground);
    // Declared after the image so that it is destroyed first; a painter must not outlive what it
    // paints on.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The band: darker, lit softly from its top.
    QLinearGradient band(0, 0, 0, kHeight);
    band.setColorAt(0.0, QColor(12, 30, 54));
    // The gradient ends at 0.45 of the height, about 241 pixels down, and the band is one flat
    // colour below.
    band.setColorAt(0.45, kBandBackground);
    band.setColorAt(1.0, kBandBackground);
    p.fillRect(QRect(0, 0, kBandWidth, kHeight), band);
    QRadialGradient glow(QPointF(60, 40), 240);
    glow.setColorAt(0.0, QColor(40, 110, 180, 70));
    glow.setColorAt(1.0, QColor(40, 110, 180, 0));
    // The glow's radius of 240 reaches beyond the band, but the rectangle cuts it off there and
    // keeps the right part plain.
    p.fillRect(QRect(0, 0, kBandWidth, kHeight), glow);

    // Edge between band and plain part: a thin line fading out downwards.
    QLinearGradient edge(0, 0, 0, kHeight);
    edge.setColorAt(0.0, QColor(236, 203, 19, 220));
    edge.setColorAt(0.8, QColor(236, 203, 19, 40));
    edge.setColorAt(1.0, QColor(236, 203, 19, 0));
    p.fillRect(QRect(kBandWidth, 0, 2, kHeight), edge);
    // A translucent strip right of the line works as the band's shadow on the plain part.
    p.fillRect(QRect(kBandWidth + 2, 0, 6, kHeight), QColor(0, 0, 0, 40));

    PaintCompanyLogo(p);
    PaintBanner(p);
    PaintFractogram(p);
    return image;
}

}  // namespace solvane::tools
