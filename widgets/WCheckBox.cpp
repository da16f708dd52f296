/*
 * Paints a check box as the style's indicator on the left and wrapped text beside it, then a focus
 * frame round the text, and accepts clicks anywhere in its rectangle.
 */
#include "widgets/WCheckBox.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace solvane::widgets {

namespace {
// Shared by drawing and measuring, so the focus frame fits the lines as they were wrapped.
constexpr int kTextFormat = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
}

WCheckBox::WCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void WCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // The box sits at the left, centred on the height of the wrapped text.
    QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // A 13-pixel box in a control 40 high gets top (40 - 13) / 2 = 13.
    box.moveTop((height() - box.height()) / 2);
    QStyleOptionButton boxOption = option;
    boxOption.rect = box;
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, boxOption);

    QRect textArea = rect();
    // right() is the box's last pixel, hence the 1: a box over 0 to 12 with spacing 6 starts the
    // text at 19.
    textArea.setLeft(box.right() + 1 + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this));
    QColor colour = m_textColor.isValid() ? m_textColor : palette().color(QPalette::WindowText);
    // Disabled wins over the owner's colour.
    if (!isEnabled())
        colour = palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setPen(colour);
    painter.drawText(textArea, kTextFormat, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = painter.fontMetrics().boundingRect(textArea, kTextFormat, text()).adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool WCheckBox::hitButton(const QPoint& pos) const
{
    // The whole control takes the click, its wrapped lines included.
    return rect().contains(pos);
}

}  // namespace solvane::widgets
