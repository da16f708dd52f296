/*
 * Paints two small opaque pictures at fixed pixel sizes over the plain background colour. The two
 * functions share no state: each makes its own image and painter and draws later shapes over
 * earlier ones. Positions are absolute pixels, so parts that belong together have to be moved
 * together.
 */
#include "PanelArtwork.h"

#include "Palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace solvane::tools {

QImage PanelArtwork::InstrumentDisplay()
{
    QImage image(281, 62, QImage::Format_RGB32);
    image.fill(kPlainBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Bezel of the instrument's front panel.
    const QRectF bezel(1.5, 1.5, 278, 59);
    QLinearGradient metal(0, bezel.top(), 0, bezel.bottom());
    metal.setColorAt(0.0, QColor(92, 98, 108));
    metal.setColorAt(0.5, QColor(56, 60, 68));
    metal.setColorAt(1.0, QColor(36, 38, 44));
    p.setPen(QPen(QColor(18, 20, 24), 1.0));
    p.setBrush(metal);
    p.drawRoundedRect(bezel, 6, 6);

    // Backlit character display.
    const QRectF lcd(9.5, 6.5, 226, 49);
    QLinearGradient glass(0, lcd.top(), 0, lcd.bottom());
    glass.setColorAt(0.0, QColor(186, 214, 104));
    glass.setColorAt(1.0, QColor(146, 178, 70));
    // The display's frame lies on half coordinates, so a pen 1 pixel wide covers whole pixels and
    // stays sharp.
    p.setPen(QPen(QColor(24, 28, 20), 1.0));
    p.setBrush(glass);
    p.drawRoundedRect(lcd, 2.5, 2.5);

    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(11);
    mono.setBold(true);
    // Full hinting fits the strokes to the pixel grid, which keeps letters of 11 pixels readable.
    mono.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(mono);
    p.setPen(QColor(30, 44, 22));
    p.drawText(QPointF(16, 19), QStringLiteral("SOLVANE      READY"));
    // The red ring below spans x 7 to 153 and y 20.5 to 39.5 around this text; moving one means
    // moving the other.
    p.drawText(QPointF(20, 34), QStringLiteral("IP 192.168.0.100"));
    p.drawText(QPointF(16, 49), QStringLiteral("FW 4.100   HW 2"));

    // Status lamps and keys beside the display.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 210, 90));
    p.drawEllipse(QPointF(252, 16), 3.2, 3.2);
    // The second lamp is dark, as if unlit.
    p.setBrush(QColor(70, 60, 40));
    p.drawEllipse(QPointF(266, 16), 3.2, 3.2);
    for (int k = 0; k < 2; ++k) {
        // Keys are 11 wide and 14 apart, which leaves a gap of 3 pixels.
        const QRectF key(244.5 + 14 * k, 30.5, 11, 20);
        QLinearGradient face(0, key.top(), 0, key.bottom());
        face.setColorAt(0.0, QColor(120, 126, 136));
        face.setColorAt(1.0, QColor(64, 68, 76));
        p.setPen(QPen(QColor(20, 22, 26), 1.0));
        p.setBrush(face);
        p.drawRoundedRect(key, 2, 2);
    }

    // The ring drawn around the address line, as a hand would mark it.
    p.setPen(QPen(QColor(230, 36, 36), 2.2, Qt::SolidLine, Qt::RoundCap));
    // The last key's gradient is still the brush; without this line the ring would be filled and
    // hide the address.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(7, 20.5, 146, 19));
    return image;
}

QImage PanelArtwork::WarningTriangle()
{
    QImage image(42, 40, QImage::Format_RGB32);
    image.fill(kPlainBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath triangle;
    // The corners are symmetrical about x = 21, the middle of the picture, and leave room for the
    // outline's outer half.
    triangle.moveTo(21, 3.5);
    triangle.lineTo(39, 35.5);
    triangle.lineTo(3, 35.5);
    triangle.closeSubpath();
    QLinearGradient fill(0, 3, 0, 36);
    fill.setColorAt(0.0, QColor(255, 222, 64));
    fill.setColorAt(1.0, QColor(232, 176, 12));
    p.setPen(QPen(QColor(126, 84, 0), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(triangle);

    // The outline pen would thicken the mark, so it is switched off.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 24, 18));
    // The bar ends at y = 26 and the dot starts at 28.5; both are centred on x = 21 like the
    // triangle.
    p.drawRoundedRect(QRectF(19.3, 13, 3.4, 13), 1.6, 1.6);
    p.drawEllipse(QPointF(21, 30.5), 2.0, 2.0);
    return image;
}

}  // namespace solvane::tools
