#pragma once
// A check box that paints no background of its own, so the dialog's picture
// shows behind its box and text. Its text takes m_textColor and wraps inside
// the control's rectangle, for the wizard's multi-line confirmations.

#include <QCheckBox>
#include <QColor>

namespace solvane::widgets {

class WCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    // Written by the owner before the box is first shown; until then the
    // text takes the palette's text colour.
    QColor m_textColor;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

}  // namespace solvane::widgets
