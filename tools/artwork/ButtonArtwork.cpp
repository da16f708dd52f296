/*
 * Draws one round button picture: a shadow or halo, then the shaded disc, its gloss and the
 * symbol, all around the centre of a transparent layer. Flatten() turns that layer into an opaque
 * picture, with the key colour where nothing was drawn and soft edges mixed into the plain
 * background. The requested size only moves the centre; the drawing itself is not scaled to it.
 */
#include "ButtonArtwork.h"

#include "Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace solvane::tools {

namespace {

constexpr qreal kRadius = 10.5;
// The glow is 28 pixels across, exactly the picture height main() asks for, so a larger radius
// would be cut off.
constexpr qreal kGlowRadius = 14.0;

// The body's gradient runs from top to bottom colour; ring is the outline and symbol the arrow or
// cross.
struct Look {
    QColor top, bottom, ring, symbol;
};

Look LookOf(ButtonArtwork::State state)
{
    switch (state) {
    case ButtonArtwork::State::Disabled:
        return {QColor(168, 172, 178), QColor(96, 100, 108), QColor(196, 198, 202), QColor(226, 228, 230)};
    case ButtonArtwork::State::Glowing:
        return {QColor(150, 220, 255), QColor(24, 120, 220), QColor(255, 255, 255), QColor(255, 255, 255)};
    default:
        return {QColor(92, 166, 236), QColor(16, 72, 156), QColor(196, 222, 248), QColor(255, 255, 255)};
    }
}

// Coordinates are relative to the disc's centre, so the caller must have moved the origin there.
void PaintSymbol(QPainter& p, ButtonArtwork::Symbol symbol, const QColor& colour)
{
    QPen pen(colour, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case ButtonArtwork::Symbol::Next:
        p.drawLine(QPointF(-5.0, 0.0), QPointF(4.0, 0.0));
        p.drawPolyline(QPolygonF{QPointF(0.0, -4.5), QPointF(4.5, 0.0), QPointF(0.0, 4.5)});
        break;
    case ButtonArtwork::Symbol::Back:
        p.drawLine(QPointF(5.0, 0.0), QPointF(-4.0, 0.0));
        p.drawPolyline(QPolygonF{QPointF(0.0, -4.5), QPointF(-4.5, 0.0), QPointF(0.0, 4.5)});
        break;
    case ButtonArtwork::Symbol::Cancel:
        p.drawLine(QPointF(-4.0, -4.0), QPointF(4.0, 4.0));
        p.drawLine(QPointF(-4.0, 4.0), QPointF(4.0, -4.0));
        break;
    }
}

// Pixels the drawing left untouched become the key colour; every other one
// is the drawing over the plain background it will stand on.
QImage Flatten(const QImage& layer)
{
    QImage out(layer.size(), QImage::Format_RGB32);
    const QRgb plain = kPlainBackground.rgb();
    for (int y = 0; y < layer.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const int a = qAlpha(in[x]);
            if (a == 0) {
                // Only alpha 0 becomes the key colour. A pixel with even the faintest cover is
                // blended instead, because a key colour cannot express partial transparency.
                line[x] = kImageKeyColor;
                continue;
            }
            // The layer is premultiplied, so only the background is scaled here. With a = 128, src
            // = 100 and dst = 32 the result is 100 + 15 = 115. As src is at most a, the sum cannot
            // pass 255.
            const auto over = [&](int src, int dst) { return src + dst * (255 - a) / 255; };
            line[x] = qRgb(over(qRed(in[x]), qRed(plain)), over(qGreen(in[x]), qGreen(plain)),
                           over(qBlue(in[x]), qBlue(plain)));
        }
    }
    return out;
}

}  // namespace

QImage ButtonArtwork::Paint(Symbol symbol, State state, QSize size)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    // The division keeps halves: a width of 29 puts the centre at 14.5, in the middle of a pixel.
    p.translate(size.width() / 2.0, size.height() / 2.0);
    const Look look = LookOf(state);

    if (state == State::Glowing) {
        QRadialGradient halo(QPointF(0, 0), kGlowRadius);
        halo.setColorAt(0.0, QColor(140, 220, 255, 255));
        // Stops are fractions of the glow's radius: 10.5 / 14 = 0.75 is the disc's rim, from where
        // the light falls off quickly.
        halo.setColorAt(kRadius / kGlowRadius, QColor(110, 210, 255, 220));
        halo.setColorAt((kRadius + 1.8) / kGlowRadius, QColor(90, 196, 255, 110));
        halo.setColorAt(1.0, QColor(90, 196, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(0, 0), kGlowRadius, kGlowRadius);
    } else {
        // A soft shadow under the disc lifts it off the background.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 80));
        // Moved down by 1 and slightly larger than the disc, so it shows mostly below it.
        p.drawEllipse(QPointF(0, 1.0), kRadius + 0.8, kRadius + 0.8);
    }

    QLinearGradient body(0, -kRadius, 0, kRadius);
    body.setColorAt(0.0, look.top);
    body.setColorAt(1.0, look.bottom);
    p.setBrush(body);
    p.setPen(QPen(look.ring, 1.2));
    p.drawEllipse(QPointF(0, 0), kRadius, kRadius);

    // Gloss on the upper half.
    QLinearGradient gloss(0, -kRadius, 0, 0);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 110));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // The ellipse ends 1.2 below the centre, where the gradient is already transparent, so its
    // lower edge cannot be seen.
    p.drawEllipse(QRectF(-kRadius + 2.5, -kRadius + 1.2, 2 * kRadius - 5.0, kRadius));

    PaintSymbol(p, symbol, look.symbol);
    p.end();
    return Flatten(layer);
}

}  // namespace solvane::tools
