/*
 * Paints a text label from stored settings. paintEvent draws the frame, then hands the area inside
 * the margins to PaintLabel, directly for a transparent label and through an image buffer
 * otherwise. One timer serves both kinds of blinking by flipping a shared phase that PaintLabel
 * reads. ModifyStyle ties the notify bit to mouse handling, so the link setters go through it to
 * make clicks arrive at mousePressEvent.
 */
#include "widgets/CLabel.h"

#include "widgets/Accessibility.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>

namespace solvane::widgets {

CLabel::CLabel(QWidget* parent) : QWidget(parent), m_foreColor(palette().color(QPalette::WindowText))
{
    InstallAccessibility();
    // No bits change; the call applies the mouse setting that goes with the starting style.
    ModifyStyle(0, 0);
}

CLabel::~CLabel() = default;

void CLabel::RedrawLabel()
{
    // Repainting a label that has no background of its own repaints the
    // parent's area under it first, so old text never lingers.
    repaint();
}

// Shared end of the font setters: each changes one property on a copy of the current font, so bold
// and then italic gives both.
void CLabel::ApplyFont(const QFont& font)
{
    setFont(font);
    RedrawLabel();
}

CLabel& CLabel::SetBackground(const QColor& colour, const QColor& colour2, bool gradient)
{
    m_gradientStart = colour;
    m_gradientEnd = colour2;
    m_gradient = gradient;
    m_customColor.reset();
    if (!gradient)
        m_customColor = colour;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetForeColor(const QColor& colour)
{
    m_foreColor = colour;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetLabelText(const QString& text)
{
    // The comparison has to come before m_text is overwritten; setting the same text repaints but
    // announces nothing.
    const bool changed = text != m_text;
    m_text = text;
    RedrawLabel();
    // A screen reader names the label by its text: it hears the new one.
    if (changed) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    return *this;
}

CLabel& CLabel::SetBold(bool bold)
{
    QFont f = font();
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    ApplyFont(f);
    return *this;
}

CLabel& CLabel::SetFaceName(const QString& family)
{
    QFont f = font();
    f.setFamily(family);
    ApplyFont(f);
    return *this;
}

CLabel& CLabel::SetUnderline(bool underline)
{
    QFont f = font();
    f.setUnderline(underline);
    ApplyFont(f);
    return *this;
}

CLabel& CLabel::SetItalic(bool italic)
{
    QFont f = font();
    f.setItalic(italic);
    ApplyFont(f);
    return *this;
}

CLabel& CLabel::SetPointSize(int points)
{
    QFont f = font();
    f.setPointSize(points);
    ApplyFont(f);
    return *this;
}

void CLabel::UpdateFrameMargins()
{
    // With both edges on, the margin is 2 pixels. contentsRect shrinks by it, which keeps text and
    // fill off the lines PaintFrame draws.
    const int m = (m_windowBorder ? 1 : 0) + (m_staticEdge ? 1 : 0);
    setContentsMargins(m, m, m, m);
    update();
}

CLabel& CLabel::SetStaticEdge(bool on)
{
    m_staticEdge = on;
    UpdateFrameMargins();
    return *this;
}

CLabel& CLabel::SetWindowBorder(bool on)
{
    m_windowBorder = on;
    UpdateFrameMargins();
    return *this;
}

CLabel& CLabel::SetTransparentBackground(bool transparent)
{
    m_transparent = transparent;
    RedrawLabel();
    return *this;
}

// PaintLabel hides the text by mode and phase without asking whether the timer runs, so stopping
// the timer is not enough: the mode must return to BlinkNone.
CLabel& CLabel::SetBlinkText(bool on)
{
    m_blinkTimer.stop();
    if (on) {
        m_blinkPhase = false;
        m_blinkTimer.start(kBlinkPeriodMs, this);
        m_blinkMode = BlinkText;
    } else {
        // The phase stays; the text shows again at the next paint.
        m_blinkMode = BlinkNone;
    }
    return *this;
}

// Turning this on replaces a text blink, since timer and mode are shared. Turning it off leaves
// the mode alone: PaintLabel uses the blink colour only while the timer runs.
CLabel& CLabel::SetBlinkBackground(bool on)
{
    m_blinkTimer.stop();
    if (on) {
        m_blinkPhase = false;
        m_blinkTimer.start(kBlinkPeriodMs, this);
        m_blinkMode = BlinkBackground;
    }
    return *this;
}

CLabel& CLabel::SetOpenLink(bool on, bool notify)
{
    m_linkType = on ? LinkOpen : LinkNone;
    m_notifyParent = notify;
    // Adding SS_NOTIFY makes clicks arrive; removing it lets them through again. SetShellLink
    // writes the same fields, so the later of the two calls decides.
    ModifyStyle(on ? 0 : SS_NOTIFY, on ? SS_NOTIFY : 0);
    return *this;
}

CLabel& CLabel::SetHoverCursor(const std::optional<QCursor>& cursor)
{
    if (cursor)
        setCursor(*cursor);
    else
        unsetCursor();
    return *this;
}

CLabel& CLabel::SetShadowText(bool on, bool raised)
{
    m_shadowText = on;
    m_shadowRaised = raised;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetTextAngle(int degrees, bool rotated)
{
    m_angleTenths = degrees * 10;
    m_rotated = rotated;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetShadowColor(const QColor& colour)
{
    m_shadowColor = colour;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetLogFont(const QFont& font)
{
    ApplyFont(font);
    return *this;
}

CLabel& CLabel::SetShellLink(bool on, bool notify)
{
    m_linkType = on ? LinkShell : LinkNone;
    m_notifyParent = notify;
    ModifyStyle(on ? 0 : SS_NOTIFY, on ? SS_NOTIFY : 0);
    return *this;
}

CLabel& CLabel::SetLinkTarget(const QString& target)
{
    m_linkTarget = target;
    return *this;
}

void CLabel::ModifyStyle(std::uint32_t remove, std::uint32_t add)
{
    // Removal comes first, so a bit named in both arguments ends up set.
    m_style = (m_style & ~remove) | add;
    // A static text that does not notify is transparent to the mouse: a
    // click reaches the control beneath it, which may be a check box that
    // the text overlaps.
    setAttribute(Qt::WA_TransparentForMouseEvents, (m_style & SS_NOTIFY) == 0);
    update();
}

int CLabel::TextFormat(const QString& text) const
{
    int format = Qt::AlignTop | Qt::TextShowMnemonic;
    switch (m_style & SS_TYPEMASK) {
    case SS_CENTER: format |= Qt::AlignHCenter | Qt::TextWordWrap; break;
    case SS_RIGHT: format |= Qt::AlignRight | Qt::TextWordWrap; break;
    case SS_LEFTNOWORDWRAP: format |= Qt::AlignLeft; break;
    default: format |= Qt::AlignLeft | Qt::TextWordWrap; break;
    }
    if (text.contains(QLatin1Char('\t')))
        format |= Qt::TextExpandTabs;
    // This replaces the format built above, alignment and tab expansion included. Text with a CR
    // LF pair runs from the top with centred lines; other text is one line centred both ways.
    if (m_style & SS_CENTERIMAGE) {
        format = Qt::TextShowMnemonic |
                 (text.contains(QLatin1String("\r\n")) ? Qt::AlignHCenter | Qt::AlignTop
                                                       : Qt::AlignCenter | Qt::TextSingleLine);
    }
    return format;
}

void CLabel::PaintGradient(QPainter& painter, const QRect& area) const
{
    // At most 100 strips whatever the width; the last one takes the rest, so
    // the right edge stops one step short of the end colour.
    const int width = area.width();
    const int steps = std::min(width, 100);
    const int divisor = std::max(steps, 1);
    const int start[3] = {m_gradientStart.red(), m_gradientStart.green(), m_gradientStart.blue()};
    const int end[3] = {m_gradientEnd.red(), m_gradientEnd.green(), m_gradientEnd.blue()};
    int current[3];
    int delta[3];
    // Colours are held in 1/256 units so that small steps survive integer division. From 0 to 255
    // over 100 strips, delta is 65280 / 100 = 652, and the last strip shows 99 * 652 / 256 = 252.
    for (int k = 0; k < 3; ++k) {
        current[k] = start[k] * 256;
        delta[k] = (end[k] - start[k]) * 256 / divisor;
    }
    // A width of 250 gives strips of 2 pixels; the last starts at 198 and is 52 wide.
    const int stripWidth = width / divisor;
    int x = area.left();
    for (int i = 0; i < steps; ++i) {
        const int stripEnd = (i == steps - 1) ? area.left() + width : x + stripWidth;
        painter.fillRect(QRect(x, area.top(), stripEnd - x, area.height()),
                         QColor(current[0] / 256, current[1] / 256, current[2] / 256));
        for (int k = 0; k < 3; ++k)
            current[k] += delta[k];
        x = stripEnd;
    }
}

void CLabel::PaintLabel(QPainter& painter, const QRect& area) const
{
    // A painter on the image buffer does not start with the widget's font.
    painter.setFont(font());
    const bool blinking = m_blinkTimer.isActive();
    if (!m_transparent) {
        if (m_blinkMode == BlinkBackground && blinking && !m_blinkPhase)
            painter.fillRect(area, palette().color(QPalette::Button));
        else if (m_gradient)
            PaintGradient(painter, area);
        else
            painter.fillRect(area, m_customColor.value_or(palette().color(QPalette::Button)));
    }

    QColor textColour = m_foreColor;
    // The hidden phase draws the text in the background colour.
    if (m_blinkMode == BlinkText && !m_blinkPhase)
        textColour = m_customColor.value_or(QColor(0, 0, 0));

    if (m_rotated) {
        painter.save();
        // The origin moves to the centre and the text's baseline starts there. This path applies
        // no wrapping, style alignment or shadow.
        painter.translate(area.left() + area.width() / 2, area.top() + area.height() / 2);
        painter.rotate(-m_angleTenths / 10.0);  // positive angles turn counter-clockwise
        painter.setPen(textColour);
        painter.drawText(QPoint(0, 0), m_text);
        painter.restore();
        return;
    }

    // The format is chosen from the raw text because TextFormat looks for CR LF, which the
    // replacement below turns into plain line feeds.
    const int format = TextFormat(m_text);
    QString text = m_text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    painter.setPen(textColour);
    painter.drawText(area, format, text);
    if (m_shadowText) {
        const int offset = m_shadowRaised ? 1 : -1;
        painter.setPen(m_shadowColor);
        painter.drawText(area.translated(offset, offset), format, text);
    }
}

void CLabel::PaintFrame(QPainter& painter) const
{
    QRect r = rect();
    if (m_windowBorder) {
        painter.setPen(palette().color(QPalette::Shadow));
        // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
        // height, hence the -1. r then moves inward so that a static edge fits within the border.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    if (m_staticEdge) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
}

void CLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintFrame(painter);
    const QRect area = contentsRect();
    if (area.isEmpty())
        return;
    // The buffer has no alpha and would cover what lies behind, so transparent text is drawn
    // straight on the widget.
    if (m_transparent) {
        PaintLabel(painter, area);
        return;
    }
    // Fill and text go to a buffer first and reach the screen in one copy.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 2, an area of 100 by 20 gets 200 by 40 pixels while painting stays in label
    // units. A new image's contents are undefined, so PaintLabel must fill all of it.
    QImage buffer(area.size() * ratio, QImage::Format_RGB32);
    buffer.setDevicePixelRatio(ratio);
    QPainter bufferPainter(&buffer);
    PaintLabel(bufferPainter, QRect(QPoint(0, 0), area.size()));
    bufferPainter.end();
    painter.drawImage(area.topLeft(), buffer);
}

void CLabel::timerEvent(QTimerEvent* event)
{
    m_blinkPhase = !m_blinkPhase;
    RedrawLabel();
    QWidget::timerEvent(event);
}

void CLabel::mousePressEvent(QMouseEvent* event)
{
    // Without SS_NOTIFY the label lets clicks through to what lies beneath.
    if (event->button() != Qt::LeftButton || !(m_style & SS_NOTIFY)) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_notifyParent) {
        emit LabelClick();
    } else if (m_linkType != LinkNone) {
        // Opened by the desktop's handler for the URL, never run as a command.
        const QString target = (m_linkType == LinkOpen && !m_linkTarget.isEmpty()) ? m_linkTarget : m_text;
        // A shell link opens the shown text even when a link target is set. fromUserInput
        // completes input that lacks a scheme.
        QDesktopServices::openUrl(QUrl::fromUserInput(target));
    }
    event->accept();
}

}  // namespace solvane::widgets
